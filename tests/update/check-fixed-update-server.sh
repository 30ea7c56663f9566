#!/usr/bin/env bash
# The shipped program asks only the version service fixed when it was built:
# it carries the host name of app/Settings.h and none of the names through
# which the test build of the program is pointed at a loopback server or
# given lower bounds for the exchange.
# Usage: check-fixed-update-server.sh Quillet.exe app/Settings.h
set -euo pipefail
python3 - "$1" "$2" <<'PY'
import re, sys
exe = open(sys.argv[1], 'rb').read()
settings = open(sys.argv[2], encoding='utf-8').read()
host = re.search(r'kUpdateServerHost\[\]\s*=\s*L"([^"]*)"', settings).group(1)
if host.encode('utf-16le') not in exe:
    sys.exit('FAIL: %s does not carry the update host %s' % (sys.argv[1], host))
for name in ('QUILLET_TEST_UPDATE_HOST', 'QUILLET_TEST_UPDATE_PORT',
             'QUILLET_TEST_UPDATE_MAX_BYTES', 'QUILLET_TEST_UPDATE_DEADLINE_MS'):
    for encoded in (name.encode('utf-16le'), name.encode('ascii')):
        if encoded in exe:
            sys.exit('FAIL: %s mentions %s' % (sys.argv[1], name))
print('update host %s, fixed' % host)
PY
