#!/usr/bin/env bash
# Installs what is missing, builds the 32-bit Quillet.exe and its Windows
# Installer package, build/i686/bin/Quillet.msi (see the README, "The
# installer package").
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$QUILLET_ROOT/scripts/install-deps.sh"
detect_wine_arch
build_arch i686 -DQUILLET_BUILD_TESTS=OFF

msi="$BUILD_ROOT/i686/bin/Quillet.msi"
echo "$msi ($(stat -c %s "$msi") bytes, version $(msiinfo export "$msi" Property | sed -n 's/^ProductVersion\t//p'))"
