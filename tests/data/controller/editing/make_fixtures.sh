#!/bin/sh
# The movie the controller's edit tests cut, copy and paste: 60 frames of ffmpeg's test pattern,
# 32 x 24, 10 a second, uncompressed ('raw ', 24 bits), and ffmpeg's frame hashes of it and of the
# pieces the edits make, cut out of it by ffmpeg's own stream copies: frames 0-9 (-t 1), 10-19
# (-ss 1 -t 1) and 20-59 (-ss 2). Hash files hold one hash a frame, in order. Run from anywhere:
# ./make_fixtures.sh (needs Debian's ffmpeg).
set -eu
cd "$(dirname "$0")"
FF="ffmpeg -v error -y -nostdin"
ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version
$FF -f lavfi -i testsrc=size=32x24:rate=10:duration=6 -map_metadata -1 -fflags +bitexact -flags:v +bitexact \
    -c:v rawvideo -pix_fmt rgb24 raw60.mov
hashes() { # movie -> one frame hash a line
    ffmpeg -v error -nostdin -i "$1" -map 0:v:0 -fps_mode passthrough -pix_fmt rgb24 -f framemd5 - |
        awk -F', *' '!/^#/ { print $6 }'
}
hashes raw60.mov > raw60.md5
piece=$(mktemp --suffix=.mov)
$FF -i raw60.mov -t 1 -c copy "$piece" && hashes "$piece" > head_0_9.md5
$FF -ss 1 -i raw60.mov -t 1 -c copy "$piece" && hashes "$piece" > cut_10_19.md5
$FF -ss 2 -i raw60.mov -c copy "$piece" && hashes "$piece" > tail_20_59.md5
rm -f "$piece"
