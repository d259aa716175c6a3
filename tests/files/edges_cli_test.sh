#!/bin/sh
# The command line at its edges: output names keep their bytes (GBK and names that are no
# UTF-8), a data packet is read from a pipe or a device as it arrives, and a load failure
# tells where and why.
set -u
cli=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$dir"

printf 'header\r\n1\t14:05:09\t1.2\tM\246\270\tIR:500V\tPI\r\n' >"$dir/in.xls"

# Names that are no UTF-8, and a GBK name: each file gets exactly the name given.
mkdir "$dir/out"
b2=$(printf 'out\262') b3=$(printf 'out\263') gbk=$(printf '\326\320\316\304')
"$cli" report "$dir/in.xls" --csv "$dir/out/$b2.csv" --txt "$dir/out/$b3.txt" \
  --html "$dir/out/$gbk.htm" || fail "report to names of bytes"
"$cli" chart "$dir/in.xls" --svg "$dir/out/$b2.svg" --png "$dir/out/$gbk.png" ||
  fail "chart to names of bytes"
"$cli" convert "$dir/in.xls" "$dir/out/$gbk.xml" || fail "convert to a GBK name"
db="sqlite:$dir/tests.sqlite"
"$cli" store "$dir/in.xls" --asset M-1 --date 2025-01-01 --database "$db" >/dev/null ||
  fail "store"
"$cli" history M-1 --database "$db" --png "$dir/out/$b3.png" --pdf "$dir/out/$gbk.pdf" ||
  fail "history to names of bytes"
for name in "$b2.csv" "$b3.txt" "$gbk.htm" "$b2.svg" "$gbk.png" "$gbk.xml" "$b3.png" "$gbk.pdf"; do
  [ -s "$dir/out/$name" ] || fail "no file named $(printf '%s' "$name" | od -An -c)"
done
[ "$(ls "$dir/out" | wc -l)" -eq 8 ] || fail "other files: $(ls "$dir/out" | od -c)"

# The same-file check and the messages keep the bytes too.
out=$("$cli" report "$dir/in.xls" --csv "$dir/out/$b2.x" --txt "$dir/out/$b3.x" 2>&1) ||
  fail "two names that differ in a byte are two files: $out"
out=$("$cli" report "$dir/in.xls" --csv "$dir/$b2" --txt "$dir/$b2" 2>&1)
[ $? -eq 2 ] && [ "$out" = "kx3816-cli report: --csv and --txt both name $dir/$b2" ] ||
  fail "one name twice: $out"
out=$("$cli" report "$dir/in.xls" --csv "$dir/$gbk/r.csv" 2>&1)
[ $? -eq 1 ] && [ "$out" = "Cannot write $dir/$gbk/r.csv: No such file or directory" ] ||
  fail "message of a failed report: $out"
out=$("$cli" chart "$dir/in.xls" --svg "$dir/$b3/c.svg" 2>&1)
[ $? -eq 1 ] &&
  [ "$out" = "Could not write the chart to $dir/$b3/c.svg: No such file or directory" ] ||
  fail "message of a failed chart: $out"
out=$("$cli" history M-1 --database "$db" --svg "$dir/$gbk/h.svg" 2>&1)
[ $? -eq 1 ] && [ "$out" = "kx3816-cli history: Could not write the history's picture to \
$dir/$gbk/h.svg: No such file or directory" ] || fail "message of a failed history picture: $out"
out=$("$cli" convert "$dir/$b3.xml" "$dir/x.xls" 2>&1)
[ $? -eq 1 ] && [ "$out" = "Failed to Load File!
$dir/$b3.xml: No such file or directory" ] || fail "message of a failed load: $out"

# A data packet from a pipe and from a named pipe loads as from the file.
"$cli" convert "$dir/in.xls" "$dir/in.xml" || fail "to a packet"
"$cli" convert "$dir/in.xml" "$dir/from-file.txt" || fail "from the packet's file"
cat "$dir/in.xml" | "$cli" convert --in-form xml - "$dir/from-pipe.txt" || fail "from a pipe"
cmp "$dir/from-file.txt" "$dir/from-pipe.txt" || fail "a pipe reads otherwise"
mkfifo "$dir/fifo.xml"
cat "$dir/in.xml" >"$dir/fifo.xml" &
"$cli" convert "$dir/fifo.xml" "$dir/from-fifo.txt" || fail "from a named pipe"
wait
cmp "$dir/from-file.txt" "$dir/from-fifo.txt" || fail "a named pipe reads otherwise"

# Endless zeros or junk fail at their start (the time limit only stops a run that hangs).
out=$(timeout 20 "$cli" convert --in-form xml /dev/zero "$dir/z.txt" 2>&1)
[ $? -eq 1 ] && [ "$out" = "Failed to Load File!
/dev/zero: byte 0: not well-formed (invalid token)" ] || fail "zeros as a packet: $out"
out=$(yes junk | timeout 20 "$cli" convert --in-form xml - "$dir/z.txt" 2>&1)
[ $? -eq 1 ] && [ "$out" = "Failed to Load File!
standard input: byte 0: syntax error" ] || fail "junk as a packet: $out"
[ ! -e "$dir/z.txt" ] || fail "a failed load wrote its output"
echo PASS
