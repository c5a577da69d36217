#!/usr/bin/env bash
# Drives the bash completion through bash itself: the function registered
# for quarnel is called with COMP_WORDS and COMP_CWORD as bash sets them, and
# COMPREPLY is compared (sorted). quarnel is reached through a stand-in on
# PATH that records every call: completion may only ask for the help and the
# usage texts, never run anything that could touch the network.
# Usage: completion_test.sh <quarnel binary> <completion file>
set -u
quarnel=$1 completion=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-completion-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin" "$tmp/files" "$tmp/packages" "$tmp/packages/tide" "$tmp/packages/tidal" "$tmp/packages/other"
cat >"$tmp/bin/quarnel" <<STANDIN
#!/bin/sh
printf '%s\n' "\$*" >>"$tmp/calls"
exec "$quarnel" "\$@"
STANDIN
chmod +x "$tmp/bin/quarnel"
touch "$tmp/files/primary.txt" "$tmp/files/provides.txt" "$tmp/files/other"
PATH=$tmp/bin:$PATH
# shellcheck source=/dev/null
source "$completion"
fail=0

# check <expected words, blank-separated> <word>...: the last word is the one
# being completed.
check() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _quarnel quarnel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
  # shellcheck disable=SC2086 # the expected words are split on purpose
  want=$(printf '%s\n' $expected | LC_ALL=C sort | tr '\n' ' ')
  if [ "$got" != "$want" ]; then
    echo "FAIL: completing [$*]: got [$got], want [$want]" >&2
    fail=1
  fi
}

registered=$(complete -p quarnel)
[ "$registered" = "complete -F _quarnel quarnel" ] || { echo "FAIL: registered: $registered" >&2; fail=1; }

commands=$("$quarnel" help 2>&1 | awk '/^Available Commands:/ { l = 1; next } l && /^  [a-z]/ { print $1; next } l { exit }' |
  LC_ALL=C sort | tr '\n' ' ')
commands=${commands% }
hasDeps=0 hasOutdated=0 hasUpdate=0 hasAudit=0 hasBuild=0
case " $commands " in *" deps "*) hasDeps=1 ;; esac
case " $commands " in *" outdated "*) hasOutdated=1 ;; esac
case " $commands " in *" update "*) hasUpdate=1 ;; esac
case " $commands " in *" audit "*) hasAudit=1 ;; esac
case " $commands " in *" build "*) hasBuild=1 ;; esac
for command in help pack; do
  case " $commands " in *" $command "*) ;; *) echo "FAIL: quarnel help does not list $command" >&2; fail=1 ;; esac
done
packOptions="-allow_unknown_hoster -commands -force_prerelease -git_revision -program_package_name -type -vendor"
types="library lib l dev program prog p library+program lib+prog l+p both program+library prog+lib p+l combined guess"

# Command words, and the options of pack, which runs without a command word.
check "$commands" quarnel ""
check "pack" quarnel pa
check "$packOptions" quarnel -
check "$packOptions" quarnel pack -
check "-type" quarnel pack -ty
check "-commands" quarnel pack -vendor -com
check "--force_prerelease" quarnel pack --force
# The -type words, in every way the value can be written.
check "$types" quarnel pack -type ""
check "p p+l prog prog+lib program program+library" quarnel -type p
check "$types" quarnel pack -type =
check "l l+p lib lib+prog library library+program" quarnel pack -type = l
check "-type=both" quarnel pack -type=bo
check "" quarnel pack -type xyz
# Nothing for import paths and for the values of other options; nothing
# after the import path, which ends the options.
check "" quarnel pack github.com/
check "" quarnel github
check "" quarnel pack -git_revision ""
check "" quarnel pack -program_package_name = g
check "" quarnel pack github.com/owner/repo -
check "" quarnel pack -type lib github.com/owner/repo ""
# A boolean option takes no value of its own; a string option does.
check "$packOptions" quarnel pack -force_prerelease -
check "$packOptions" quarnel pack -git_revision v1.2.0 -
check "$packOptions" quarnel pack -type = lib -
check "" quarnel help ""
check "" quarnel help -

if [ "$hasDeps" = 1 ]; then
  depsOptions=$("$quarnel" deps -h 2>&1 | awk '/^  -[A-Za-z0-9_]+( |$)/ { print $1 }' | tr '\n' ' ')
  for option in -provides -pack -json -jobs -allow_unknown_hoster -force_prerelease; do
    case " $depsOptions " in *" $option "*) ;; *) echo "FAIL: deps -h does not list $option" >&2; fail=1 ;; esac
  done
  check "$depsOptions" quarnel deps -
  check "$tmp/files/primary.txt $tmp/files/provides.txt" quarnel deps -provides "$tmp/files/pr"
  check "-provides=$tmp/files/other" quarnel deps -provides="$tmp/files/o"
  check "" quarnel deps -jobs ""
  check "$depsOptions" quarnel deps -jobs 8 -
  check "$depsOptions" quarnel deps -json -
  check "" quarnel deps github.com/owner/repo -
else
  # Without the command, "deps" is an import path for pack.
  check "" quarnel deps -
fi

