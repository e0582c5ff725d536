#!/bin/sh
# The badge over a movie: a 96 x 64 uncompressed movie of ffmpeg's test pattern (one frame), its
# frame as ffmpeg decodes it, and the badge (controller/resources/badge.png, its mask as alpha)
# composed over it by ImageMagick 6 pixels in from the movie's lower-left corner. Run from anywhere:
# ./make_badge_over_movie.sh (needs Debian's ffmpeg and ImageMagick).
set -eu
cd "$(dirname "$0")"
ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version
ffmpeg -v error -y -nostdin -f lavfi -i testsrc=size=96x64:rate=1:duration=1 -map_metadata -1 \
    -fflags +bitexact -flags:v +bitexact -c:v rawvideo -pix_fmt rgb24 movie.mov
frame=$(mktemp --suffix=.png)
ffmpeg -v error -y -nostdin -i movie.mov -frames:v 1 -pix_fmt rgb24 "$frame"
convert "$frame" ../../../../controller/resources/badge.png -geometry +6+26 -compose Over -composite \
    -alpha off -define png:exclude-chunks=date,time PNG24:badge_over_movie.png
rm -f "$frame"
