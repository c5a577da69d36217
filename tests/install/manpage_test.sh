#!/bin/sh
# The manual page names every command that "quarnel help" lists and every
# option that the usage text of each command lists, plus -h and -help, in
# that command's subsection "Options of <command>" (a command that is added
# later is checked as soon as the help lists it).
# Usage: manpage_test.sh <quarnel binary> <quarnel.1>
set -eu
quarnel=$1 page=$2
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
  [ "$command" = help ] && continue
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
for section in NAME SYNOPSIS COMMANDS OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
  has ".SH $section" || { echo "FAIL: the manual page has no section $section" >&2; fail=1; }
done
[ "$fail" = 0 ] && echo ok
exit "$fail"
