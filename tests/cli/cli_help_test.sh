#!/usr/bin/env bash
# kx3816-cli --help and COMMAND --help: status 0, the help on standard output and nothing on
# standard error; every command and each of its options is in the overall help, in the manual
# page and offered by the bash completion.
set -u
cli=$1 manpage=$2 completion=$3
fail() {
  echo "FAIL: $*"
  exit 1
}
# shellcheck source=/dev/null
source "$completion"
err=$(mktemp)
trap 'rm -f "$err"' EXIT
offered() { # offered WORD... : what the completion offers after the words typed so far
  COMP_WORDS=(kx3816-cli "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _kx3816_cli
  printf '%s\n' "${COMPREPLY[@]}"
}
# The manual page as text, each option's hyphens plain.
man_text=$(MANWIDTH=200 man -l "$manpage" 2>/dev/null | sed 's/‐/-/g')

top=$("$cli" --help 2>/dev/null) || fail "--help: status $?"
commands=$(printf '%s\n' "$top" | sed -n '/^Commands:/,/^$/p' | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p')
[ -n "$commands" ] || fail "--help lists no commands"
for c in $commands; do
  help=$("$cli" "$c" --help 2>"$err") || fail "$c --help: status $?"
  [ ! -s "$err" ] || fail "$c --help wrote on standard error: $(cat "$err")"
  [[ $help == "Usage: kx3816-cli $c"* ]] || fail "$c --help does not start with its usage"
  offered "${c:0:3}" | grep -qx "$c" || fail "completion does not offer $c"
  [[ $man_text == *"   $c"* ]] || fail "$c has no section in the manual page"
  section=$(printf '%s\n' "$man_text" | sed -n "/^   $c/,/^   [a-z]/p")
  for o in $(printf '%s\n' "$help" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    [ "$o" = --help ] && continue
    printf '%s\n' "$top" | sed -n "/^  $c\b/,/^      [A-Z]/p" | grep -q -- "$o\b" ||
      fail "$c $o is missing from the overall help"
    [[ $section == *"$o"* ]] || fail "$c $o is missing from the manual page"
    offered "$c" "" "${o:0:4}" | grep -qx -- "$o" || fail "completion does not offer $c $o"
  done
done
# The criteria the completion offers are the presets tests --help lists.
listed=$("$cli" tests --help | sed -n 's/^    \(ieee43-[a-z0-9-]*\) .*/\1/p' | sort | paste -sd ' ')
got=$(offered tests --criteria "" | sort | paste -sd ' ')
[ -n "$listed" ] && [ "$got" = "$listed" ] || fail "--criteria completes '$got', not '$listed'"
# -h is --help; a wrong command is a usage error with the overall help on standard error.
[ "$("$cli" report -h)" = "$("$cli" report --help)" ] || fail "report -h"
"$cli" nosuch >/dev/null 2>"$err"
[ $? -eq 2 ] && grep -q '^Commands:' "$err" || fail "unknown command"
echo PASS
