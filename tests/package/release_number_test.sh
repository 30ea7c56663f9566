#!/usr/bin/env bash
# package/release-number.sh on a table of histories made here: a later commit
# of main always has a higher number, however branches were merged into it
# (and main into them); a number given in QUILLET_RELEASE_NUMBER is taken
# when it fits the version's third field and refused with the reason when it
# does not; a tree without its history has no number and says how to give
# one. Then this build's packages carry the number of this tree.
# Usage: release_number_test.sh SOURCE_DIR BUILD_RELEASE_NUMBER_FILE GIVEN
# GIVEN is the QUILLET_RELEASE_NUMBER the build was configured with, or -.
set -euo pipefail
source_dir="$1" build_number_file="$2" build_given="$3"
script="$source_dir/package/release-number.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset QUILLET_RELEASE_NUMBER
export GIT_AUTHOR_NAME=Test GIT_AUTHOR_EMAIL=test@example.invalid GIT_COMMITTER_NAME=Test \
       GIT_COMMITTER_EMAIL=test@example.invalid GIT_CONFIG_NOSYSTEM=1 HOME="$work"
git config --global init.defaultBranch main
git config --global protocol.file.allow always

failures=0 checks=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# number_of FOLDER [OVERRIDE]: the script's output, its exit code and what it
# said on standard error, in $out, $status and $err.
number_of() {
  status=0
  if [ $# -ge 2 ]; then
    out="$(QUILLET_RELEASE_NUMBER="$2" "$script" "$1" 2>"$work/err")" || status=$?
  else
    out="$("$script" "$1" 2>"$work/err")" || status=$?
  fi
  err="$(cat "$work/err")"
}

# expect WHAT FOLDER OVERRIDE|- NUMBER|"error:TEXT"
expect() {
  local what="$1" folder="$2" override="$3" wanted="$4"
  checks=$((checks + 1))
  if [ "$override" = - ]; then number_of "$folder"; else number_of "$folder" "$override"; fi
  if [[ "$wanted" == error:* ]]; then
    if [ "$status" -eq 0 ]; then
      fail "$what: number $out, expected a refusal saying \"${wanted#error:}\""
    elif [ -n "$out" ]; then
      fail "$what: refused, but printed a number \"$out\" as well"
    elif [[ "$err" != *"${wanted#error:}"* ]]; then
      fail "$what: refused saying \"$err\", expected \"${wanted#error:}\""
    fi
  elif [ "$status" -ne 0 ] || [ "$out" != "$wanted" ]; then
    fail "$what: \"$out\" (exit code $status: $err), expected $wanted"
  fi
}

commit() { git -C "$1" commit -q --allow-empty -m "$2"; }

# A main and a branch that took main in before main took it back by a fast
# forward: main's first-parent line is then shorter than before, but it holds
# more commits. Each state of main is numbered, and each number must be
# higher than the one before.
repo="$work/repo"
git init -q "$repo"
declare -a main_numbers=()
record_main() {
  number_of "$repo"
  main_numbers+=("$out:$1")
}
commit "$repo" "first"
record_main "first commit"
commit "$repo" "second"
git -C "$repo" branch topic
commit "$repo" "third"
commit "$repo" "fourth"
commit "$repo" "fifth"
record_main "three commits later"
git -C "$repo" checkout -q topic
commit "$repo" "on the branch"
git -C "$repo" merge -q --no-edit main
git -C "$repo" checkout -q main
git -C "$repo" merge -q --ff-only topic
record_main "the branch, which took main in, taken by a fast forward"
git -C "$repo" checkout -q -b other HEAD~3
commit "$repo" "on another branch"
git -C "$repo" checkout -q main
git -C "$repo" merge -q --no-ff --no-edit other
record_main "another branch merged"
commit "$repo" "after the merge"
record_main "a commit after the merge"
previous=0
for entry in "${main_numbers[@]}"; do
  checks=$((checks + 1))
  number="${entry%%:*}"
  if ! [[ "$number" =~ ^[0-9]+$ ]] || [ "$number" -le "$previous" ]; then
    fail "main after \"${entry#*:}\": number \"$number\", not above the one before ($previous)"
  fi
  [[ "$number" =~ ^[0-9]+$ ]] && previous="$number"
done
expect "main's head: every commit it holds, merged ones too" "$repo" - 10
git -C "$repo" checkout -q HEAD~1 2>/dev/null
expect "an earlier commit checked out" "$repo" - 9
git -C "$repo" checkout -q main

# Trees that have no history of their own to count.
mkdir "$work/archive"
git -C "$repo" archive main | tar -x -C "$work/archive"
git init -q "$work/empty"
git -C "$repo" archive --prefix=quillet/ main | tar -x -C "$repo"
git clone -q --depth 1 "file://$repo" "$work/shallow"
how="QUILLET_RELEASE_NUMBER=N"

# What | folder | QUILLET_RELEASE_NUMBER (- unset) | number, or error:what it says
while IFS='|' read -r what folder override wanted; do
  expect "$what" "$folder" "$override" "$wanted"
done <<EOF
a source archive, no number given|$work/archive|-|error:it is not a git checkout (a source archive has no history to count); give the number of this release with $how
a source archive unpacked inside another checkout|$repo/quillet|-|error:not a git checkout of its own but a folder of $repo
a shallow clone|$work/shallow|-|error:its git history is shallow
a checkout with no commit yet|$work/empty|-|error:no commit yet; give the number of this release with $how
a source archive, number given|$work/archive|42|42
a checkout, number given: it wins|$repo|3|3
the highest number|$work/archive|65535|65535
one above the highest|$work/archive|65536|error:is 65536, above 65535, the most Windows Installer keeps in the version's third field
far above the highest|$work/archive|123456789012345678901234567890|error:above 65535
zero, the number of the packages made before release numbers|$work/archive|0|error:a package numbered 0 would not upgrade them
leading zeros|$work/archive|0042|error:write it without leading zeros
not a number|$work/archive|1.2|error:not a whole number from 1 to 65535
negative|$work/archive|-5|error:not a whole number from 1 to 65535
set but empty|$work/archive||error:not a whole number from 1 to 65535
EOF

# A history longer than the field holds is refused like a number given. Its
# 65536 commits would take a minute to make: a git that counts them stands in
# for the real one, which answers everything else.
mkdir "$work/long-git"
cat >"$work/long-git/git" <<EOS
#!/bin/sh
if [ "\$3" = rev-list ] && [ "\$4" = --count ]; then echo 65536; exit 0; fi
exec $(command -v git) "\$@"
EOS
chmod +x "$work/long-git/git"
PATH="$work/long-git:$PATH" expect "a history of 65536 commits" "$repo" - \
  "error:counted from the commits of $repo is 65536, above 65535"

# This build's packages carry the number of the tree they were built from.
checks=$((checks + 1))
if [ "$build_given" = - ]; then number_of "$source_dir"; else number_of "$source_dir" "$build_given"; fi
[ "$(cat "$build_number_file")" = "$out" ] ||
  fail "the build's release number $build_number_file is \"$(cat "$build_number_file")\", the tree's is \"$out\" ($err)"

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
