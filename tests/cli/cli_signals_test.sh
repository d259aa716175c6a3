#!/usr/bin/env bash
# SIGINT, SIGTERM and SIGHUP while kx3816-cli writes: status 128 + the signal, no temporary file
# left, the file being replaced as it was; a report's outputs are all new or all old, never
# one of each, wherever the signal falls.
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
export XDG_STATE_HOME="$dir/state"
# A command started in the background of a script has SIGINT ignored, and so keeps it ignored, as
# under nohup; here it gets the signals' default disposition, as from a terminal.
defaults=(env --default-signal=INT,TERM,HUP)

# A text record file large enough that its saves take a while.
big() {
  awk -v n="$1" 'BEGIN {
    printf "Measurement No.\tTime\tValue\tUnit\tFunction\tRemark\r\n"
    for (i = 1; i <= n; i++)
      printf "%d\t%02d:%02d:%02d\t%d.%03d\tM\246\270\tIR:500V 20G\246\270\tContinuous\r\n",
        i, (i / 3600) % 24, (i / 60) % 60, i % 60, i % 1000, i % 997
  }' >"$2"
}
big 2000000 in.xls

# The hidden temporary files in the output folder.
temporaries() { find out -name '.*' -type f | wc -l; }

# Each row: the signal, its status, the command's arguments (OUT names the output).
while read -r sig status args; do
  rm -rf out && mkdir out && printf 'old' >out/keep.old
  for f in a.txt b.xml r.pdf r.csv; do printf 'old' >"out/$f"; done
  # shellcheck disable=SC2086
  "${defaults[@]}" "$cli" $args 2>err &
  pid=$!
  # The signal goes once the command writes aside.
  for _ in $(seq 1 3000); do
    [ "$(temporaries)" -gt 0 ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  [ "$(temporaries)" -gt 0 ] || fail "$args: no temporary file was seen before the end ($(cat err))"
  kill -s "$sig" "$pid"
  wait "$pid"
  got=$?
  [ "$got" -eq "$status" ] || fail "$args, SIG$sig: status $got, not $status ($(cat err))"
  [ "$(temporaries)" -eq 0 ] || fail "$args, SIG$sig: temporary files left: $(ls -A out)"
  for f in a.txt b.xml r.pdf r.csv; do
    [ "$(cat "out/$f")" = old ] || fail "$args, SIG$sig: out/$f changed"
  done
done <<'ROWS'
INT 130 convert in.xls out/a.txt
TERM 143 convert in.xls out/b.xml
HUP 129 convert in.xls out/a.txt
TERM 143 report in.xls --csv out/r.csv --txt out/a.txt
HUP 129 report in.xls --pdf out/r.pdf
INT 130 chart in.xls --png out/c.png --pdf out/r.pdf
ROWS

# A signal anywhere in a report's run with two outputs: either both new (the signal came while
# they were put in place, status 0) or both old (status 130). How long the run takes is measured
# first; the signals fall over all of it.
big 300000 mid.xls
start=$(date +%s%N)
"$cli" report mid.xls --csv full.csv --txt full.txt || fail "the uninterrupted report"
took_ms=$((($(date +%s%N) - start) / 1000000))
new=0 old=0
for i in $(seq 1 24); do
  rm -rf out && mkdir out && printf 'old' >out/r.csv && printf 'old' >out/r.txt
  "${defaults[@]}" "$cli" report mid.xls --csv out/r.csv --txt out/r.txt 2>err &
  pid=$!
  sleep "$(awk -v t="$took_ms" -v i="$i" 'BEGIN { printf "%.3f", t * i / 24 / 1000 }')"
  kill -s INT "$pid" 2>/dev/null
  wait "$pid"
  got=$?
  csv=$(head -c 3 out/r.csv) txt=$(head -c 3 out/r.txt)
  [ "$(temporaries)" -eq 0 ] || fail "signal $i: temporary files left: $(ls -A out)"
  if [ "$got" -eq 0 ]; then
    cmp -s out/r.csv full.csv && cmp -s out/r.txt full.txt ||
      fail "signal $i: status 0 but the outputs are not both new"
    new=$((new + 1))
  elif [ "$got" -eq 130 ]; then
    [ "$csv" = old ] && [ "$txt" = old ] ||
      fail "signal $i: status 130 with an output new (csv '$csv', txt '$txt')"
    old=$((old + 1))
  else
    fail "signal $i: status $got ($(cat err))"
  fi
done
[ "$old" -gt 0 ] || fail "no signal came before the end ($took_ms ms)"
echo "PASS ($old stopped, $new finished, run of $took_ms ms)"
