#!/bin/sh
# The 1080p streams of the deblocking benchmark, with the loop filter (x264's default): moving noisy
# testsrc2 through the x264 tool, I, P and B pictures, CABAC and CAVLC, one slice and eight
# slices a picture, and a Baseline one (CAVLC, no B pictures).
#   make_deblock_bench_streams.sh DIR   writes DIR/{cabac,cavlc,cabac_slices8,cavlc_slices8,baseline}.264
set -eu
dir=$1
mkdir -p "$dir"
e() {
    name=$1
    shift
    ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v 40 \
        -vf "noise=alls=10:allf=t+u" -pix_fmt yuv420p -f yuv4mpegpipe - |
        x264 --quiet --demuxer y4m --threads 4 --preset fast --crf 23 --bframes 2 --ref 3 \
            --keyint 20 "$@" -o "$dir/$name.264.tmp" - 2>/dev/null
    mv "$dir/$name.264.tmp" "$dir/$name.264"
}
e cabac
e cavlc --no-cabac
e cabac_slices8 --slices 8
e cavlc_slices8 --no-cabac --slices 8
e baseline --profile baseline
