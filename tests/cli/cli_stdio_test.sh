#!/usr/bin/env bash
# kx3816-cli with "-" for standard input and output, --form, two outputs naming one file, the
# exit statuses, and a clean run's empty error output in a cron-like environment.
set -u
cli=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail() {
  echo "FAIL: $*"
  exit 1
}
export LC_ALL=C.UTF-8

# A record file as the program writes it; one value holds a control byte, which a data packet
# keeps and which makes its reader go over the packet a second time.
printf 'h\r\n1\t14:05:09\t1.2\tM\246\270\tIR:500V\tPI\r\n2\t14:05:10\ta\001b\tV\tDCV\t\r\n' >raw.xls
"$cli" convert raw.xls f.xls || fail "fixture"
"$cli" convert f.xls f.xml || fail "fixture packet"

# Through pipes, both forms, and through files the shell opened.
cat f.xls | "$cli" convert - - --form txt >out.xls || fail "convert - - --form txt"
cmp f.xls out.xls || fail "text through a pipe is not byte for byte"
cat f.xls | "$cli" convert - - --out-form xml | cat >out.xml || fail "text to packet in a pipe"
cmp f.xml out.xml || fail "packet written to a pipe"
cat f.xml | "$cli" convert - - --in-form xml | cat >back.xls || fail "packet from a pipe"
cmp f.xls back.xls || fail "packet read from a pipe (second pass)"
"$cli" convert - out2.xml --in-form xls <f.xls || fail "stdin redirected from a file"
cmp f.xml out2.xml || fail "stdin redirected from a file"
printf 'kept' >appended
"$cli" convert f.xls - >>appended || fail "stdout appended to a file"
{ printf 'kept'; cat f.xls; } | cmp - appended || fail ">> keeps what was there"
# --form overrides the extension; "./-" is a file named "-".
"$cli" convert f.xls ./- --out-form xml && cmp f.xml ./- || fail "./- with --out-form xml"

# report and chart: "-" as input and output gives what the files give.
"$cli" report f.xls --txt r.txt --csv r.csv || fail "report to files"
cat f.xls | "$cli" report - --txt - >r2.txt || fail "report --txt -"
cmp r.txt r2.txt || fail "report --txt - differs from --txt FILE"
"$cli" report f.xml --csv - | cmp - r.csv || fail "report --csv - differs from --csv FILE"
[ "$("$cli" report f.xls --pdf - | head -c 5)" = "%PDF-" ] || fail "report --pdf - is no PDF"
cat f.xml | "$cli" chart - --form xml --svg c.svg --png - >c.png || fail "chart from stdin"
[ "$(head -c 4 c.png | od -An -tx1 | tr -d ' ')" = "89504e47" ] || fail "chart --png - is no PNG"
grep -q '<svg' c.svg || fail "chart --svg beside --png -"

# A clean run writes nothing on standard error, without a session's environment either.
for args in "report f.xls --pdf e.pdf --html e.htm --chart" "chart f.xls --png e.png --pdf e2.pdf" \
  "convert f.xls e.xml"; do
  # shellcheck disable=SC2086
  env -i PATH=/usr/bin:/bin "$cli" $args 2>err </dev/null || fail "$args: status $?"
  [ ! -s err ] || fail "$args wrote on standard error: $(cat err)"
done

# Two outputs naming one file: status 2, a message, nothing written.
mkdir sub
ln -s a.pdf link.pdf
touch b.txt
ln b.txt hard.txt
while IFS='|' read -r name args; do
  rm -f a.pdf a.htm
  # shellcheck disable=SC2086
  out=$("$cli" $args 2>&1 >stdout.txt)
  status=$?
  [ $status -eq 2 ] || fail "$name: status $status"
  [[ $out == *"both name"* ]] || fail "$name: message '$out'"
  [ ! -e a.pdf ] && [ ! -s b.txt ] || fail "$name: a file was written"
done <<'CASES'
same name|report f.xls --pdf a.pdf --html a.pdf
same after resolution|report f.xls --pdf a.pdf --html sub/../a.pdf
a link to it|chart f.xls --pdf a.pdf --svg link.pdf
a hard link|report f.xls --txt b.txt --csv hard.txt
standard output twice|report f.xls --txt - --csv -
CASES
out=$("$cli" report f.xls --txt b.txt --csv - 2>&1 >b.txt)
[ $? -eq 2 ] && [[ $out == *"both name"* ]] || fail "stdout redirected to the other output: $out"
"$cli" report f.xls --txt a.txt --csv sub/a.txt || fail "two files of one name in two folders"

# Exit statuses: usage 2, failure 1.
"$cli" convert f.xls 2>/dev/null
[ $? -eq 2 ] || fail "convert with one file is no usage error"
"$cli" report f.xls --pdf x.pdf --bogus 2>/dev/null
[ $? -eq 2 ] || fail "unknown option"
"$cli" convert - x.xls --form csv </dev/null 2>/dev/null
[ $? -eq 2 ] || fail "--form csv"
"$cli" chart missing.xls --png x.png 2>/dev/null
[ $? -eq 1 ] || fail "missing input is no failure"
echo PASS
