#!/usr/bin/env bash
# Installs what is missing, builds Quillet and its tests, and runs every test
# under Wine (Xvfb is started when there is no display). Extra arguments go
# to ctest, for example: scripts/test.sh -R records
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$QUILLET_ROOT/scripts/install-deps.sh"
detect_wine_arch
# Both builds compile everything, test programs included, whichever of them
# runs here: an error that only one of them shows (a calling convention, the
# size of a pointer) fails on every machine. The shipped 32-bit program is
# checked by the tests of either build.
for arch in i686 x86_64; do
  build_arch "$arch" -DQUILLET_BUILD_TESTS=ON -DQUILLET_SHIPPED_EXE="$BUILD_ROOT/i686/bin/Quillet.exe"
done

start_xvfb_if_needed
export WINEPREFIX="$BUILD_ROOT/$RUN_ARCH/wineprefix"
"$QUILLET_ROOT/tests/harness/prepare-prefix.sh" "$WINE_LOADER"
# One wineserver for the whole run, and Wine's own services started now with
# no terminal: each test program then starts fast, and no service holds on to
# ctest's output pipe.
wineserver -p >/dev/null 2>&1 </dev/null || true  # already running is fine
"$WINE_LOADER" cmd /c exit >/dev/null 2>&1 </dev/null
cleanup() { wineserver -k 2>/dev/null || true; stop_xvfb; }
trap cleanup EXIT

echo "Running the tests on the $RUN_ARCH build under Wine ($WINEARCH prefix)"
cd "$BUILD_ROOT/$RUN_ARCH"
ctest --output-on-failure "$@"
