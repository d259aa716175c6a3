#!/usr/bin/env bash
# One version everywhere, CMake's project version: both programs' --version, the manual pages'
# footers, the AppStream metainfo's newest release and the Debian changelog's newest entry.
set -u
version=$1 kx=$2 cli=$3 packaging=$4
fail() {
  echo "FAIL: $*"
  exit 1
}
out=$(env -i PATH=/usr/bin:/bin "$kx" --version) || fail "kx3816 --version: status $?"
[ "$out" = "kx3816 $version" ] || fail "kx3816 --version printed '$out', not 'kx3816 $version'"
out=$(env -i PATH=/usr/bin:/bin "$cli" --version) || fail "kx3816-cli --version: status $?"
[ "$out" = "kx3816-cli $version" ] ||
  fail "kx3816-cli --version printed '$out', not 'kx3816-cli $version'"
for page in "$packaging"/man/*.1; do
  footer=$(head -n 1 "$page")
  [[ $footer == *" \"kx3816 $version\" "* ]] || fail "$page: '$footer' names another version"
done
release=$(grep -o -m 1 '<release version="[^"]*"' "$packaging/org.kx3816.kx3816.metainfo.xml")
[ "$release" = "<release version=\"$version\"" ] || fail "metainfo's newest release: $release"
entry=$(head -n 1 "$packaging/debian/changelog")
[[ $entry == "kx3816 ($version) "* ]] || fail "changelog's newest entry: $entry"
echo PASS