if [ "$hasOutdated" = 1 ]; then
  outdatedOptions=$("$quarnel" outdated -h 2>&1 | awk '/^  -[A-Za-z0-9_]+( |$)/ { print $1 }' | tr '\n' ' ')
  for option in -jobs -json -behind; do
    case " $outdatedOptions " in *" $option "*) ;; *) echo "FAIL: outdated -h does not list $option" >&2; fail=1 ;; esac
  done
  check "$outdatedOptions" quarnel outdated -
  check "$tmp/packages/tidal $tmp/packages/tide" quarnel outdated "$tmp/packages/ti"
  # -behind takes no value: a directory follows it.
  check "$tmp/packages/tidal $tmp/packages/tide" quarnel outdated -behind "$tmp/packages/ti"
  check "$tmp/packages/other" quarnel outdated -jobs 4 "$tmp/packages/tide" "$tmp/packages/o"
  check "" quarnel outdated -jobs ""
  # After the first directory, only directories.
  check "" quarnel outdated "$tmp/packages/tide" -
fi

if [ "$hasUpdate" = 1 ]; then
  updateOptions=$("$quarnel" update -h 2>&1 | awk '/^  -[A-Za-z0-9_]+( |$)/ { print $1 }' | tr '\n' ' ')
  for option in -git_revision -force_prerelease -allow_unknown_hoster -provides -jobs; do
    case " $updateOptions " in *" $option "*) ;; *) echo "FAIL: update -h does not list $option" >&2; fail=1 ;; esac
  done
  check "$updateOptions" quarnel update -
  check "$tmp/packages/tidal $tmp/packages/tide" quarnel update -force_prerelease "$tmp/packages/ti"
  check "$tmp/files/primary.txt $tmp/files/provides.txt" quarnel update -provides "$tmp/files/pr"
  check "" quarnel update -git_revision ""
  # -override: the modules the package directories here bundle.
  printf '%s\n' "Name: tide" "# Bundled licences:" "# example.test/b v1.0.0: MIT (LICENSE)" \
    "# example.test/a v0.1.0-rc.1: TODO (no licence files)" "License: MIT AND TODO" "# example.test/c v1: X (Y)" \
    >"$tmp/packages/tide/tide.spec"
  printf '%s\n' "# Bundled licences:" "# example.test/b v1.1.0: MIT (LICENSE)" "# gopkg.in/yaml.v3 v3.0.1: MIT (LICENSE)" \
    >"$tmp/packages/tidal/tidal.spec"
  cd "$tmp/packages" || exit 1
  check "example.test/a@ example.test/b@ gopkg.in/yaml.v3@" quarnel update -override ""
  check "example.test/a@ example.test/b@" quarnel update -override "example"
  check "-override=gopkg.in/yaml.v3@" quarnel update -override="gopkg"
  cd "$tmp/files" || exit 1
  check "" quarnel update -override ""
  cd / || exit 1
  # Any number of directories, and after the first only directories.
  check "$tmp/packages/other" quarnel update -jobs 4 "$tmp/packages/tide" "$tmp/packages/o"
  check "" quarnel update "$tmp/packages/tide" -
fi

if [ "$hasAudit" = 1 ]; then
  auditOptions=$("$quarnel" audit -h 2>&1 | awk '/^  -[A-Za-z0-9_]+( |$)/ { print $1 }' | tr '\n' ' ')
  for option in -db -jobs -json; do
    case " $auditOptions " in *" $option "*) ;; *) echo "FAIL: audit -h does not list $option" >&2; fail=1 ;; esac
  done
  check "$auditOptions" quarnel audit -
  check "$tmp/packages/tidal $tmp/packages/tide" quarnel audit "$tmp/packages/ti"
  check "$tmp/packages/other" quarnel audit -db file:///srv/vulndb -json "$tmp/packages/tide" "$tmp/packages/o"
  # A URL is not completed.
  check "" quarnel audit -db ""
  # After the first directory, only directories.
  check "" quarnel audit "$tmp/packages/tide" -
fi

if [ "$hasBuild" = 1 ]; then
  buildOptions=$("$quarnel" build -h 2>&1 | awk '/^  -[A-Za-z0-9_]+( |$)/ { print $1 }' | tr '\n' ' ')
  for option in -jobs -json -o -nodeps -network; do
    case " $buildOptions " in *" $option "*) ;; *) echo "FAIL: build -h does not list $option" >&2; fail=1 ;; esac
  done
  check "$buildOptions" quarnel build -
  check "$tmp/packages/tidal $tmp/packages/tide" quarnel build -nodeps "$tmp/packages/ti"
  check "$tmp/packages/tidal $tmp/packages/tide" quarnel build -o "$tmp/packages/ti"
  check "-o=$tmp/packages/other" quarnel build -o="$tmp/packages/o"
  check "$tmp/packages/other" quarnel build -jobs 2 "$tmp/packages/tide" "$tmp/packages/o"
  check "" quarnel build -jobs ""
  # After the first directory, only directories.
  check "" quarnel build "$tmp/packages/tide" -
fi

unexpected=$(LC_ALL=C sort -u "$tmp/calls" | grep -v -x -e help -e 'pack -h' -e 'deps -h' -e 'outdated -h' -e 'update -h' -e 'audit -h' -e 'build -h')
if [ -n "$unexpected" ]; then
  echo "FAIL: completion ran quarnel with other arguments: $unexpected" >&2
  fail=1
fi
[ "$fail" = 0 ] && echo ok
exit "$fail"
