#!/usr/bin/env bash
# Builds Quillet and its test programs and runs the benchmarks under Wine,
# the same way scripts/test.sh runs the tests. With arguments, runs only the
# benchmarks named; words after a benchmark's name that name no benchmark
# are its own arguments (for example: scripts/bench.sh update_wait_bench
# quillet_bench folder session). "--smoke" runs each one's smallest part once.
#
# The benchmarks run in a network namespace of their own with nothing but
# loopback (unshare -n, or unshare -rn where a plain one is refused): the
# version check of Quillet.exe fails at once and nothing leaves the machine.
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
  run_without_network "$0" --isolated "$@"
  exit
fi
shift
detect_wine_arch

start_xvfb_if_needed
export WINEPREFIX="$BUILD_ROOT/$RUN_ARCH/wineprefix"
"$QUILLET_ROOT/tests/harness/prepare-prefix.sh" "$WINE_LOADER"
wineserver -p >/dev/null 2>&1 </dev/null || true
cleanup() { wineserver -k 2>/dev/null || true; stop_xvfb; }
trap cleanup EXIT

cd "$BUILD_ROOT/$RUN_ARCH/bin"
# Splits the arguments into runs: a benchmark's name, then its own words.
smoke=""
runs=()
for arg in "$@"; do
  if [ "$arg" = --smoke ]; then
    smoke=--smoke
  elif [ -f "./$arg.exe" ]; then
    runs+=("$arg")
  elif [ ${#runs[@]} -gt 0 ]; then
    runs[-1]+=" $arg"
  else
    echo "error: '$arg' names no benchmark of bin/ ($(ls *_bench.exe | sed 's/\.exe$//' | tr '\n' ' '))" >&2
    exit 2
  fi
done
if [ ${#runs[@]} -eq 0 ]; then
  runs=($(ls *_bench.exe 2>/dev/null | sed 's/\.exe$//'))
fi
status=0
for run in "${runs[@]}"; do
  read -r bench words <<<"$run"
  echo "== $bench $words ($RUN_ARCH build, $("$WINE_LOADER" --version), $WINEARCH prefix, $(nproc) cores)"
  # shellcheck disable=SC2086 # a benchmark's words are single words
  "$WINE_LOADER" "./$bench.exe" $words $smoke || { echo "error: $bench ended with $?" >&2; status=1; }
done
exit $status
