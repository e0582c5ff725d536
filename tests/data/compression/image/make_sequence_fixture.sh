#!/bin/sh
# Writes frozen.mov: ffmpeg's testsrc2 at 64x48, 10 frames a second, its fifth frame held for four
# more frames (a frozen stretch made with tpad), 14 frames in all, each a PNG image in a movie.
#   frozen.framemd5  ffmpeg's framemd5 lines of its frames decoded to ARGB
# Run from anywhere: sh tests/data/compression/image/make_sequence_fixture.sh
set -e
cd "$(dirname "$0")"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=10:duration=1 \
    -filter_complex "[0]split[x][y];[x]trim=end_frame=5,tpad=stop_mode=clone:stop=4[a];[y]trim=start_frame=5,setpts=PTS-STARTPTS[b];[a][b]concat=n=2:v=1" \
    -c:v png -pix_fmt rgb24 -fflags +bitexact -map_metadata -1 frozen.mov
ffmpeg -hide_banner -loglevel error -nostdin -i frozen.mov -pix_fmt argb -f framemd5 - | grep -v '^#' > frozen.framemd5
ffmpeg -version | head -1 > ffmpeg.version
