#!/usr/bin/env bash
# The Debian package as cpack builds it from this build: lintian finds no error in it, its
# programs are stripped with their symbols in a -dbgsym package beside it, it depends on each
# package once (the SVG plugins' among them) and recommends a font for Chinese texts, its
# version is its changelog's, and it brings the record files' MIME types. Skipped with a message
# where lintian or cpack is missing.
set -u
build=$1
fail() {
  echo "FAIL: $*"
  exit 1
}
for tool in lintian cpack dpkg-deb; do
  command -v "$tool" >/dev/null || {
    echo "SKIPPED: $tool is not installed"
    exit 77
  }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  fail "cpack: $(tail -n 20 "$out/cpack.log")"
deb=$(ls "$out"/kx3816_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no package: $(ls "$out")"
ls "$out"/kx3816-dbgsym_*.ddeb >/dev/null 2>&1 || fail "no -dbgsym package beside $deb"

depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//' | sort)
[ -z "$(uniq -d <<<"$names")" ] || fail "Depends names $(uniq -d <<<"$names" | xargs) twice: '$depends'"
for package in libqt6svg6 qt6-qpa-plugins fonts-liberation; do
  grep -qx "$package" <<<"$names" || fail "Depends lacks $package: '$depends'"
done
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/kx3816/changelog.gz | gunzip |
  head -n 1 | grep -q "^kx3816 ($version) " || fail "version $version is not the changelog's"
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ $recommends == *"fonts-noto-cjk | fonts-wqy-microhei"* ]] ||
  fail "no CJK font recommended: '$recommends'"
contents=$(dpkg-deb -c "$deb")
for f in usr/share/man/man1/kx3816.1.gz usr/share/man/man1/kx3816-cli.1.gz \
  usr/share/doc/kx3816/copyright usr/share/doc/kx3816/changelog.gz \
  usr/share/mime/packages/kx3816.xml; do
  [[ $contents == *"./$f"* ]] || fail "$f is not in the package"
done

lintian --fail-on error --tag-display-limit 0 --profile debian "$deb" >"$out/lintian.txt" 2>&1
status=$?
cat "$out/lintian.txt"
[ $status -eq 0 ] || fail "lintian found errors (status $status)"
! grep -q '^E: ' "$out/lintian.txt" || fail "lintian errors"
echo "PASS ($(grep -c '^W: ' "$out/lintian.txt") warnings)"
