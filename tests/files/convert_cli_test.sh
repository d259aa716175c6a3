#!/bin/sh
# kx3816-cli convert: both directions, and the window's messages with status 1 on failure;
# log --out on a full device.
set -u
cli=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export LC_ALL=C.UTF-8
# log's recovery journal goes to the scratch folder, never to the home folder.
export XDG_STATE_HOME="$dir/state"

printf 'header\r\n1\t14:05:09\t1.2\tM\246\270\tIR:500V\tPI\r\n2\t09:00:00\ta<b\t\t \tx\r\n' >"$dir/in.xls"
"$cli" convert "$dir/in.xls" "$dir/out.XML" || fail "text to packet"
grep -q '<ROW RowState="4" No="2" Time="09:00:00000" Value="a&lt;b" Unit="" V_Range=" " I_Range="x"/>' \
  "$dir/out.XML" || fail "packet content"
"$cli" convert "$dir/out.XML" "$dir/back.txt" || fail "packet to text"
printf 'Measurement No.\tTime\tValue\tUnit\tFunction\tRemark\r\n1\t14:05:09\t1.2\tM\246\270\tIR:500V\tPI\r\n2\t09:00:00\ta<b\tNULL\tNULL\tx\r\n' \
  >"$dir/expected.txt"
cmp "$dir/back.txt" "$dir/expected.txt" || fail "text after two conversions"

# The window's text first (scripts match it), then the file, where in it and why.
out=$("$cli" convert "$dir/missing.xml" "$dir/x.xls" 2>&1)
[ $? -eq 1 ] && [ "$out" = "Failed to Load File!
$dir/missing.xml: No such file or directory" ] || fail "load failure: $out"
printf 'header\r\n1\t14:05:09\r\n2\t14:05:70\r\n' >"$dir/bad.xls"
out=$("$cli" convert "$dir/bad.xls" "$dir/x.xls" 2>&1)
[ $? -eq 1 ] && [ "$out" = "Failed to Load File!
$dir/bad.xls: line 3: Time is not a time" ] || fail "line of a load failure: $out"
out=$(printf 'header\r\nx\r\n' | "$cli" convert - "$dir/x.xls" 2>&1)
[ $? -eq 1 ] && [ "$out" = "Failed to Load File!
standard input: line 2: No is not a number" ] || fail "load failure of standard input: $out"
out=$("$cli" convert "$dir/in.xls" "$dir/none/x.txt" 2>&1)
[ $? -eq 1 ] && [ "$out" = "Could not save table to specified file: $dir/none/x.txt
No such file or directory" ] || fail "save failure: $out"
[ ! -e "$dir/x.xls" ] || fail "a failed load wrote its output"

# log --out goes through the same writer: a full device is a failure with the message.
out=$("$cli" log --demo --duration 1 --out /dev/full 2>&1 >/dev/null)
status=$?
first=$(printf '%s\n' "$out" | head -n 1)
[ $status -eq 1 ] && [ "$first" = "kx3816-cli log: Could not save table to specified file: /dev/full" ] ||
  fail "log --out to a full device: $out"
echo PASS
