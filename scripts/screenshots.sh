#!/usr/bin/env bash
# Builds Quillet, starts it under Xvfb (a virtual display of its own, so the
# pictures do not depend on the desktop) and saves PNG pictures of the main
# window, the help dialog and the progress dialog, at 100 % display scale
# (96 DPI) and again at 150 % (144 DPI, names ending in -144dpi):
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

scale_key='HKCU\Control Panel\Desktop'
for scale in 96 144; do
  suffix=""
  [ "$scale" = 96 ] || suffix="-${scale}dpi"
  # Wine reads the scale when a process starts; the run prefix goes back to
  # the default scale afterwards.
  "$WINE_LOADER" reg add "$scale_key" /v LogPixels /t REG_DWORD /d "$scale" /f >/dev/null 2>&1
  "$WINE_LOADER" "$BUILD_ROOT/$RUN_ARCH/bin/screenshot_tool.exe" "Z:${work//\//\\}" "$suffix"
  "$WINE_LOADER" reg delete "$scale_key" /v LogPixels /f >/dev/null 2>&1
  for picture in main-window help-dialog progress-dialog; do
    convert "$work/$picture$suffix.bmp" "$out/$picture$suffix.png"
    echo "$out/$picture$suffix.png"
  done
done
