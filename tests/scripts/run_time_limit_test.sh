#!/usr/bin/env bash
# What scripts/run.sh relies on to run Quillet on a virtual display nobody
# watches: which command lines convert without a window (as Quillet's own
# parser reads them), and the time limit, which must end a run that waits on
# a message box, leave a picture of the screen and fail, while a run that
# converts ends with Quillet's own exit code and nothing else.
# Runs in a Wine prefix of its own, since the limit ends every program of the
# prefix, and without a network: Quillet.exe asks its version service.
# Usage: run_time_limit_test.sh WINE_LOADER WINEARCH BUILD_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
WINE_LOADER="$1" build="$3"
export WINEARCH="$2" WINEPREFIX="$build/script-prefix"
bin="$build/bin"

if [ "${4:-}" != --isolated ]; then
  if [ -z "${DISPLAY:-}" ]; then
    echo "no DISPLAY; run the tests through scripts/test.sh, which starts Xvfb" >&2
    exit 1
  fi
  "$QUILLET_ROOT/tests/harness/prepare-prefix.sh" "$WINE_LOADER"
  wineserver -w
  status=0
  run_without_network "$0" "$@" --isolated || status=$?
  wineserver -k 2>/dev/null || true
  exit $status
fi

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
work="$(mktemp -d "$build/script-test-XXXXXX")"
trap 'rm -rf "$work"' EXIT
wine_path() { echo "Z:${1//\//\\}"; }
# Wine's own programs started now must not hold the test's output open.
"$WINE_LOADER" cmd /c exit >/dev/null 2>&1 </dev/null

# runs_windowless agrees with the application's parser on every row.
probe_out="$work/probe.txt"
check_parser() {
  QUILLET_PROBE_OUT="$(wine_path "$probe_out")" "$WINE_LOADER" "$bin/cmdline_probe.exe" "$@" >/dev/null 2>&1 </dev/null
  local parsed input output
  parsed="$(iconv -f UTF-16LE -t UTF-8 "$probe_out")"
  input="$(sed -n 2p <<<"$parsed")"
  output="$(sed -n 3p <<<"$parsed")"
  local quillet=window script=window
  [ -n "$input" ] && [ -n "$output" ] && quillet=windowless
  runs_windowless "$@" && script=windowless
  [ "$quillet" = "$script" ] || fail "arguments [$*]: Quillet runs $quillet, runs_windowless says $script"
}
check_parser
check_parser -i a.dss -o a.wav
check_parser -o a.wav -i a.dss
check_parser /i a.dss /o a.wav
check_parser -input a.dss -output a.wav
check_parser -i a.dss
check_parser -o a.wav
check_parser -i -o a.wav
check_parser -o -i a.dss
check_parser i a.dss o a.wav
check_parser -x -i a.dss -o a.wav
check_parser -I a.dss -O a.wav

"$WINE_LOADER" regsvr32 /s "$bin/QuilletSdkStandIn.dll" </dev/null >/dev/null 2>&1

# A recording the SDK refuses: Quillet shows a box and waits.
mkdir "$work/pictures"
echo "not a recording" >"$work/bad.dss"
limit=8
started=$SECONDS
status=0
run_with_time_limit "$limit" "$work/pictures" "$WINE_LOADER" "$bin/Quillet.exe" \
  -i "$(wine_path "$work/bad.dss")" -o "$(wine_path "$work/bad.wav")" </dev/null >"$work/box.out" 2>&1 || status=$?
took=$((SECONDS - started))
[ $status = 124 ] || fail "a run waiting on a box ended with $status, not 124"
[ $took -lt $((limit + 20)) ] || fail "a run waiting on a box took $took s with a limit of $limit s"
picture="$(sed -n 's/^ *what it shows: //p' "$work/box.out")"
if [ -z "$picture" ] || [ ! -f "$picture" ]; then
  fail "no picture of the screen named: $(cat "$work/box.out")"
else
  [ "$(dirname "$picture")" = "$work/pictures" ] || fail "picture $picture is not in the folder asked for"
  kind="$(identify -format '%m %[fx:standard_deviation>0]' "$picture" 2>&1)"
  [ "$kind" = "PNG 1" ] || fail "picture $picture: '$kind', not a PNG showing something"
fi
[ ! -e "$work/bad.wav" ] || fail "a refused recording left $work/bad.wav"

# The demonstration recording of the README converts within the limit.
rm -f "$work/pictures"/*
status=0
run_with_time_limit 120 "$work/pictures" "$WINE_LOADER" "$bin/Quillet.exe" \
  -i "$(wine_path "$QUILLET_ROOT/docs/demo/memo.dss")" -o "$(wine_path "$work/memo.wav")" </dev/null >"$work/demo.out" 2>&1 || status=$?
[ $status = 0 ] || fail "the demonstration recording ended with $status, not 0: $(cat "$work/demo.out")"
[ "$(head -c 4 "$work/memo.wav" 2>/dev/null)" = RIFF ] || fail "no WAV file written for the demonstration recording"
[ -z "$(ls "$work/pictures")" ] || fail "a run that ended in time left a picture: $(ls "$work/pictures")"

"$WINE_LOADER" regsvr32 /s /u "$bin/QuilletSdkStandIn.dll" </dev/null >/dev/null 2>&1 || true
wineserver -k 2>/dev/null || true
echo "$failures failure(s)"
[ $failures = 0 ]
