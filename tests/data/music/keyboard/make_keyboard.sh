#!/bin/sh
# The 37-key keyboard diagram (5 pixels in from the corner of a 220 x 56 white world, bounds
# (5, 5) - (45, 204)) as ImageMagick draws it from the layout: three octaves of seven 9-pixel white keys
# and a final C, 40 pixels high, edge lines at every ninth column, the top and bottom rows, black keys
# over rows 0-16 (C# 7-11, D# 16-20, F# 34-38, G# 43-47, A# 52-56 in each octave), the drop shadow
# along the row under the bounds and the column right of them (from 3 pixels in), and the middle C mark
# (low key 36: the third octave's C, 4 x 4 pixels 3 in from its left and 3 up from the bottom).
# Written as a plain PBM so the test reads it without an image library.
set -e
cd "$(dirname "$0")"
L=5; T=5; B=45; R=204
draw=""
rect() { draw="$draw rectangle $1,$2 $3,$4"; }   # x0,y0 x1,y1 inclusive
rect $L $T $((L+198)) $T                          # top line (3 octaves of 63, the final key's 10)
rect $L $((B-1)) $((L+198)) $((B-1))              # bottom line
for x in $(seq 0 9 198); do rect $((L+x)) $T $((L+x)) $((B-1)); done
for o in 0 1 2; do
  for k in "7 11" "16 20" "34 38" "43 47" "52 56"; do
    set -- $k
    rect $((L+63*o+$1)) $T $((L+63*o+$2)) $((T+16))
  done
done
rect $((L+3)) $B $R $B                            # shadow: under the bounds
rect $R $((T+3)) $R $B                            # and right of them
rect $((L+126+3)) $((B-7)) $((L+126+6)) $((B-4))  # middle C
convert -size 220x56 xc:white -fill black -stroke none -draw "$draw" -monochrome -compress none keyboard37.pbm
