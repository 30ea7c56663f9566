#!/usr/bin/env bash
# Installs what is missing, builds Quillet and runs it under Wine, passing
# every argument on:  scripts/run.sh                   (the main window)
#                     scripts/run.sh -i memo.dss -o memo.wav   (window-less)
# --demo-sdk (first argument) registers the test stand-in of the maker's
# audio SDK in the run prefix. The stand-in writes a placeholder WAV file of
# silence, not decoded speech: it only shows the program's flow.
# Where there is no display, Quillet runs on a virtual one; a window-less run
# there that has not ended after QUILLET_RUN_TIME_LIMIT seconds (default 60;
# 0: no limit) leaves a picture of the screen, is ended and exits with 124.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

demo_sdk=0
if [ "${1:-}" = "--demo-sdk" ]; then
  demo_sdk=1
  shift
fi

"$QUILLET_ROOT/scripts/install-deps.sh"
detect_wine_arch
if [ "$RUN_ARCH" != i686 ]; then
  echo "note: this machine cannot execute 32-bit code; running the x86-64 build of the same sources" >&2
fi
# Only what the run needs: the program, and the stand-in when asked for; the
# tests, the benchmarks and the package are other commands' work.
targets=(Quillet)
[ $demo_sdk = 1 ] && targets+=(QuilletSdkStandIn)
configure_arch "$RUN_ARCH" -DQUILLET_BUILD_TESTS=$([ $demo_sdk = 1 ] && echo ON || echo OFF)
cmake --build "$BUILD_ROOT/$RUN_ARCH" -j"$(nproc)" --target "${targets[@]}"

start_xvfb_if_needed
trap stop_xvfb EXIT
# A window-less run waits for ever on a message box nobody can see: on a
# virtual display of our own it gets a time limit.
time_limit=0
if [ -n "$XVFB_PID" ]; then
  echo "note: no display; Quillet runs on a virtual one (DISPLAY=$DISPLAY). To see it: $(screen_picture_command)" >&2
  if runs_windowless "$@"; then time_limit="${QUILLET_RUN_TIME_LIMIT:-60}"; fi
  case "$time_limit" in
    '' | *[!0-9]*) echo "error: QUILLET_RUN_TIME_LIMIT must be a number of seconds" >&2; exit 2 ;;
  esac
fi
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

status=0
run_with_time_limit "$time_limit" "$BUILD_ROOT/$RUN_ARCH" "$WINE_LOADER" "$bin/Quillet.exe" "$@" || status=$?
if [ $status = 124 ] && [ "$time_limit" != 0 ]; then
  echo "Quillet was ended after $time_limit s (QUILLET_RUN_TIME_LIMIT sets the limit; 0: none); exit code 124" >&2
else
  echo "Quillet exited with code $status" >&2
fi
exit $status
