#!/usr/bin/env bash
# The desktop entry is valid, opens the file it is given, and claims the program's own record
# files and no other kind: the MIME types of the package's shared-mime-info file, which tells
# them by their contents (tab-separated text under the program's header line, the XML data
# packet with its fields). In a MIME database with those types, files of the program's forms are
# of them, other text, TSV and XML files are not, and the desktop offers the program for its
# types alone: not for every text, XML or spreadsheet file.
set -euo pipefail
entry=$1 mime=$2
desktop-file-validate "$entry"
fail() { echo "desktop entry: $*" >&2; exit 1; }
exec_line=$(grep '^Exec=' "$entry") || fail "no Exec line"
[ "$exec_line" = "Exec=kx3816 %f" ] || fail "Exec is '$exec_line', not 'Exec=kx3816 %f'"
mime_line=$(grep '^MimeType=' "$entry") || fail "no MimeType line"
claimed=$(tr ';' '\n' <<<"${mime_line#MimeType=}" | sed '/^$/d' | sort)
defined=$(grep -o '<mime-type type="[^"]*"' "$mime" | sed 's/.*type="//; s/"$//' | sort)
[ -n "$defined" ] || fail "$mime defines no type"
[ "$claimed" = "$defined" ] ||
  fail "claims '${mime_line#MimeType=}' where its own types are: $(echo $defined)"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/share/mime/packages" "$tmp/share/applications" "$tmp/home" "$tmp/files"
export XDG_DATA_HOME=$tmp/home XDG_DATA_DIRS=$tmp/share:/usr/share XDG_CONFIG_HOME=$tmp/home \
  XDG_CONFIG_DIRS=$tmp/home
cp "$mime" "$tmp/share/mime/packages/kx3816.xml"
update-mime-database "$tmp/share/mime" >/dev/null 2>"$tmp/errors" && [ ! -s "$tmp/errors" ] ||
  fail "update-mime-database: $(cat "$tmp/errors")"
cp "$entry" "$tmp/share/applications/"
update-desktop-database "$tmp/share/applications"
type_of() { gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'; }

# Named without an extension, so that the contents tell.
cd "$tmp/files"
head='<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>'
fields='<FIELD attrname="No" fieldtype="i4"/><FIELD attrname="Time" fieldtype="time"/><FIELD attrname="Value" fieldtype="string" WIDTH="20"/><FIELD attrname="Unit" fieldtype="string" WIDTH="20"/><FIELD attrname="V_Range" fieldtype="string" WIDTH="20"/><FIELD attrname="I_Range" fieldtype="string" WIDTH="20"/>'
printf 'Measurement No.\tTime\tValue\tUnit\tFunction\tRemark\r\n1\t10:00:00\t1.5\tV\tDCV  600V\tNULL\r\n' >records
printf 'Value\tTime\tRemark\tMeasurement No.\tUnit\tFunction\r\n' >reordered-records
printf '%s%s</FIELDS><PARAMS/></METADATA><ROWDATA></ROWDATA></DATAPACKET>' "$head" "$fields" >packet
printf 'No\tTime\tValue\r\n1\t10:00:00\t1.5\r\n' >other-tsv
printf 'Measurement No. 4 of the day\r\n' >notes
printf '<?xml version="1.0"?><DATAPACKET Version="2.0"><METADATA><FIELDS><FIELD attrname="Name" fieldtype="string"/></FIELDS></METADATA><ROWDATA/></DATAPACKET>' >other-packet
printf '<?xml version="1.0"?><config><item/></config>' >other-xml
for pair in records:text/x-kx3816-records reordered-records:text/x-kx3816-records \
  packet:application/x-kx3816-records+xml other-tsv:text/plain notes:text/plain \
  other-packet:application/xml other-xml:application/xml; do
  got=$(type_of "${pair%%:*}")
  [ "$got" = "${pair#*:}" ] || fail "${pair%%:*} is '$got', not ${pair#*:}"
done

# Offered for its own types; not for plain text, XML, TSV or a spreadsheet. (GIO lists only the
# entries whose program it finds on the PATH: a stand-in, never run.)
mkdir "$tmp/bin"
printf '#!/bin/sh\nexit 1\n' >"$tmp/bin/kx3816"
chmod +x "$tmp/bin/kx3816"
export PATH=$tmp/bin:$PATH
for type in $defined; do
  [[ $(gio mime "$type") == *kx3816.desktop* ]] || fail "not offered for $type"
done
for type in text/plain application/xml text/xml text/tab-separated-values \
  application/vnd.ms-excel; do
  [[ $(gio mime "$type") != *kx3816.desktop* ]] || fail "offered for every $type file"
done
echo "desktop entry ok"
