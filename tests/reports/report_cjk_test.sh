#!/usr/bin/env bash
# Chinese texts in records (code page 936) come out of a report PDF as the same characters, their
# glyphs embedded: pdftotext reads them back, and the PDF names an embedded font for them. Needs
# a CJK font (the package recommends one); skipped with a message where none is installed.
set -u
cli=$1
fail() {
  echo "FAIL: $*"
  exit 1
}
if [ -z "$(fc-list :lang=zh 2>/dev/null)" ]; then
  echo "SKIPPED: no CJK font installed (fonts-noto-cjk or fonts-wqy-microhei)"
  exit 77
fi
command -v pdftotext >/dev/null && command -v pdffonts >/dev/null || {
  echo "SKIPPED: pdftotext and pdffonts (poppler-utils) are missing"
  exit 77
}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export LC_ALL=C.UTF-8
# Remarks and a function in GBK: 测试 ("test"), 绝缘电阻 ("insulation resistance"), 合格 ("pass").
printf 'Measurement No.\tTime\tValue\tUnit\tFunction\tRemark\r\n' >"$dir/in.xls"
printf '1\t14:05:09\t1.2\tM\246\270\tIR:500V\t\262\342\312\324\r\n' >>"$dir/in.xls"
printf '2\t14:05:10\t1.3\tM\246\270\t\276\370\324\265\265\347\327\350\t\272\317\270\361\r\n' >>"$dir/in.xls"
"$cli" report "$dir/in.xls" --pdf "$dir/r.pdf" 2>"$dir/err" || fail "report: $(cat "$dir/err")"
text=$(pdftotext -enc UTF-8 "$dir/r.pdf" -) || fail "pdftotext"
for word in 测试 绝缘电阻 合格 MΩ; do
  [[ $text == *"$word"* ]] || fail "the PDF does not give back '$word': $text"
done
# Every font the PDF uses is embedded: a reader without the font shows the same glyphs.
fonts=$(pdffonts "$dir/r.pdf" | tail -n +3)
[ -n "$fonts" ] || fail "no fonts in the PDF"
printf '%s\n' "$fonts" | awk '$(NF-4) != "yes" { bad = 1 } END { exit bad }' ||
  fail "a font is not embedded: $fonts"
echo PASS
