#!/bin/sh
# sf2dump's report of each bank beside it (gigtools), the outside truth of the bank tests.
set -e
cd "$(dirname "$0")"
for f in *.sf2; do sf2dump "$f" > "$f.sf2dump.txt"; done
