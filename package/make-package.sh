#!/usr/bin/env bash
# Makes one Quillet package with wixl from Quillet.wxs (package/CMakeLists.txt
# gives the arguments). With --sign-when-asked and a certificate named in
# QUILLET_SIGN_PKCS12, the two programs are signed before they go into the
# package, and then the package itself. Everything is made in a folder of its own
# beside OUTPUT and moved there only when every step has succeeded: OUTPUT is
# then the whole package, or nothing.
# Usage: make-package.sh [--sign-when-asked] WIXL BUILD_DIR OUTPUT VERSION
#                        PRODUCT_CODE PROGRAM CONSOLE ICON POLICY_DIR WXS
#                        PRODUCT_PAGE_URL
# PROGRAM (Quillet.exe), CONSOLE (its console companion Quillet.com), ICON
# and POLICY_DIR (the administrative template) are relative to BUILD_DIR,
# where wixl runs.
set -euo pipefail
sign_when_asked=""
if [ "${1:-}" = --sign-when-asked ]; then
  sign_when_asked=1
  shift
fi
wixl="$1" build_dir="$2" output="$3" version="$4" product_code="$5" program="$6" console="$7" icon="$8"
policy_dir="$9" wxs="${10}" url="${11}"

fail() {
  echo "error: $*" >&2
  exit 1
}

rm -f "$output"
mkdir -p "$(dirname "$output")"
work="$(mktemp -d "$(dirname "$output")/.making-package-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The signing certificate as PEM in the work folder, once its password,
# purpose and dates are known to be right: osslsigncode itself signs with an
# expired certificate or one for web servers, and Windows then rejects the
# signature on the office's PCs.
check_certificate() {
  local pkcs12="$1" password_file="$2" certificate="$work/certificate.pem"
  [ -r "$pkcs12" ] || fail "the signing certificate QUILLET_SIGN_PKCS12=$pkcs12 cannot be read"
  [ -n "$password_file" ] || fail "QUILLET_SIGN_PKCS12 is set but QUILLET_SIGN_PASSWORD_FILE, the file holding its password, is not"
  [ -r "$password_file" ] || fail "the password file QUILLET_SIGN_PASSWORD_FILE=$password_file cannot be read"
  if ! openssl pkcs12 -in "$pkcs12" -passin "file:$password_file" -nokeys -clcerts -out "$certificate" 2>/dev/null &&
     ! openssl pkcs12 -legacy -in "$pkcs12" -passin "file:$password_file" -nokeys -clcerts -out "$certificate" 2>/dev/null; then
    fail "cannot open the signing certificate $pkcs12: wrong password in $password_file, or not a PKCS#12 file"
  fi
  local subject
  subject="$(openssl x509 -in "$certificate" -noout -subject 2>/dev/null | sed 's/^subject=//')" ||
    fail "$pkcs12 holds no certificate of its own"
  openssl x509 -in "$certificate" -noout -ext extendedKeyUsage 2>/dev/null | grep -q 'Code Signing' ||
    fail "the certificate in $pkcs12 ($subject) is not a code-signing certificate: its extended key usage lacks Code Signing"
  local not_before not_after
  not_before="$(openssl x509 -in "$certificate" -noout -startdate | sed 's/^notBefore=//')"
  not_after="$(openssl x509 -in "$certificate" -noout -enddate | sed 's/^notAfter=//')"
  openssl x509 -in "$certificate" -noout -checkend 0 >/dev/null ||
    fail "the certificate in $pkcs12 ($subject) has expired: it was valid until $not_after"
  [ "$(date -d "$not_before" +%s)" -le "$(date +%s)" ] ||
    fail "the certificate in $pkcs12 ($subject) is not valid yet: it is valid from $not_before"
  echo "Signing with the certificate of $subject, valid until $not_after"
}

# sign_file IN OUT: an Authenticode signature with a SHA-256 digest, the
# product's name and page, and a time stamp when a server is named. The
# password goes to osslsigncode as the name of its file, never as text.
sign_file() {
  local in="$1" out="$2" report
  local timestamp=()
  [ -n "${QUILLET_SIGN_TIMESTAMP_URL:-}" ] && timestamp=(-ts "$QUILLET_SIGN_TIMESTAMP_URL")
  if ! report="$(osslsigncode sign -pkcs12 "$QUILLET_SIGN_PKCS12" -readpass "$QUILLET_SIGN_PASSWORD_FILE" \
                   -h sha256 -n Quillet -i "$url" "${timestamp[@]}" -in "$in" -out "$out" 2>&1)"; then
    local why=""
    [ ${#timestamp[@]} -gt 0 ] && why=" (with a time stamp from $QUILLET_SIGN_TIMESTAMP_URL)"
    fail "osslsigncode could not sign $(basename "$in")$why:"$'\n'"$report"
  fi
}

signing=""
if [ -n "$sign_when_asked" ] && [ -n "${QUILLET_SIGN_PKCS12:-}" ]; then
  signing=1
  # Named from where the build started; wixl runs in the build folder.
  QUILLET_SIGN_PKCS12="$(realpath -m "$QUILLET_SIGN_PKCS12")"
  [ -n "${QUILLET_SIGN_PASSWORD_FILE:-}" ] && QUILLET_SIGN_PASSWORD_FILE="$(realpath -m "$QUILLET_SIGN_PASSWORD_FILE")"
  command -v osslsigncode >/dev/null 2>&1 || fail "osslsigncode is missing: run scripts/install-deps.sh"
  check_certificate "$QUILLET_SIGN_PKCS12" "${QUILLET_SIGN_PASSWORD_FILE:-}"
fi

cd "$build_dir"
if [ -n "$signing" ]; then
  # The package installs two programs, Quillet.exe and Quillet.com: the files
  # to sign. wixl takes no absolute path.
  sign_file "$program" "$work/$(basename "$program")"
  program="$(realpath --relative-to=. "$work/$(basename "$program")")"
  sign_file "$console" "$work/$(basename "$console")"
  console="$(realpath --relative-to=. "$work/$(basename "$console")")"
fi
"$wixl" -a x86 -D ProductVersion="$version" -D ProductCode="$product_code" \
        -D ProgramFile="$program" -D ConsoleFile="$console" -D IconFile="$icon" -D PolicyDir="$policy_dir" \
        -o "$work/package.msi" "$wxs"
# What wixl cannot write: the version-check policy is installed only when
# DISABLEVERSIONCHECK=1 is given, and removed with the product (a component
# whose condition is false at removal would be left behind); the property is
# passed on to the elevated part of the installation.
msibuild "$work/package.msi" -q "UPDATE Component SET Condition = 'DISABLEVERSIONCHECK = 1 OR REMOVE ~= \"ALL\"' WHERE Component = 'VersionCheckPolicy'"
secure="$(msiinfo export "$work/package.msi" Property | awk -F'\t' '$1 == "SecureCustomProperties" { sub(/\r$/, "", $2); print $2 }')"
msibuild "$work/package.msi" -q "UPDATE Property SET Value = '${secure:+$secure;}DISABLEVERSIONCHECK' WHERE Property = 'SecureCustomProperties'"
if [ -n "$signing" ]; then
  sign_file "$work/package.msi" "$work/signed.msi"
  mv "$work/signed.msi" "$work/package.msi"
fi
mv "$work/package.msi" "$output"
