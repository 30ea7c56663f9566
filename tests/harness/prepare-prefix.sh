#!/usr/bin/env bash
# Makes the test Wine prefix once and sets it up for unattended runs.
# Usage: WINEPREFIX=... WINEARCH=... prepare-prefix.sh WINE_LOADER
set -euo pipefail
WINE="$1"
: "${WINEPREFIX:?}" "${WINEARCH:?}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "$WINEPREFIX/.quillet-ready" ]; then
  rm -rf "$WINEPREFIX"
  "$WINE" wineboot -i >/dev/null 2>&1
  # No crash dialog, and no window manager: closing windows would otherwise wait.
  "$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.quillet-ready"
fi
# The tests expect the default display scale (96 DPI); at-dpi.sh changes it
# only while one program runs, but a run that was killed may have left it.
"$WINE" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
# Every test converts one recording at a time unless it asks for more (-j,
# or the window's setting): lines, boxes and SDK calls then come in the one
# order a test can expect. Tests of the machine's default take the policy
# away while they run.
"$WINE" reg add 'HKLM\Software\Policies\Brindlecroft\Quillet' /v ParallelConversions /t REG_DWORD /d 1 /f >/dev/null 2>&1
