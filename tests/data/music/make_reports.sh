#!/bin/sh
# The gigtools reports of each bank beside it (sf2dump, dlsdump), the outside truth of the bank tests.
set -e
cd "$(dirname "$0")"
for f in *.sf2; do sf2dump "$f" > "$f.sf2dump.txt"; done
for f in *.dls; do dlsdump "$f" > "$f.dlsdump.txt"; done
