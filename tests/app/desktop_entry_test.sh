#!/usr/bin/env bash
# The desktop entry is valid and declares the program for its record files: tab-separated text
# (.xls, .txt) and the XML data packet (.xml), with the file's path as its argument.
set -euo pipefail
entry=$1
desktop-file-validate "$entry"
fail() { echo "desktop entry: $*" >&2; exit 1; }
exec_line=$(grep '^Exec=' "$entry") || fail "no Exec line"
[ "$exec_line" = "Exec=kx3816 %f" ] || fail "Exec is '$exec_line', not 'Exec=kx3816 %f'"
mime=$(grep '^MimeType=' "$entry") || fail "no MimeType line"
for type in application/vnd.ms-excel text/plain application/xml; do
  [[ ";${mime#MimeType=}" == *";$type;"* ]] || fail "$type missing from '$mime'"
done
# The extensions of the record files map to those types on this system.
if [ -r /usr/share/mime/globs2 ]; then
  for pair in xls:application/vnd.ms-excel txt:text/plain xml:application/xml; do
    grep -q ":${pair#*:}:\*\.${pair%%:*}$" /usr/share/mime/globs2 ||
      fail "*.${pair%%:*} is not ${pair#*:} in shared-mime-info"
  done
fi
echo "desktop entry ok"
