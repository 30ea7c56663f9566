#!/usr/bin/env bash
# Builds Quillet, starts it under Xvfb (a virtual display of its own, so the
# pictures do not depend on the desktop) and saves PNG pictures of the main
# window, the help dialog and the progress dialog, at 100 % display scale
# (96 DPI) and again at 150 % (144 DPI, names ending in -144dpi), and of the
# main window in high contrast at 100 %:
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

# Quillet.exe asks its fixed version service at start: the pictures are taken
# without a network. Wine's sockets are opened by the wineserver, so it starts
# inside too. Wine reads the scale when a process starts; the run prefix goes
# back to the default scale afterwards.
wineserver -k 2>/dev/null || true
export WINE_LOADER
export SCREENSHOT_TOOL="$BUILD_ROOT/$RUN_ARCH/bin/screenshot_tool.exe" SCREENSHOT_FOLDER="Z:${work//\//\\}"
run_without_network bash -c '
  key="HKCU\Control Panel\Desktop"
  for scale in 96 144; do
    suffix=""
    [ "$scale" = 96 ] || suffix="-${scale}dpi"
    "$WINE_LOADER" reg add "$key" /v LogPixels /t REG_DWORD /d "$scale" /f >/dev/null 2>&1
    "$WINE_LOADER" "$SCREENSHOT_TOOL" "$SCREENSHOT_FOLDER" "$suffix"
    "$WINE_LOADER" reg delete "$key" /v LogPixels /f >/dev/null 2>&1
  done'
for picture in main-window help-dialog progress-dialog; do
  for suffix in "" -144dpi; do
    convert "$work/$picture$suffix.bmp" "$out/$picture$suffix.png"
    echo "$out/$picture$suffix.png"
  done
done
convert "$work/main-window-high-contrast.bmp" "$out/main-window-high-contrast.png"
echo "$out/main-window-high-contrast.png"
