#!/usr/bin/env bash
# The bash completion of kx3816-cli, sourced into bash: what it offers for the command, the
# options of a command, --form's values and file names (blanks kept, folders included).
set -u
export LC_ALL=C
completion=$1
fail() {
  echo "FAIL: $*"
  exit 1
}
# shellcheck source=/dev/null
source "$completion"
complete -p kx3816-cli | grep -q _kx3816_cli || fail "not registered for kx3816-cli"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
touch 'run one.xls' run2.xml notes.txt
mkdir runs

offered() {
  COMP_WORDS=(kx3816-cli "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _kx3816_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}
while IFS='|' read -r words expected; do
  # shellcheck disable=SC2086
  got=$(eval offered $words)
  [ "$got" = "$expected" ] || fail "after '$words': '$got', not '$expected'"
done <<'CASES'
''|--help --version asset assets chart convert decode devices forget frames history log recover report store tests
c|chart convert
as|asset assets
rep|report
report --p|--pdf --progress
chart --w|--width
log --no|--no-repeat
convert --form ''|txt xls xml
report r --form x|xls xml
report ''|notes.txt run one.xls run2.xml runs
convert 'run o'|run one.xls
report r --pdf ru|run one.xls run2.xml runs
chart r --width ''|
decode ''|
log --demo ''|notes.txt run one.xls run2.xml runs
log ''|
nosuch ''|
tests --criteria ieee43-f|ieee43-form-a ieee43-form-b ieee43-form-f ieee43-form-h
report r --tests --criteria ieee43-kv1-|ieee43-kv1-a ieee43-kv1-b ieee43-kv1-f ieee43-kv1-h
asset M-101 --criteria ieee43-r|ieee43-random-a ieee43-random-b ieee43-random-f ieee43-random-h
asset M-101 --kind ''|cable generator motor other transformer
asset M-101 --k|--kind
store --|--asset --database --date --help --humidity --note --operator --run --temperature
store ''|notes.txt run one.xls run2.xml runs
store r --asset ''|
history M-101 --p|--pdf --png
history M-101 --svg ru|run one.xls run2.xml runs
history ''|
forget M-101 --|--database --help --test
recover --|--damaged --help
recover ''|notes.txt run one.xls run2.xml runs
assets --database ''|postgresql:// sqlite:
CASES
echo PASS
