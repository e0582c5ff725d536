#!/bin/sh
# Writes draw_*.png: hb-view's drawing of one line of a device-font field, the face, size and colour
# the field draws with (hb-view renders with FreeType through cairo: grey anti-aliasing, no hinting,
# glyphs on whole pixels), with the host's ascent and descent as the line's extents (--font-extents),
# so the baseline lies where the field puts it. Each drawing is the field's line box: its width the
# line's advance, its height ascent + descent.
# Run from anywhere: sh tests/data/flash/text/make_draw_refs.sh (needs libharfbuzz-bin, fonts-dejavu-core).
set -e
out=$(dirname "$0")
dejavu=/usr/share/fonts/truetype/dejavu
line() {  # font size ascent descent colour text file
  hb-view --font-size="$2" --margin=0 --font-extents="$3,$4,0" --foreground="$5" --background=FFFFFF \
    --output-format=png -o "$7" "$1" "$6"
}
line "$dejavu/DejaVuSans.ttf" 12 12 3 000000 "Hamburg quixotic 0123" "$out/draw_sans12.png"
line "$dejavu/DejaVuSerif.ttf" 18 17 5 1F4E9A "Quixotic facade well" "$out/draw_serif18.png"
line "$dejavu/DejaVuSans.ttf" 24 23 6 A02010 "Edit text, AV" "$out/draw_sans24.png"
