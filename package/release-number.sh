#!/usr/bin/env bash
# Prints the release number of a Quillet source tree: the third field of the
# package's version, which Windows Installer compares to tell an upgrade from
# a downgrade (docs/installer.md, "Release numbers").
#
# - QUILLET_RELEASE_NUMBER, when set, is the number (a tree without its
#   history, such as a source archive, is built this way).
# - Otherwise the tree must be a git checkout of its own with its whole
#   history: the number is the count of commits HEAD contains. A later commit
#   of main contains every commit an earlier one does and itself, so its
#   number is higher, however branches were merged.
# - Otherwise there is no number, and no package: a made-up one could stand
#   below a package already installed, or equal to one that differs.
# Windows Installer keeps at most 65535 in the field; 0 is the field of every
# package made before release numbers, which each numbered one upgrades.
# Usage: release-number.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
readonly kMaxReleaseNumber=65535

fail() {
  echo "error: $*" >&2
  exit 1
}

check_in_range() {
  local number="$1" where="$2"
  [[ "$number" =~ ^[0-9]+$ ]] || fail "the release number $where is \"$number\", not a whole number from 1 to $kMaxReleaseNumber"
  # Leading zeros would read as octal below, and are no part of a version.
  [[ "$number" =~ ^0[0-9] ]] && fail "the release number $where is \"$number\": write it without leading zeros"
  [ "${#number}" -le 5 ] && [ "$number" -le "$kMaxReleaseNumber" ] ||
    fail "the release number $where is $number, above $kMaxReleaseNumber, the most Windows Installer keeps in the version's third field; raise the minor version in CMakeLists.txt and count again from there"
  [ "$number" -ge 1 ] ||
    fail "the release number $where is 0, the number of every package made before release numbers: a package numbered 0 would not upgrade them"
}

if [ -n "${QUILLET_RELEASE_NUMBER+set}" ]; then
  check_in_range "$QUILLET_RELEASE_NUMBER" "given in QUILLET_RELEASE_NUMBER"
  echo "$QUILLET_RELEASE_NUMBER"
  exit 0
fi

no_history="no release number for $source_dir:"
how="give the number of this release with QUILLET_RELEASE_NUMBER=N (docs/installer.md, \"Versions and release numbers\")"
command -v git >/dev/null 2>&1 || fail "$no_history git is not installed to count its commits; install it, or $how"
top="$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" ||
  fail "$no_history it is not a git checkout (a source archive has no history to count); $how"
# A source archive unpacked inside another checkout would count that one's
# commits.
[ "$(realpath "$top")" = "$(realpath "$source_dir")" ] ||
  fail "$no_history it is not a git checkout of its own but a folder of $top, whose commits are not its history; $how"
[ "$(git -C "$source_dir" rev-parse --is-shallow-repository)" = false ] ||
  fail "$no_history its git history is shallow (cloned with --depth), so its commits cannot be counted; fetch the whole history (git fetch --unshallow), or $how"
count="$(git -C "$source_dir" rev-list --count HEAD 2>/dev/null)" ||
  fail "$no_history its git checkout has no commit yet; $how"
check_in_range "$count" "counted from the commits of $source_dir"
echo "$count"
