#!/usr/bin/env bash
# What `cmake --install` puts in place for the desktop and the shell, as a package would ship
# it: the programs, the desktop entry with its icon, its MIME types and AppStream metainfo (valid
# as a tree), the manual pages and the bash completion where bash-completion looks. The record
# files the installed kx3816-cli writes are of the MIME types the desktop entry claims.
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
  share/metainfo/org.kx3816.kx3816.metainfo.xml share/mime/packages/kx3816.xml \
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
# The program's own files, a text file and a data packet as kx3816-cli writes them (named without
# an extension, so that their contents tell), of the MIME types the installed database defines
# and the desktop entry claims.
export XDG_DATA_HOME=$root/home XDG_DATA_DIRS=$usr/share:/usr/share XDG_CONFIG_HOME=$root/home
update-mime-database "$usr/share/mime" || fail "update-mime-database"
files=$root/files
mkdir -p "$files"
# (The first line of a text file is skipped unread: any header serves.)
printf 'header\r\n1\t10:00:00\t1.5\tV\tDCV  600V\tNULL\r\n' >"$files/in"
"$usr/bin/kx3816-cli" convert --in-form txt "$files/in" "$files/packet.xml" || fail "convert to XML"
"$usr/bin/kx3816-cli" convert "$files/packet.xml" "$files/records.xls" || fail "convert to text"
mv "$files/packet.xml" "$files/packet"
mv "$files/records.xls" "$files/records"
claimed=$(sed -n 's/^MimeType=//p' "$usr/share/applications/kx3816.desktop")
for f in packet records; do
  type=$(gio info -a standard::content-type "$files/$f" | sed -n 's/^ *standard::content-type: //p')
  [[ ";$claimed" == *";$type;"* ]] || fail "a $f file kx3816-cli writes is '$type', not one of '$claimed'"
done
echo PASS
