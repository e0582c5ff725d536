#!/bin/sh
# The MPEG-4 flatten benchmark's movie: 32 seconds of H.264 (640x360, 25 fps, constant 48 Mbit/s
# with filler data, so about 200 MB) and AAC, in a movie file with its movie atom at the end.
# Usage: make_flatten_bench_movie.sh OUT.mov  (needs Debian's ffmpeg with libx264; about 20 s).
set -eu
ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=640x360:rate=25:duration=32 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=32 \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 48M -minrate 48M -maxrate 48M -bufsize 4M \
    -x264-params nal-hrd=cbr -c:a aac -b:a 128k "$1"
