#!/bin/sh
# Matte pictures for the matte effect, made by ImageMagick: a radial grey gradient at an even and an odd
# size, written as PICT; matte_WxH.pic is the picture without the file's 512-byte header (the form an
# effect description carries) and matte_WxH.gray ImageMagick's own grey level of each pixel.
set -e
cd "$(dirname "$0")"
for size in 160x120 161x121; do
  convert -size "$size" radial-gradient:white-black -depth 8 -type TrueColor "PICT:matte_$size.pict"
  tail -c +513 "matte_$size.pict" > "matte_$size.pic"
  convert "matte_$size.pict" -depth 8 "gray:matte_$size.gray"
  rm "matte_$size.pict"
done
