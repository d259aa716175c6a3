#!/usr/bin/env bash
# What `cmake --install` puts in place for the desktop and the shell, as a package would ship
# it: the programs, the desktop entry with its icon and AppStream metainfo (valid as a tree),
# the manual pages and the bash completion where bash-completion looks.
set -euo pipefail
build=$1
completionsdir=$(pkg-config --variable=completionsdir bash-completion 2>/dev/null) ||
  completionsdir=/usr/share/bash-completion/completions
fail() {
  echo "FAIL: $*"
  exit 1
}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr
for f in bin/kx3816 bin/kx3816-cli lib/kx3816/mirel.hlp share/applications/kx3816.desktop \
  share/icons/hicolor/scalable/apps/kx3816.svg share/icons/hicolor/48x48/apps/kx3816.png \
  share/metainfo/org.kx3816.kx3816.metainfo.xml \
  share/man/man1/kx3816.1.gz share/man/man1/kx3816-cli.1.gz share/doc/kx3816/copyright \
  share/doc/kx3816/changelog.gz; do
  [ -e "$usr/$f" ] || fail "$f is not installed"
done
[ -f "$root$completionsdir/kx3816-cli" ] || fail "the completion is not in $completionsdir"
# Every icon size installed is one the hicolor theme has a folder for.
while IFS= read -r icon; do
  size=${icon#"$usr"/share/icons/hicolor/}
  size=${size%%/*}
  grep -q "^\[$size/apps\]" /usr/share/icons/hicolor/index.theme || fail "no hicolor size $size"
done < <(find "$usr/share/icons" -name 'kx3816.*')
# The metainfo with its desktop entry and icon, as a software centre reads the tree.
appstreamcli validate-tree --no-net --pedantic "$usr" || fail "appstreamcli validate-tree"
man -l "$usr/share/man/man1/kx3816-cli.1.gz" | grep -q 'kx3816-cli - ' || fail "man page"
echo PASS
