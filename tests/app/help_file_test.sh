#!/usr/bin/env bash
# The F1 help file as shipped: every entry of its contents leads to a section, and each section
# tells what its topic needs (a table of a section and a phrase it must hold).
set -u
help=$1
fail() {
  echo "FAIL: $*"
  exit 1
}
html=$(cat "$help") || fail "cannot read $help"
for target in $(grep -o 'href="#[a-z]*"' "$help" | sed 's/href="#\(.*\)"/\1/'); do
  grep -q "name=\"$target\"" "$help" || fail "the contents link to #$target, which no section is"
done
# The text of one section: from its heading to the next.
section() { printf '%s\n' "$html" | sed -n "/<h2><a name=\"$1\">/,/<h2>/p"; }
while IFS='|' read -r name phrase; do
  section "$name" | tr '\n' ' ' | grep -qF -- "$phrase" || fail "section $name does not say '$phrase'"
done <<'ROWS'
trend|Record &gt; Trend
trend|<b>2 min</b>, <b>10 min</b>, <b>1 h</b>, <b>All</b>
trend|mouse wheel zooms
trend|<b>Follow</b>
trend|<b>+</b> and <b>-</b> zoom, the <b>arrow keys</b> pan, <b>Home</b> follows
trend|Hovering shows
trend|<b>Save View...</b>
trend|DAR, PI and verdict
trend|<i>kx3816 FILE --trend 2min</i>
tests|IEEE 43-2013
tests|PI = R10min / R1min
tests|corrected to 40 &deg;C
recovery|<b>Open</b>
recovery|<b>Keep for later</b>
recovery|<b>Discard</b>
recovery|kx3816-cli recover
history|<b>Store in History...</b>
history|<b>Record &gt; History</b>
history|<i>KX3816_DATABASE</i>
history|PostgreSQL
cli|kx3816-cli --help
cli|<i>store</i>, <i>asset</i>, <i>assets</i>, <i>history</i> and <i>forget</i>
ROWS
if command -v xmllint >/dev/null; then
  xmllint --html --noout "$help" 2>&1 | grep . && fail "the help is not well-formed HTML"
fi
echo PASS
