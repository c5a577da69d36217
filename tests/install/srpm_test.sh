#!/bin/sh
# dist/quarnel.spec makes a source package from a tarball of the committed
# tree made by git archive, as a packager of quarnel would, and its version
# is the project's. Skipped outside a git checkout (such as a build from
# that very tarball).
# Usage: srpm_test.sh <source directory> <project version>
set -eu
src=$1 version=$2
git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "not a git checkout: skipped"; exit 77; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-srpm-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$tmp/SOURCES"
tarball=quarnel-$version.tar.gz
git -C "$src" archive --format=tar.gz --prefix="quarnel-$version/" -o "$tmp/SOURCES/$tarball" HEAD
tar -tzf "$tmp/SOURCES/$tarball" "quarnel-$version/dist/quarnel.spec" >/dev/null ||
  fail "the tarball lacks quarnel-$version/dist/quarnel.spec"

rpmbuild -bs --define "_topdir $tmp" "$src/dist/quarnel.spec" >"$tmp/out" 2>&1 || { cat "$tmp/out" >&2; fail "rpmbuild -bs failed"; }
set -- "$tmp"/SRPMS/*.src.rpm
if [ $# != 1 ] || [ ! -f "$1" ]; then
  cat "$tmp/out" >&2
  fail "no source package in $tmp/SRPMS"
fi
nv=$(rpm -qp --qf '%{NAME} %{VERSION} %{LICENSE}\n' "$1" 2>/dev/null)
[ "${nv% *}" = "quarnel $version" ] || fail "the source package is $nv, not quarnel $version"
files=$(rpm -qlp "$1" 2>/dev/null | LC_ALL=C sort | tr '\n' ' ')
[ "$files" = "$tarball quarnel.spec " ] || fail "the source package holds: $files"
echo ok
