#!/bin/sh
# Makes the H.264 fixtures of the deblocking tests: streams WITH the loop filter, so that a
# decoder's frames are ffmpeg's frames only when its filter is the standard's (their MD5s:
# scripts/regen_refs.sh codecs/h264_deblock). Each is a raw Annex B stream of a few noisy,
# moving testsrc2 frames encoded by the x264 tool with its default filter unless named:
#   p_cavlc, b_cabac, b_temporal_cavlc  P and B pictures, every partition, 4x4 and 8x8
#                                       transforms, spatial and temporal direct;
#   weighted_p_cabac                    explicit weighted P over a fade;
#   mbaff_cabac, mbaff_cavlc, mbaff_intra_cabac
#                                       frame and field macroblock pairs side by side;
#   slices8_cabac, slices8_cavlc        eight slices a picture, 176x144;
#   gray_cabac, crop_50x30_cabac
#                                       monochrome, an odd size;
#   offsets_m3_2, offsets_2_m1          slice_alpha_c0_offset_div2 and slice_beta_offset_div2
#                                       of -3, 2 and 2, -1 (x264's --deblock);
#   cqp_p4_cabac, cqp_m4_cabac          chroma_qp_index_offset 4 and -4 (High profile: the
#                                       second offset beside it);
#   paff, longterm                      field pictures and long-term references (the picture
#                                       buffer fixtures' scripts in ../buffers, filter on);
#   idc2_cavlc                          four slices a picture whose slice headers are written
#                                       again with disable_deblocking_filter_idc 2 (no Debian
#                                       encoder writes it; set_deblock.py);
#   static_skip_cavlc                   a still noisy picture under a moving box: P pictures
#                                       whose skipped zero-motion runs reach from beside
#                                       the box across the whole next macroblock row;
#   intra_nodeblock_cavlc, intra_deblock0_cavlc
#                                       an intra-only stream without the loop filter, and the
#                                       same stream with its slice headers written again to
#                                       filter with offsets 0 (the display filter's truth);
#   rows_cabac, rows_cavlc              one slice a picture of 20 x 12 macroblocks, High
#                                       profile with B pictures and Baseline: pictures whose
#                                       rows are reconstructed and filtered by threads
#                                       behind the slice's parse;
#   rows_mbaff_cabac                    one slice a picture of 4 x 20 macroblocks (10 pair
#                                       rows), frame and field pairs: more rows handed to the
#                                       filter's helper than wake it at once.
# Run from anywhere: ./make_deblock_fixtures.sh (needs Debian's ffmpeg, x264 and python3).
set -eu
cd "$(dirname "$0")"

ffmpeg -version | head -1 | sed 's/ Copyright.*//' > tools.version
x264 --version 2>/dev/null | head -1 >> tools.version

# c NAME SIZE FILTER FRAMES X264-OPTIONS...: a CABAC stream; x: the same with CAVLC.
c() {
    name=$1 size=$2 filter=$3 frames=$4
    shift 4
    ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" \
        -vf "noise=alls=16:allf=t+u,$filter" -pix_fmt yuv420p -f yuv4mpegpipe - |
        x264 --quiet --demuxer y4m --threads 1 --crf 28 "$@" -o "$name.264" - 2>/dev/null
}
x() {
    c "$@" --no-cabac
}

x p_cavlc 96x64 null 8 --subme 9 --partitions all --ref 3 --bframes 0 --no-8x8dct
c b_cabac 96x64 null 10 --subme 9 --partitions all --ref 3 --bframes 3 --b-pyramid normal --direct spatial \
    --weightb --8x8dct
x b_temporal_cavlc 96x64 null 10 --subme 9 --partitions all --ref 3 --bframes 2 --direct temporal --weightb \
    --8x8dct
c weighted_p_cabac 96x64 "fade=in:0:8" 8 --ref 3 --bframes 0 --weightp 2
c mbaff_cabac 96x64 null 8 --tff --ref 3 --bframes 2 --direct spatial --8x8dct
x mbaff_cavlc 96x64 null 8 --tff --ref 3 --bframes 2 --direct temporal --8x8dct
c slices8_cabac 176x144 null 6 --slices 8 --bframes 2 --ref 2 --keyint 4 --no-scenecut
x slices8_cavlc 176x144 null 6 --slices 8 --bframes 2 --ref 2 --keyint 4 --no-scenecut
c gray_cabac 96x64 null 4 --bframes 1 --8x8dct --output-csp i400
c crop_50x30_cabac 50x30 null 4 --bframes 1 --8x8dct
x offsets_m3_2 96x64 null 6 --bframes 1 --deblock -3:2
c offsets_2_m1 96x64 null 6 --bframes 1 --deblock 2:-1
c cqp_p4_cabac 96x64 null 6 --bframes 1 --8x8dct --chroma-qp-offset 4 --no-psy
c cqp_m4_cabac 96x64 null 6 --bframes 1 --8x8dct --chroma-qp-offset -4 --no-psy
c rows_cabac 320x192 null 8 --ref 3 --bframes 2 --8x8dct --keyint 4 --no-scenecut
x rows_cavlc 320x192 null 8 --profile baseline --ref 2 --keyint 4 --no-scenecut
c rows_mbaff_cabac 64x320 null 6 --tff --ref 2 --bframes 2 --8x8dct --keyint 3 --no-scenecut
# Intra MBAFF: field pairs beside frame pairs in every picture.
ffmpeg -v error -nostdin -f lavfi -i "testsrc=size=96x32:rate=2" -frames:v 4 \
    -vf "tinterlace=merge,noise=alls=8:allf=t+u" -pix_fmt yuv420p -f yuv4mpegpipe - |
    x264 --quiet --demuxer y4m --threads 1 --keyint 1 --tff --crf 24 --8x8dct -o mbaff_intra_cabac.264 - \
        2>/dev/null

# The still picture: testsrc2's first frame with fixed noise, the box 3 samples further
# right each frame.
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=96x64:rate=25" -f lavfi -i "color=c=orange:size=18x18:rate=25" \
    -filter_complex "[0]trim=end_frame=1,loop=loop=-1:size=1,noise=alls=12:allf=u[bg];[bg][1]overlay=x=2+3*n:y=3:eval=frame" \
    -frames:v 8 -pix_fmt yuv420p -f yuv4mpegpipe - |
    x264 --quiet --demuxer y4m --threads 1 --crf 28 --no-cabac --bframes 0 --ref 1 --weightp 0 -o static_skip_cavlc.264 - \
        2>/dev/null

python3 ../buffers/make_paff.py paff.264
python3 ../buffers/make_longterm.py longterm.264

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
x "$tmp/idc2" 96x64 null 6 --profile main --slices 4 --bframes 0 --weightp 0 --no-8x8dct
python3 set_deblock.py "$tmp/idc2.264" idc2_cavlc.264 2
x intra_nodeblock_cavlc 96x64 null 3 --profile main --keyint 1 --no-deblock
python3 set_deblock.py intra_nodeblock_cavlc.264 intra_deblock0_cavlc.264 0
