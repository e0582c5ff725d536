#!/bin/sh
# Pictures dropped on the parameter dialog's image items, made by ImageMagick: a smooth two-way gradient
# of 152 x 82 as PNG and as a PICT file (512-byte header, then the picture), and ImageMagick's own
# -resize of it to 76 x 41 (the fitted size inside an 80 x 45 well less its 2-pixel margin) and to 80 x 43
# (fitted into the whole well, as a themed image well shows it) as raw RGB.
set -e
cd "$(dirname "$0")"
convert -size 152x82 gradient:'#ff2000'-'#1000ff' \
  \( -size 82x152 gradient:'#00c000'-'#000000' -rotate 90 \) -compose plus -composite \
  -depth 8 -type TrueColor -strip drop.png
convert drop.png -depth 8 -type TrueColor PICT:drop.pict
convert drop.png -resize '76x41!' -depth 8 rgb:drop_76x41.rgb
convert drop.png -resize '80x43!' -depth 8 rgb:drop_80x43.rgb
