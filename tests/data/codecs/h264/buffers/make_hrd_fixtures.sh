#!/bin/sh
# The HRD conformance tests' streams: the same 24 pictures of noisy 96x64 testsrc2 at 25
# frames a second, coded by the x264 tool close to lossless under a VBV of 192 kbit/s with a
# 500 kbit buffer (the limits of level 1.1), once declaring level 1.1 and once level 1.0.
# Run from anywhere: ./make_hrd_fixtures.sh (needs Debian's ffmpeg and x264).
set -eu
cd "$(dirname "$0")"
for level in 1.1 1.0; do
    name=hrd_vbv192_level$(echo "$level" | tr -d .)
    ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=96x64:rate=25" -frames:v 24 \
        -vf "noise=alls=24:allf=t+u" -pix_fmt yuv420p -f yuv4mpegpipe - |
        x264 --quiet --demuxer y4m --threads 1 --crf 2 --level "$level" --vbv-maxrate 192 \
            --vbv-bufsize 500 --keyint 12 -o "$name.264" - 2>/dev/null
done
