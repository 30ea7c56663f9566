#!/bin/sh
# Runs a test program at another display scale of the test prefix, then puts
# the prefix's scale back (also when the program fails or is stopped).
# Usage: at-dpi.sh DPI WINE_RUN PROGRAM [ARGUMENTS...]
# Wine reads the scale (LogPixels under HKCU\Control Panel\Desktop) when a
# process starts, so the program and every process it starts see DPI; the
# program learns which one from QUILLET_TEST_DPI. Run it alone: every other
# program started meanwhile would see the scale too.
set -u
dpi="$1"
run="$2"
shift 2
key='HKCU\Control Panel\Desktop'
restore() { "$run" reg delete "$key" /v LogPixels /f >/dev/null 2>&1; }
trap restore EXIT
trap 'exit 1' INT TERM
"$run" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 || {
  echo "at-dpi: could not set the prefix's scale to $dpi DPI" >&2
  exit 1
}
QUILLET_TEST_DPI="$dpi" "$run" "$@"
