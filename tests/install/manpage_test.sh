#!/bin/sh
# The manual page names every command that "quarnel help" lists and every
# option that the usage text of each command lists, plus -h and -help, in
# that command's subsection "Options of <command>" (a command that is added
# later is checked as soon as the help lists it), and every key the JSON
# writers of its command folder in the source tree write there; that the
# page is ASCII and renders without a warning under groff -ww and man -l.
# Usage: manpage_test.sh <quarnel binary> <quarnel.1> <source dir>
set -eu
quarnel=$1 page=$2 source=$3
fail=0
# The roff text with escaped hyphens as plain ones.
text=$(sed 's/\\-/-/g' "$page")

has() { printf '%s\n' "$text" | grep -q -F -e "$1"; }

commands=$("$quarnel" help 2>&1 | awk '
  /^Available Commands:/ { inList = 1; next }
  inList && /^  [a-z]/ { print $1; next }
  inList { exit }')
[ -n "$commands" ] || { echo "FAIL: no commands in the output of quarnel help" >&2; exit 1; }
printf '%s\n' "$commands" | grep -qx pack || { echo "FAIL: quarnel help does not list pack" >&2; exit 1; }

for command in $commands; do
  if ! has ".B $command" && ! has "\\fB$command\\fR"; then
    echo "FAIL: the manual page does not name the command $command" >&2
    fail=1
  fi
  # help and version take no options.
  [ "$command" = help ] || [ "$command" = version ] && continue
  usage=$("$quarnel" "$command" -h 2>&1) || { echo "FAIL: quarnel $command -h failed" >&2; fail=1; continue; }
  options=$(printf '%s\n' "$usage" | awk '/^  -[A-Za-z0-9_]+( |$)/ { print $1 }')
  [ -n "$options" ] || { echo "FAIL: no options in the usage text of $command" >&2; fail=1; }
  described=$(printf '%s\n' "$text" | awk -v title=".SS Options of $command" '
    $0 == title { inside = 1; next }
    inside && /^\.S[SH] / { exit }
    inside { print }')
  [ -n "$described" ] || { echo "FAIL: the manual page has no subsection \"Options of $command\"" >&2; fail=1; }
  for option in $options -h -help; do
    if ! printf '%s\n' "$described" | grep -q -F -e "\\fB$option\\fR"; then
      echo "FAIL: the manual page does not describe the option $option of $command" >&2
      fail=1
    fi
  done
done
# The keys each command's JSON writers write (o["key"] = ..., {"key", ...}),
# in its subsection as *key* or _key_.
for command in $commands; do
  [ -d "$source/src/$command" ] || continue
  # Only a command with -json writes JSON.
  "$quarnel" "$command" -h 2>&1 | grep -q -E '^  -json( |$)' || continue
  # The files that write JSON (nlohmann's), but the CycloneDX document.
  keys=$(grep -l -e nlohmann "$source/src/$command"/*.cpp | grep -v cyclonedx | xargs cat |
    grep -o -E '\["[a-z_]+"\] =|\{"[a-z_]+", ' | sed -E 's/^[[{]"([a-z_]+)".*/\1/' | LC_ALL=C sort -u)
  described=$(printf '%s\n' "$text" | awk -v title=".SS Options of $command" '
    $0 == title { inside = 1; next }
    inside && /^\.S[SH] / { exit }
    inside { print }')
  for key in $keys; do
    if ! printf '%s\n' "$described" | grep -q -F -e "\fB$key\fR" -e "\fI$key\fR"; then
      echo "FAIL: the manual page does not name the JSON key $key of $command" >&2
      fail=1
    fi
  done
done
if LC_ALL=C grep -n '[^[:print:][:space:]]' "$page" >&2; then
  echo "FAIL: the manual page holds bytes other than printable ASCII (above)" >&2
  fail=1
fi
warnings=$(groff -ww -man -Tutf8 "$page" 2>&1 >/dev/null) || warnings="groff failed: $warnings"
[ -z "$warnings" ] || { echo "FAIL: groff -ww -man: $warnings" >&2; fail=1; }
warnings=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null) || warnings="man -l failed: $warnings"
[ -z "$warnings" ] || { echo "FAIL: man -l: $warnings" >&2; fail=1; }
for section in NAME SYNOPSIS COMMANDS OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
  has ".SH $section" || { echo "FAIL: the manual page has no section $section" >&2; fail=1; }
done
[ "$fail" = 0 ] && echo ok
exit "$fail"
