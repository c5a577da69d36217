#!/bin/sh
# "scripts/demo vendor" as the suite runs it: the demo binary in a fresh
# directory, its whole output compared with vendor.txt once what varies
# from run to run is masked (the directory, pack-tmp paths, how long the
# build took, the build ids of the binaries).
# Usage: vendor_test.sh <quarnel_demo binary> <expected output>
set -eu
demo=$1 expected=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
status=0
"$demo" vendor >"$dir/out" 2>&1 || status=$?
if grep -q "the test network cannot be built here" "$dir/out" && [ -z "${CI:-}" ]; then
  cat "$dir/out"
  exit 77
fi
sed -E \
  -e "s|$dir|\$DIR|g" \
  -e 's|/[^ ]*/pack-tmp[0-9]+/|$TMP/|g' \
  -e 's/ in ([0-9]+h)?([0-9]+m)?[0-9]+s: / in N: /' \
  -e 's/^PACKAGE +RESULT +TIME +PACKAGES$/PACKAGE  RESULT  TIME  PACKAGES/' \
  -e 's/^(trio +built +)[0-9hms]+ +/trio     built   N     /' \
  -e 's|^/usr/lib/.build-id/[0-9a-f]{2}$|/usr/lib/.build-id/XX|' \
  -e 's|^/usr/lib/.build-id/[0-9a-f]{2}/[0-9a-f]+$|/usr/lib/.build-id/XX/ID|' \
  "$dir/out" >"$dir/masked"
if ! diff -u "$expected" "$dir/masked"; then
  echo "FAIL: the output of the demo differs (exit status $status)" >&2
  exit 1
fi
[ "$status" = 0 ] || { echo "FAIL: the demo ended with $status" >&2; exit 1; }
echo ok
