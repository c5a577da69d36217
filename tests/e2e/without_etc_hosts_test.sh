#!/bin/sh
# The test network works on a machine without /etc/hosts (a minimal image):
# one test that clones from github.com and reads its API runs with the test
# network required, under an /etc that lacks the file (every other entry of
# the real /etc bind-mounted into it), and the file is not created there.
# Skipped where no user and mount namespace can be made (failed in CI).
# Usage: without_etc_hosts_test.sh <e2e_tests binary>
set -eu
e2e=$1
case ${INSIDE_NAMESPACE:-} in
  "")
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-nohosts-XXXXXX")
    trap 'rm -rf "$tmp"' EXIT
    mkdir "$tmp/etc"
    if ! unshare --user --map-root-user --mount true 2>/dev/null; then
      # Like the other end-to-end tests: a failure in CI or when asked to.
      if { [ -n "${CI:-}" ] && [ "${CI:-}" != false ]; } || [ "${QUARNEL_REQUIRE_TESTNET:-}" = 1 ]; then
        echo "FAIL: no user and mount namespace here" >&2
        exit 1
      fi
      echo "no user and mount namespace here: skipped"
      exit 77
    fi
    INSIDE_NAMESPACE=$tmp unshare --user --map-root-user --mount --propagation private "$0" "$e2e"
    [ ! -e "$tmp/etc/hosts" ] || { echo "FAIL: the test network wrote hosts into the /etc it was given" >&2; exit 1; }
    echo ok
    ;;
  *)
    etc=$INSIDE_NAMESPACE/etc
    for entry in /etc/* /etc/.[!.]*; do
      [ -e "$entry" ] || [ -L "$entry" ] || continue
      name=${entry#/etc/}
      [ "$name" = hosts ] && continue
      if [ -L "$entry" ]; then
        cp -P "$entry" "$etc/$name"
        continue
      elif [ -d "$entry" ]; then
        mkdir "$etc/$name"
      else
        : >"$etc/$name"
      fi
      mount --rbind "$entry" "$etc/$name"
    done
    mount --bind "$etc" /etc
    [ ! -e /etc/hosts ] || { echo "FAIL: /etc/hosts is still there" >&2; exit 1; }
    QUARNEL_REQUIRE_TESTNET=1 exec "$e2e" --gtest_filter=TestNetwork.ClonesFromGitHubAndReadsTheApi
    ;;
esac
