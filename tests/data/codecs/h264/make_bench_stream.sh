#!/bin/sh
# Writes the benchmark's stream to $1 (not committed; the CAVLC benchmark runs this when
# the file is missing): 60 frames of noisy 1080p testsrc2 at 25 frames a second, coded by
# the x264 tool with CAVLC at preset medium and about 8 Mb/s.
set -eu
out=$1
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v 60 \
    -vf "noise=alls=12:allf=t+u" -pix_fmt yuv420p -f yuv4mpegpipe - |
    x264 --quiet --demuxer y4m --threads 4 --preset medium --no-cabac --bitrate 8000 --vbv-maxrate 8000 --vbv-bufsize 4000 -o "$out.tmp" - 2>/dev/null
mv "$out.tmp" "$out"
