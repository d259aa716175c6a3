#!/usr/bin/env bash
# kx3816 --help and --version answer on standard output with status 0 and open no window: they
# work with no display at all. A wrong command line is status 2 with the usage on stderr.
set -u
kx=$1 version=$2
fail() {
  echo "FAIL: $*"
  exit 1
}
err=$(mktemp)
trap 'rm -f "$err"' EXIT
for h in --help -h; do
  out=$(env -i PATH=/usr/bin:/bin "$kx" $h 2>"$err") || fail "$h: status $?"
  [[ $out == "usage: kx3816 "* ]] || fail "$h does not start with the usage: $out"
  [[ $out == *"--demo"* ]] || fail "$h does not name --demo"
  [ ! -s "$err" ] || fail "$h wrote on standard error: $(cat "$err")"
done
out=$(env -i PATH=/usr/bin:/bin "$kx" --version 2>"$err") || fail "--version: status $?"
[ "$out" = "kx3816 $version" ] || fail "--version printed '$out'"
# Two record files are a usage error, before any window opens.
env -i PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen timeout 20 "$kx" a.xls b.xls >/dev/null 2>"$err"
[ $? -eq 2 ] && grep -q '^usage: kx3816' "$err" || fail "two record files: $(cat "$err")"
echo PASS
