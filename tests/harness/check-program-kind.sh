#!/usr/bin/env bash
# The shipped program must be a 32-bit Windows GUI program with the version
# resource of Quillet 1.0.0.1.
set -euo pipefail
exe="$1"
kind="$(file -b "$exe")"
echo "$exe: $kind"
case "$kind" in
  "PE32 executable (GUI) Intel 80386"*) ;;
  *) echo "FAIL: expected a PE32 GUI executable for Intel 80386" >&2; exit 1 ;;
esac
# VS_VERSION_INFO strings are UTF-16LE: key, padding, value.
python3 - "$exe" <<'PY'
import re, sys
data = open(sys.argv[1], 'rb').read()
want = {'FileDescription': 'Quillet', 'FileVersion': '1.0.0.1', 'ProductVersion': '1.0.0.1',
        'InternalName': 'Quillet.exe', 'OriginalFilename': 'Quillet.exe'}
for key, value in want.items():
    pattern = re.escape(key.encode('utf-16le')) + b'(?:\x00\x00)+' + re.escape(value.encode('utf-16le')) + b'\x00\x00'
    if not re.search(pattern, data):
        sys.exit('FAIL: version resource lacks %s = %s' % (key, value))
    print('%s = %s' % (key, value))
PY
echo "1 passed, 0 failed"
