#!/bin/sh
# Makes the H.264 fixtures of the picture pipeline tests, all with the loop filter off
# (disable_deblocking_filter_idc 1), so that a decoder's pictures before any deblocking are
# ffmpeg's frames (their MD5s: scripts/regen_refs.sh codecs/h264_pipeline):
#   slices8_cavlc, slices8_cabac  eight slices a picture, P and B pictures, two references
#                                 (the general slice loop), 176x144 moving testsrc2;
#   slices99_cabac                a slice per macroblock (more slices than the loop filter's
#                                 first slice table holds), P and B;
#   slices8_p_cavlc               eight slices, P only with one reference (the dedicated
#                                 CAVLC P loop) and B pictures with one reference a list;
#   static_cavlc                  a still picture: P pictures of skipped macroblocks only
#                                 (runs of zero-motion macroblocks);
#   paff, longterm, poc_type1     field pictures, long-term references, pic_order_cnt_type 1:
#                                 the picture buffer fixtures' scripts (../buffers) with the
#                                 loop filter off;
#   paff_longterm,                field pairs with long-term IDR fields, and the same
#   paff_own_first_field          pictures and references without long-term marking (the
#                                 case ffmpeg is compared on: it drops the long-term mark of
#                                 an IDR's first field when the second field takes the same
#                                 index, so it predicts from the other field; see
#                                 ../buffers/make_paff.py);
#   mbaff_fields_cabac,           MBAFF frames woven from two 96x32 testsrc fields half a
#   mbaff_fields_temporal_cavlc   second apart (field pairs, skipped pairs whose field state
#                                 is inferred from their neighbours), two slices, B pictures
#                                 with spatial direct (CABAC) and temporal direct (CAVLC).
#   qp_wrap_cabac, qp_wrap_cavlc  columns of QP 0 and QP 51 beside the rest (ffmpeg's libx264
#                                 with regions of interest), P and B: mb_qp_delta wraps
#                                 past 0 and past 51.
# Run from anywhere: ./make_pipeline_fixtures.sh (needs Debian's ffmpeg, x264 and python3).
set -eu
cd "$(dirname "$0")"

ffmpeg -version | head -1 | sed 's/ Copyright.*//' > tools.version
x264 --version 2>/dev/null | head -1 >> tools.version

# e NAME SOURCE-FILTER FRAMES X264-OPTIONS...: 176x144 frames through the x264 tool.
e() {
    name=$1 filter=$2 frames=$3
    shift 3
    ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=176x144:rate=25" -frames:v "$frames" \
        -vf "$filter" -pix_fmt yuv420p -f yuv4mpegpipe - |
        x264 --quiet --demuxer y4m --threads 1 --no-deblock --crf 28 "$@" -o "$name.264" - 2>/dev/null
}

e slices8_cavlc "noise=alls=12:allf=t+u" 10 --slices 8 --no-cabac --bframes 2 --ref 2 --keyint 6 --no-scenecut
e slices8_cabac "noise=alls=12:allf=t+u" 10 --slices 8 --bframes 2 --ref 2 --keyint 6 --no-scenecut
e slices99_cabac "noise=alls=12:allf=t+u" 4 --slice-max-mbs 1 --bframes 1 --ref 2 --keyint 6 --no-scenecut
e slices8_p_cavlc "noise=alls=12:allf=t+u" 10 --slices 8 --no-cabac --bframes 1 --ref 1 --keyint 8 \
    --no-scenecut --no-weightb --weightp 0
# One source frame shown ten times: every P picture is skipped macroblocks only.
e static_cavlc "trim=end_frame=1,loop=loop=9:size=1:start=0,noise=alls=12:allf=p" 10 --profile baseline \
    --ref 1 --keyint 20 --no-scenecut

X264_EXTRA=--no-deblock python3 ../buffers/make_paff.py paff.264
X264_EXTRA=--no-deblock python3 ../buffers/make_paff.py paff_longterm.264 --long-term
X264_EXTRA=--no-deblock python3 ../buffers/make_paff.py paff_own_first_field.264 --own-first-field
X264_EXTRA=--no-deblock python3 ../buffers/make_longterm.py longterm.264
X264_EXTRA=--no-deblock python3 ../buffers/make_poc1.py poc_type1.264

# f NAME X264-OPTIONS...: 96x64 MBAFF frames of woven fields through the x264 tool.
f() {
    name=$1
    shift
    ffmpeg -v error -nostdin -f lavfi -i "testsrc=size=96x32:rate=2" -frames:v 12 \
        -vf "tinterlace=merge,noise=alls=8:allf=t+u" -pix_fmt yuv420p -f yuv4mpegpipe - |
        x264 --quiet --demuxer y4m --threads 1 --no-deblock --tff --bframes 2 --ref 3 --slices 2 "$@" \
            -o "$name.264" - 2>/dev/null
}

f mbaff_fields_cabac --direct spatial
f mbaff_fields_temporal_cavlc --no-cabac --direct temporal

# w NAME X264-PARAMS: 176x144 frames through ffmpeg's libx264, its left columns at the
# lowest QP and three columns to the right at the highest, so that QP steps of more than
# 26 are coded as wrapping deltas.
w() {
    ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=176x144:rate=25" -frames:v 4 \
        -vf "noise=alls=12:allf=t+u,addroi=x=0:y=0:w=48:h=ih:qoffset=-1,addroi=x=96:y=0:w=48:h=ih:qoffset=1" \
        -c:v libx264 -threads 1 -crf 30 -x264-params "no-deblock=1:bframes=1:keyint=6:qpmin=0:qpmax=51:$2" \
        -f h264 "$1.264"
}

w qp_wrap_cabac cabac=1
w qp_wrap_cavlc cabac=0
