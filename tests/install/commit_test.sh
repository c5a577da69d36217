#!/usr/bin/env bash
# The commit `quarnel version` names, as cmake/commit.cmake writes it: the
# short hash of the source tree's HEAD, refreshed when HEAD moves and left
# untouched (no rebuild) while it does not; the one given with COMMIT; none
# for a source tree that is no git work tree of its own, even inside one.
# Usage: commit_test.sh <cmake> <cmake/commit.cmake>
set -u
cmake=$1 script=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-commit-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail=0
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org
git init -q "$tmp/src"
git -C "$tmp/src" commit -q --allow-empty -m one
mkdir "$tmp/src/unpacked"

# run <source dir> <commit>: prints the defined text.
run() {
  "$cmake" -DSOURCE_DIR="$1" -DCOMMIT="$2" -DOUTPUT="$tmp/commit.h" -P "$script" || echo "cmake failed"
  sed -n 's/^#define QUARNEL_COMMIT_TEXT "\(.*\)"$/\1/p' "$tmp/commit.h"
}
expect() {
  [ "$2" = "$3" ] || { echo "FAIL: $1: got [$2], want [$3]" >&2; fail=1; }
}

expect "HEAD" "$(run "$tmp/src" "")" "$(git -C "$tmp/src" rev-parse --short HEAD)"
touch -d @1000000000 "$tmp/commit.h"
run "$tmp/src" "" >/dev/null
expect "the header of the same commit is not rewritten" "$(stat -c %Y "$tmp/commit.h")" 1000000000
git -C "$tmp/src" commit -q --allow-empty -m two
expect "HEAD moved" "$(run "$tmp/src" "")" "$(git -C "$tmp/src" rev-parse --short HEAD)"
expect "given" "$(run "$tmp/src" "87b803b")" "87b803b"
expect "given, made safe for a C string" "$(run "$tmp/src" 'a"b\c')" "abc"
expect "a tarball unpacked inside another work tree" "$(run "$tmp/src/unpacked" "")" ""
[ "$fail" = 0 ] && echo ok
exit "$fail"
