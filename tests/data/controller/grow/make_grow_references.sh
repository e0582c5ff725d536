#!/bin/sh
# The grow outline as it should look, composed by ImageMagick: the pixels the outline inverts (black)
# in the screen from global (96, 96), 408 x 224, for the outline of global rectangle 100-500 across
# and 100-300 down with a 16-pixel bar below it (frame 100-500 by 100-316): the frame p pixels wide
# and the line between movie and bar (p high, at 300, inside the frame's sides), each pixel once,
# through the 50% grey pattern (pixel (0, 0) of the screen in it; the crop keeps its phase).
#   outline_pen3.png   the outline at the movie's natural size: p = 3
#   outline_pen1.png   any other size: p = 1
set -e
cd "$(dirname "$0")"
for p in 3 1; do
    convert -size 408x224 xc:white +antialias -fill black -draw "rectangle 4,4 403,219" \
        -fill white -draw "rectangle $((4 + p)),$((4 + p)) $((403 - p)),$((219 - p))" \
        -fill black -draw "rectangle $((4 + p)),204 $((403 - p)),$((203 + p))" \
        \( -size 408x224 pattern:gray50 \) -compose Lighten -composite PNG24:outline_pen$p.png
done
convert -version | head -1 > imagemagick.version
