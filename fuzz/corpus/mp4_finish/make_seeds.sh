#!/bin/sh
# The seeds of mp4_finish_fuzz: a brand byte, then the first 512 bytes of each MPEG-4 test file
# (their top-level atom headers), and a placeholder head of each brand's size.
set -eu
cd "$(dirname "$0")"
T=../../../tests/data/mpeg4/translate
i=0
for f in $T/av.mov $T/av.mp4 $T/av.3gp $T/text.mp4 ../../../tests/data/export/sources/av2s.mov; do
    { printf "\\00$i"; head -c 512 "$f"; } > "head_$(basename "$f" | tr . _)"
    i=$(( (i + 1) % 6 ))
done
# 'M4A ' (row 5): a 28-byte placeholder 'ftyp', a 'wide', an open 'mdat', a 'skip'.
printf '\005\000\000\000\034ftypvy  \000\000\000\000vy  \000\000\000\000\000\000\000\000\000\000\000\010wide\000\000\000\020mdat12345678\000\000\000\010skip' > placeholder_m4a
