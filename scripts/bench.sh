#!/usr/bin/env bash
# Builds Quillet and its test programs and runs the benchmarks under Wine,
# the same way scripts/test.sh runs the tests. With arguments, runs only the
# benchmarks named (for example: scripts/bench.sh update_wait_bench).
#
# The benchmarks run in a network namespace of their own with nothing but
# loopback (unshare -n): the version check of Quillet.exe fails at once and
# nothing leaves the machine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ "${1:-}" != --isolated ]; then
  "$QUILLET_ROOT/scripts/install-deps.sh"
  detect_wine_arch
  # package_bench measures the shipped package of the 32-bit program.
  if [ "$RUN_ARCH" != i686 ]; then
    build_arch i686 -DQUILLET_BUILD_TESTS=OFF
  fi
  build_arch "$RUN_ARCH" -DQUILLET_BUILD_TESTS=ON -DQUILLET_SHIPPED_EXE="$BUILD_ROOT/i686/bin/Quillet.exe"
  exec unshare -n "$0" --isolated "$@"
fi
shift
ip link set lo up
detect_wine_arch

start_xvfb_if_needed
export WINEPREFIX="$BUILD_ROOT/$RUN_ARCH/wineprefix"
"$QUILLET_ROOT/tests/harness/prepare-prefix.sh" "$WINE_LOADER"
wineserver -p >/dev/null 2>&1 </dev/null || true
cleanup() { wineserver -k 2>/dev/null || true; stop_xvfb; }
trap cleanup EXIT

cd "$BUILD_ROOT/$RUN_ARCH/bin"
if [ $# -eq 0 ]; then
  set -- $(ls *_bench.exe 2>/dev/null | sed 's/\.exe$//')
fi
for bench in "$@"; do
  echo "== $bench ($RUN_ARCH build, $("$WINE_LOADER" --version), $WINEARCH prefix, $(nproc) cores)"
  "$WINE_LOADER" "./$bench.exe"
done
