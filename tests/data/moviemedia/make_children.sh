#!/bin/sh
# Child movies for the movie media handler's tests, made by ffmpeg: testsrc2 pictures with a sine
# tone, 2 s and 10 s long, small and coarse so the files stay small; the 10 s one in a subfolder.
# ffprobe's duration of each is kept beside it.
set -eu
cd "$(dirname "$0")"
make() {
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=64x48:rate=5" -f lavfi -i "sine=frequency=440:sample_rate=8000" \
        -t "$2" -c:v mjpeg -q:v 31 -c:a pcm_u8 -ac 1 -f mov "$1.mov"
    ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1 "$1.mov" > "$1.txt"
}
make child2s 2
mkdir -p sub
make sub/child10s 10
