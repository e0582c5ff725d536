#!/bin/sh
# A 'raw ' ARGB child for the movie-in-movie play tests, made by ffmpeg (testsrc2, 32 x 24, 5 fps, 8 s),
# and ffmpeg's frame checksums (framemd5 in ARGB) of it whole, of its 2 s to 7 s ('clpb' 2 s, 'clpd'
# 5 s) and of it slowed to twice its length (setpts=2*PTS), which the tests compare with the frames
# `vistrel play --framemd5` draws of a parent holding it.
set -eu
cd "$(dirname "$0")"
FF="ffmpeg -nostdin -hide_banner -loglevel error -y"
$FF -f lavfi -i testsrc2=size=32x24:rate=5 -t 8 -c:v rawvideo -pix_fmt argb rawchild.mov
sums() { grep -v '^#' | cut -d, -f3,6 | tr -d ' '; }
ffmpeg -nostdin -hide_banner -loglevel error -i rawchild.mov -f framemd5 -pix_fmt argb - | sums > rawchild.framemd5
ffmpeg -nostdin -hide_banner -loglevel error -ss 2 -t 5 -i rawchild.mov -f framemd5 -pix_fmt argb - | sums \
    > rawchild_clip.framemd5
ffmpeg -nostdin -hide_banner -loglevel error -i rawchild.mov -vf setpts=2*PTS -f framemd5 -pix_fmt argb - | sums \
    > rawchild_slow.framemd5
ffmpeg -version | head -1 > ffmpeg.version
