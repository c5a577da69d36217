#!/bin/sh
# cmake --install puts exactly the binary, the manual page and the bash
# completion below the prefix, both with --prefix alone and staged with
# DESTDIR, and the installed binary runs.
# Usage: layout_test.sh <build directory> <cmake>
set -eu
build=$1 cmake=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-install-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

expected='bin/quarnel
share/bash-completion/completions/quarnel
share/man/man1/quarnel.1'

check_tree() {  # <installed prefix> <what>
  got=$(cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
  [ "$got" = "$expected" ] || fail "$2 installed:
$got
expected:
$expected"
  [ -x "$1/bin/quarnel" ] || fail "$2: bin/quarnel is not executable"
  cmp -s "$1/share/man/man1/quarnel.1" "$build/quarnel.1" || fail "$2: the manual page differs from the built one"
  "$1/bin/quarnel" help >"$tmp/help" 2>&1 || fail "$2: the installed quarnel help failed"
  grep -q '^  pack  ' "$tmp/help" || fail "$2: the installed quarnel help does not list pack"
}

"$cmake" --install "$build" --prefix "$tmp/prefix" >/dev/null
check_tree "$tmp/prefix" "--prefix"

DESTDIR="$tmp/stage" "$cmake" --install "$build" --prefix /usr/local >/dev/null
[ "$(ls -A "$tmp/stage")" = usr ] || fail "DESTDIR staging wrote outside usr/: $(ls -A "$tmp/stage")"
[ "$(ls -A "$tmp/stage/usr")" = local ] || fail "DESTDIR staging wrote outside usr/local/"
check_tree "$tmp/stage/usr/local" "DESTDIR with --prefix /usr/local"
echo "ok"
