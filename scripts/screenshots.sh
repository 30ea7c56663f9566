#!/usr/bin/env bash
# Builds Quillet, starts it under Xvfb (a virtual display of its own, so the
# pictures do not depend on the desktop) and saves PNG pictures of the main
# window, the help dialog and the progress dialog:
#   scripts/screenshots.sh [output folder]     (default: docs/screenshots)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

out="$(mkdir -p "${1:-$QUILLET_ROOT/docs/screenshots}" && cd "${1:-$QUILLET_ROOT/docs/screenshots}" && pwd)"

"$QUILLET_ROOT/scripts/install-deps.sh"
detect_wine_arch
build_arch "$RUN_ARCH" -DQUILLET_BUILD_TESTS=ON

# Always a display of our own: a fixed size, nothing else on it.
unset DISPLAY
start_xvfb_if_needed
export WINEPREFIX="$BUILD_ROOT/$RUN_ARCH/run-prefix"
"$QUILLET_ROOT/tests/harness/prepare-prefix.sh" "$WINE_LOADER"
work="$(mktemp -d)"
cleanup() { wineserver -k 2>/dev/null || true; stop_xvfb; rm -rf "$work"; }
trap cleanup EXIT

"$WINE_LOADER" "$BUILD_ROOT/$RUN_ARCH/bin/screenshot_tool.exe" "Z:${work//\//\\}"
for picture in main-window help-dialog progress-dialog; do
  convert "$work/$picture.bmp" "$out/$picture.png"
  echo "$out/$picture.png"
done
