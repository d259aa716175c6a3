#!/usr/bin/env bash
# The manual pages: man finds nothing to warn about, and each renders with its name.
set -u
fail() {
  echo "FAIL: $*"
  exit 1
}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for page in "$@"; do
  # Into a file: man does not format for /dev/null at all.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >"$out")
  [ -z "$warnings" ] || fail "$page: $warnings"
  name=$(basename "$page" .1)
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "^ *$name - " ||
    fail "$page: no NAME line for $name"
done
echo PASS
