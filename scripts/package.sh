#!/usr/bin/env bash
# Installs what is missing, builds the 32-bit Quillet.exe, its console
# companion Quillet.com and their Windows Installer package,
# build/i686/bin/Quillet.msi (docs/installer.md), whose
# version carries this tree's release number (docs/installer.md, "Versions
# and release numbers"). With a certificate the two programs and the package
# are signed: QUILLET_SIGN_PKCS12 names a PKCS#12 file, QUILLET_SIGN_PASSWORD_FILE
# the file holding its password, QUILLET_SIGN_TIMESTAMP_URL (optional) an
# RFC 3161 time-stamp server (docs/installer.md, "Signing").
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$QUILLET_ROOT/scripts/install-deps.sh"
detect_wine_arch
msi="$BUILD_ROOT/i686/bin/Quillet.msi"
# Made anew each time, signed or not as asked now: a package of an earlier
# run, or of one that failed, is never taken for this one's.
rm -f "$msi"
build_arch i686 -DQUILLET_BUILD_TESTS=OFF

echo "$msi ($(stat -c %s "$msi") bytes, version $(msiinfo export "$msi" Property | sed -n 's/^ProductVersion\t//p'))"
if [ -n "${QUILLET_SIGN_PKCS12:-}" ]; then
  echo "Signed: the package and the Quillet.exe and Quillet.com in it, with the certificate in $QUILLET_SIGN_PKCS12"
else
  echo "Unsigned: no certificate given (QUILLET_SIGN_PKCS12; see docs/installer.md, \"Signing\")"
fi
