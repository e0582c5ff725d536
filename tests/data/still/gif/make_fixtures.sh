#!/bin/sh
# Writes the GIF decompressor's fixtures, each with ffmpeg's own decode of it as reference:
#   anim.gif       ffmpeg's encoder: 4 frames of testsrc2 at 40x30, later frames cut to what changed and
#                  unchanged pixels transparent (-gifflags +transdiff+offsetting; disposal 1)
#   odd.gif        ImageMagick: 3 frames of 13x9 (rows of an odd number of pixels)
#   interlace.gif  ImageMagick: one interlaced image 23x19 (rows in four passes)
#   prev.gif       ImageMagick: a kept background, then frames restored afterwards (-dispose Previous), one
#                  with transparent pixels, then a kept frame; every later frame has its own colour table
#   none.gif       ImageMagick: frames kept (-dispose None), one with transparent pixels
#   local.gif      ImageMagick: a frame with its own colour table between two with the file's colours
#   two.gif        ImageMagick: a 2-colour image
#   erase.gif      ImageMagick: a kept background, then frames restored to the background afterwards
#                  (-dispose Background), the last kept
#   code1.gif, fulltable.gif, noend.gif, cut.gif   make_lzw.py (LZW edge cases; see there)
#   place_*.gif, colours300.gif, delay0_*.gif, dispose2.gif, missing_pixels.gif, wide65535.gif, tall65535.gif
#                  make_screens.py (images placed outside, across and inside the screen; two images making one
#                  frame of 300 colours, without and with graphic control extensions of delay 0; three tiles
#                  of delay 0 with transparency; an image whose data ends early; 65535x1 and 1x65535)
#   NAME.argb      ffmpeg's decode of NAME.gif, every frame as composed by its decoder, ARGB (not made for
#                  place_outside.gif and place_anim.gif, whose images ffmpeg refuses to place off the screen)
#   NAME.rgba      ImageMagick's decode of the make_screens.py files: every image composed on the screen
#                  (convert -coalesce), RGBA; its policy keeps it from pictures wider or taller than 16384,
#                  and it refuses missing_pixels.gif as corrupt (ffmpeg fills the missing pixels with the
#                  background colour)
#   NAME.argb.md5  the MD5 of ffmpeg's ARGB decode of wide65535.gif and tall65535.gif
# Run from anywhere: sh tests/data/still/gif/make_fixtures.sh
set -e
cd "$(dirname "$0")"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=40x30:rate=5" -frames:v 4 \
    -gifflags +transdiff+offsetting anim.gif
convert \( -size 13x9 gradient:red-blue -colors 16 \) \( -size 13x9 gradient:blue-yellow -colors 16 \) \( -size 13x9 gradient:yellow-red -colors 16 \) -loop 0 odd.gif
convert -size 23x19 gradient:red-blue -colors 16 -interlace GIF interlace.gif
convert \( -size 32x24 gradient:yellow-green -colors 32 -set dispose None -repage 32x24+0+0 \) \
    \( -size 10x8 xc:none -fill red -draw "circle 5,4 5,1" -set dispose Previous -repage 32x24+5+4 \) \
    \( -size 8x6 xc:blue -set dispose Previous -repage 32x24+14+10 \) \
    \( -size 6x6 xc:white -set dispose None -repage 32x24+20+2 \) -loop 0 prev.gif
convert \( -size 24x16 gradient:yellow-green -colors 16 -set dispose None -repage 24x16+0+0 \) \
    \( -size 12x10 xc:none -fill magenta -draw "rectangle 2,2 9,7" -set dispose None -repage 24x16+3+2 \) \
    \( -size 6x5 xc:orange -set dispose None -repage 24x16+15+9 \) -loop 0 none.gif
convert \( -size 20x12 gradient:red-yellow -colors 8 \) \( -size 20x12 gradient:blue-cyan -colors 8 \) \
    \( -size 20x12 gradient:red-yellow -colors 8 -flip \) -loop 0 local.gif
convert -size 13x7 pattern:checkerboard -colors 2 two.gif
convert -delay 10 \( -size 24x16 gradient:yellow-green -colors 16 -set dispose None -repage 24x16+0+0 \) \
    \( -size 8x6 xc:red -set dispose Background -repage 24x16+3+2 \) \
    \( -size 6x5 xc:blue -set dispose Background -repage 24x16+14+8 \) \
    \( -size 5x5 xc:white -set dispose None -repage 24x16+2+9 \) -loop 0 erase.gif
python3 make_lzw.py
python3 make_screens.py
for n in place_outside place_edge place_inside place_anim colours300 delay0_two delay0_three place_inside_bg \
         delay0_mixed dispose2 erase; do
    convert "$n.gif" -coalesce rgba:"$n.rgba"
done
for n in wide65535 tall65535; do
    ffmpeg -hide_banner -loglevel error -i "$n.gif" -f rawvideo -pix_fmt argb - | md5sum | cut -d' ' -f1 > "$n.argb.md5"
done
for n in anim odd interlace prev none local two code1 fulltable noend place_edge place_inside colours300 \
         place_inside_bg missing_pixels delay0_mixed dispose2 erase; do
    ffmpeg -hide_banner -loglevel error -y -i "$n.gif" -fps_mode passthrough -f rawvideo -pix_fmt argb "$n.argb"
done
ffmpeg -version | head -1 > ffmpeg.version
convert -version | head -1 > imagemagick.version
