#!/usr/bin/env bash
# Signing with a throwaway root and code-signing certificate made here (their
# keys live only in a temporary folder): scripts/package.sh, run in a build
# folder of its own, refuses a wrong password, a certificate for another
# purpose, an expired one and a time-stamp server it cannot reach, each with
# its message and with no package left; with the right certificate it signs
# the package and the program in it, and `osslsigncode verify` accepts both
# against the throwaway root. Then the command that signs the shipped
# package signs this build's package the same way, for package_tests.
# Usage: check-signing.sh REPOSITORY SIGNING_BUILD_DIR PACKAGE_VERSION
#          CHECK_SHIPPED_PACKAGE SIGNED_PACKAGE -- PACKAGE_COMMAND...
# PACKAGE_COMMAND makes SIGNED_PACKAGE from this build's program.
set -euo pipefail
repo="$1" signing_build="$2" version="$3" check_shipped="$4" signed_this_build="$5"
shift 6
make_package=("$@")
url="${make_package[-1]}"  # the product page the signatures name
package="$signing_build/i686/bin/Quillet.msi"
keys="$(mktemp -d)"
trap 'rm -rf "$keys"' EXIT
unset QUILLET_SIGN_PKCS12 QUILLET_SIGN_PASSWORD_FILE QUILLET_SIGN_TIMESTAMP_URL

failures=0 checks=0
# check WHAT CONDITION...: counts; when CONDITION fails, prints WHAT and the
# end of the last command's output ($keys/output).
check() {
  local what="$1"
  shift
  checks=$((checks + 1))
  if ! "$@"; then
    echo "FAIL: $what"
    [ -f "$keys/output" ] && sed 's/^/    | /' "$keys/output" | tail -n 15
    failures=$((failures + 1))
  fi
  return 0
}
output_has() { grep -qF -- "$1" "$keys/output"; }
output_lacks() { ! grep -qF -- "$1" "$keys/output"; }

# The root, and certificates it issues to one key: NAME EXTENSIONS DAYS.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/root.key" -out "$keys/root.pem" -days 2 \
  -subj "/CN=Quillet Throwaway Test Root" -addext basicConstraints=critical,CA:true \
  -addext keyUsage=critical,keyCertSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$keys/signer.key" -out "$keys/signer.csr" \
  -subj "/CN=Quillet Test Signer/O=Brindlecroft" 2>/dev/null
openssl rand -hex 16 >"$keys/password"
echo "not the password" >"$keys/wrong-password"
password="$(cat "$keys/password")"
make_certificate() {
  printf 'keyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' "$2" >"$keys/$1.ext"
  openssl x509 -req -in "$keys/signer.csr" -CA "$keys/root.pem" -CAkey "$keys/root.key" -CAcreateserial \
    -CAserial "$keys/root.srl" -days "$3" -extfile "$keys/$1.ext" -out "$keys/$1.pem" 2>/dev/null
  openssl pkcs12 -export -in "$keys/$1.pem" -inkey "$keys/signer.key" -passout "file:$keys/password" \
    -out "$keys/$1.p12"
}
make_certificate code-signing codeSigning 2
make_certificate web-server serverAuth 2
make_certificate expired codeSigning 0  # valid until the second it was made
sleep 1

# package.sh PKCS12 PASSWORD_FILE [TIMESTAMP_URL]: its output in $keys/output.
run_package_script() {
  QUILLET_BUILD_DIR="$signing_build" QUILLET_SIGN_PKCS12="$keys/$1" QUILLET_SIGN_PASSWORD_FILE="$keys/$2" \
    QUILLET_SIGN_TIMESTAMP_URL="${3:-}" "$repo/scripts/package.sh" >"$keys/output" 2>&1
}

# Refused: the case, the certificate, its password file, a time-stamp
# server, and what the error says.
while IFS='|' read -r what pkcs12 password_file timestamp message; do
  status=0
  run_package_script "$pkcs12" "$password_file" "$timestamp" || status=$?
  check "$what: package.sh exits with 0" [ "$status" -ne 0 ]
  check "$what: no \"$message\" in the output of package.sh:" output_has "$message"
  check "$what: a package is left at $package" [ ! -e "$package" ]
  check "$what: a work folder is left beside it" \
    [ -z "$(find "$(dirname "$package")" -maxdepth 1 -name '.making-package-*')" ]
  check "$what: the password is in the output" output_lacks "$password"
done <<EOF
wrong password|code-signing.p12|wrong-password||wrong password in $keys/wrong-password
not for code signing|web-server.p12|password||is not a code-signing certificate: its extended key usage lacks Code Signing
expired|expired.p12|password||has expired
time-stamp server unreachable|code-signing.p12|password|http://127.0.0.1:9/|with a time stamp from http://127.0.0.1:9/
EOF

# verify FILE: signed by the test signer, vouched for by the throwaway root,
# with a SHA-256 digest, the product's name and its page.
verify() {
  if ! osslsigncode verify -CAfile "$keys/root.pem" -in "$1" >"$keys/output" 2>&1; then
    check "osslsigncode verify fails on $1:" false
    return
  fi
  local expected
  for expected in "Subject: /CN=Quillet Test Signer/O=Brindlecroft" "Message digest algorithm: SHA256" \
                  "Text description: Quillet" "URL description: $url" "Signature verification: ok"; do
    check "$1: no \"$expected\" in what osslsigncode verify says" output_has "$expected"
  done
}

# verify_package MSI: the package and every program file in it.
verify_package() {
  verify "$1"
  rm -rf "$keys/files"
  msiextract -C "$keys/files" "$1" >/dev/null
  local file programs=0
  while IFS= read -r -d '' file; do
    if [ "$(head -c 2 "$file")" = MZ ]; then
      programs=$((programs + 1))
      verify "$file"
    fi
  done < <(find "$keys/files" -type f -print0)
  check "$1: program files in the package: $programs, expected 2 (Quillet.exe, Quillet.com)" [ "$programs" -eq 2 ]
}

if run_package_script code-signing.p12 password; then
  check "package.sh does not say it signed:" output_has "Signed: the package and the Quillet.exe and Quillet.com in it"
  check "the password is in the output of package.sh" output_lacks "$password"
  verify_package "$package"
  # The same tables and the same program, signed; no other file.
  check "the signed package's tables:" "$check_shipped" "$package" "$signing_build/i686/bin/Quillet.exe" "$version" \
    "$repo/package/policy"
else
  check "package.sh fails with the code-signing certificate:" false
fi

if QUILLET_SIGN_PKCS12="$keys/code-signing.p12" QUILLET_SIGN_PASSWORD_FILE="$keys/password" \
   "${make_package[@]}" >"$keys/output" 2>&1; then
  verify_package "$signed_this_build"
else
  check "the package command fails to sign this build's package:" false
fi

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
