#!/usr/bin/env bash
# Installs what is missing, builds Quillet and runs it under Wine, passing
# every argument on:  scripts/run.sh                   (the main window)
#                     scripts/run.sh -i memo.dss -o memo.wav   (window-less)
# --demo-sdk (first argument) registers the test stand-in of the maker's
# audio SDK in the run prefix. The stand-in writes a placeholder WAV file of
# silence, not decoded speech: it only shows the program's flow.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

demo_sdk=0
if [ "${1:-}" = "--demo-sdk" ]; then
  demo_sdk=1
  shift
fi

"$QUILLET_ROOT/scripts/install-deps.sh"
detect_wine_arch
build_arch i686 -DQUILLET_BUILD_TESTS=OFF
if [ "$RUN_ARCH" != i686 ]; then
  echo "note: this machine cannot execute 32-bit code; running the x86-64 build of the same sources" >&2
fi
build_arch "$RUN_ARCH" -DQUILLET_BUILD_TESTS=$([ $demo_sdk = 1 ] && echo ON || echo OFF)

start_xvfb_if_needed
trap stop_xvfb EXIT
[ -n "$XVFB_PID" ] && echo "note: no display; Quillet runs on a virtual one (DISPLAY=$DISPLAY)" >&2
export WINEPREFIX="$BUILD_ROOT/$RUN_ARCH/run-prefix"
"$QUILLET_ROOT/tests/harness/prepare-prefix.sh" "$WINE_LOADER"

bin="$BUILD_ROOT/$RUN_ARCH/bin"
if [ $demo_sdk = 1 ]; then
  echo "DEMONSTRATION: registering the SDK stand-in. It writes a placeholder WAV file," >&2
  echo "not decoded speech. Without --demo-sdk the run prefix has no SDK at all." >&2
  "$WINE_LOADER" regsvr32 /s "$bin/QuilletSdkStandIn.dll"
else
  "$WINE_LOADER" regsvr32 /s /u "$bin/QuilletSdkStandIn.dll" >/dev/null 2>&1 || true
fi

set +e
"$WINE_LOADER" "$bin/Quillet.exe" "$@"
status=$?
echo "Quillet exited with code $status" >&2
exit $status
