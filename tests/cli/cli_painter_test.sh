#!/bin/sh
# kx3816-cli starts without Qt's GUI libraries and hands the commands that paint to
# kx3816-cli-paint, with the same arguments, standard input and output and exit status: from
# the build tree and from the installed layout (bin/ and libexec/kx3816/). Without it, such a
# command fails with a message, and the others still work.
set -eu
cli=$1
painter=$2
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
if readelf -d "$cli" | grep NEEDED | grep -q libQt6Gui; then
  fail "kx3816-cli loads libQt6Gui"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'Measurement No.\tTime\tValue\tUnit\tFunction\tMode\r\n1\t00:00:01\t1.234\tM\246\270\tIR:500V\tPI\r\n' >"$work/in.xls"
mkdir -p "$work/usr/bin" "$work/usr/libexec/kx3816"
cp "$cli" "$work/usr/bin/kx3816-cli"
cp "$painter" "$work/usr/libexec/kx3816/kx3816-cli-paint"
installed=$work/usr/bin/kx3816-cli

for run in "$cli" "$installed"; do
  "$run" report - --form xls --pdf - <"$work/in.xls" >"$work/out.pdf" || fail "$run: PDF"
  [ "$(head -c 5 "$work/out.pdf")" = "%PDF-" ] || fail "$run: no PDF on standard output"
  "$run" chart "$work/in.xls" --svg "$work/out.svg" || fail "$run: chart"
  grep -q "<svg" "$work/out.svg" || fail "$run: no SVG"
  status=0
  "$run" chart "$work/missing.xls" --png "$work/x.png" 2>"$work/err" || status=$?
  [ "$status" -eq 1 ] || fail "$run: a missing input exits $status, not 1"
  grep -q "Failed to Load File!" "$work/err" || fail "$run: the painter's message is lost"
done

rm "$work/usr/libexec/kx3816/kx3816-cli-paint"
status=0
"$installed" chart "$work/in.xls" --png "$work/x.png" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "without the painter: exit $status, not 1"
grep -q "cannot start .*kx3816-cli-paint" "$work/err" || fail "without the painter: $(cat "$work/err")"
"$installed" report "$work/in.xls" --txt "$work/out.txt" --csv "$work/out.csv" ||
  fail "a text report needs the painter"
grep -q "TEST DATA REPORT" "$work/out.txt" || fail "no text report"
echo "ok"
