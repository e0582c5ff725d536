#!/bin/sh
# Mask pictures for the ripple, made by ImageMagick, 70 x 44 (a width that is not a multiple of 16):
# black shapes on white (a disc, a bar, a thin line and a triangle) and ImageMagick's checkerboard
# pattern (15-pixel squares) made black and white, written as PICT. ripple_mask_NAME.pic is the picture
# without the file's 512-byte header (the form an effect description carries) and ripple_mask_NAME.gray
# ImageMagick's own level of each pixel (0: set in the mask).
set -e
cd "$(dirname "$0")"
convert -size 70x44 xc:white -fill black -draw "circle 18,20 18,6" -draw "rectangle 40,3 47,40" \
  -draw "line 50,42 69,30" -draw "polygon 52,2 68,2 60,16" -threshold 50% -type TrueColor \
  PICT:ripple_mask_shapes.pict
convert -size 70x44 pattern:checkerboard -threshold 50% -type TrueColor PICT:ripple_mask_checks.pict
for name in shapes checks; do
  tail -c +513 "ripple_mask_$name.pict" > "ripple_mask_$name.pic"
  convert "ripple_mask_$name.pict" -depth 8 "gray:ripple_mask_$name.gray"
  rm "ripple_mask_$name.pict"
done
