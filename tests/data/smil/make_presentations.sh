#!/bin/sh
# Checks the hand-written presentations with xmllint and writes their UTF-16 copies (little-endian,
# with a byte-order mark) under presentations/utf16/. The .dump beside each presentation is its
# records as `vistrel smil` prints them, checked by hand against the text.
#   tests/data/smil/make_presentations.sh
set -e
cd "$(dirname "$0")/presentations"
mkdir -p utf16
for f in *.smil; do
    xmllint --noout "$f"
    { printf '\377\376'; iconv -f UTF-8 -t UTF-16LE "$f"; } > "utf16/$f"
done
