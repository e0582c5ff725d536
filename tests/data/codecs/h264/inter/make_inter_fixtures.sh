#!/bin/sh
# Makes the P and B H.264 fixtures of the inter reconstruction tests: the deblocking filter
# off (disable_deblocking_filter_idc 1), so a decoder's frames before any loop filter are
# ffmpeg's frames. Each is a raw Annex B stream of a few noisy, moving testsrc2 frames
# encoded by the x264 tool; their frames' MD5s come from ffmpeg through
# scripts/regen_refs.sh codecs/h264 (tests/ref/codecs/h264/cases.txt).
# Run from anywhere: ./make_inter_fixtures.sh (needs Debian's ffmpeg and x264).
set -eu
cd "$(dirname "$0")"

ffmpeg -version | head -1 | sed 's/ Copyright.*//' > tools.version
x264 --version 2>/dev/null | head -1 >> tools.version

# c NAME FILTER FRAMES X264-OPTIONS...: a CABAC stream of 96x64 frames (the filter after the
# noise: a fade gives weighted prediction something to weigh); x: the same with CAVLC.
c() {
    name=$1 filter=$2 frames=$3
    shift 3
    ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=96x64:rate=25" -frames:v "$frames" \
        -vf "noise=alls=16:allf=t+u,$filter" -pix_fmt yuv420p -f yuv4mpegpipe - |
        x264 --quiet --demuxer y4m --threads 1 --no-deblock --subme 9 --partitions all --ref 3 "$@" \
            -o "$name.264" - 2>/dev/null
}
x() {
    c "$@" --no-cabac
}

# P pictures only, every partition down to 4x4, three references.
x p_cavlc null 8 --bframes 0 --no-8x8dct
# B pyramids with spatial direct, the 8x8 transform, weighted bi-prediction.
c b_spatial_cabac null 10 --bframes 3 --b-pyramid normal --direct spatial --weightb --8x8dct
# Temporal direct through CAVLC with the 4x4 transform only.
x b_temporal_cavlc null 10 --bframes 2 --direct temporal --weightb --no-8x8dct
# Explicit weighted P over a fade (references duplicated by list modification).
c weighted_p_cabac "fade=in:0:8" 8 --bframes 0 --weightp 2
# MBAFF: frame and field macroblock pairs, P and B.
c mbaff_cabac null 8 --tff --bframes 2 --direct spatial
x mbaff_temporal_cavlc null 8 --tff --bframes 2 --direct temporal
