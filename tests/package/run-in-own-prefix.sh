#!/usr/bin/env bash
# Runs the package tests under Wine in a prefix of their own, so that what
# msiexec installs and removes meets nothing of the other tests, and without
# a network: the installed program is built from the shipped sources, and
# its version check must not leave this machine.
# Usage: run-in-own-prefix.sh WINE_LOADER WINEARCH PREFIX TEST_PROGRAM
set -euo pipefail
loader="$1" prefix="$3" program="$4"
export WINEARCH="$2" WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}"
# Shortcuts the installer makes stay in the prefix: Wine's menu builder
# would copy them into the desktop menus of this machine's user.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ -z "${DISPLAY:-}" ]; then
  echo "run-in-own-prefix: no DISPLAY; run the tests through scripts/test.sh, which starts Xvfb" >&2
  exit 1
fi
"$(dirname "$0")/../harness/prepare-prefix.sh" "$loader"
# Wine's own services then start anew, inside the namespace below.
wineserver -w

# A network namespace of its own (with an unprivileged user namespace where
# that alone is refused); the test does not run at all without one.
isolate=()
for candidate in "unshare -n" "unshare -rn"; do
  if $candidate true 2>/dev/null; then
    read -r -a isolate <<<"$candidate"
    break
  fi
done
if [ ${#isolate[@]} -eq 0 ]; then
  echo "run-in-own-prefix: cannot cut the network off (unshare -n refused)" >&2
  exit 1
fi
status=0
"${isolate[@]}" "$loader" "$program" || status=$?
wineserver -w
exit $status
