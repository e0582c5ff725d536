#!/bin/sh
# Makes the intra-only H.264 fixtures of the reconstruction tests: every picture an IDR
# picture (--keyint 1), the deblocking filter off (disable_deblocking_filter_idc 1), so a
# decoder's frames before any loop filter are ffmpeg's frames. Each is a raw Annex B
# stream of a few noisy testsrc2 frames encoded by the x264 tool; their frames' MD5s come
# from ffmpeg through scripts/regen_refs.sh codecs/h264 (tests/ref/codecs/h264/cases.txt).
# Run from anywhere: ./make_intra_fixtures.sh (needs Debian's ffmpeg and x264).
set -eu
cd "$(dirname "$0")"

ffmpeg -version | head -1 | sed 's/ Copyright.*//' > tools.version
x264 --version 2>/dev/null | head -1 >> tools.version

# x NAME SIZE FRAMES X264-OPTIONS...: a CAVLC stream; c: the same with CABAC.
c() {
    name=$1 size=$2 frames=$3
    shift 3
    ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" \
        -vf "noise=alls=20:allf=t+u" -pix_fmt yuv420p -f yuv4mpegpipe - |
        x264 --quiet --demuxer y4m --threads 1 --keyint 1 --no-deblock "$@" -o "$name.264" - 2>/dev/null
}
x() {
    c "$@" --no-cabac
}

# Prediction sizes: 4x4 (and 16x16) only, 8x8 with its filtered references, 16x16 only.
x i4x4_cavlc 96x64 2 --crf 22 --no-8x8dct --partitions i4x4
x i8x8_cavlc 96x64 2 --crf 22 --8x8dct --partitions i8x8
x i16x16_cavlc 96x64 2 --crf 22 --no-8x8dct --partitions none
x constrained_cavlc 96x64 2 --crf 24 --8x8dct --constrained-intra
# Scaling lists: the JVT defaults (signalled by leaving every list out) and a matrix file.
x cqm_jvt_cavlc 96x64 2 --crf 24 --8x8dct --cqm jvt
x cqmfile_cavlc 96x64 2 --crf 24 --8x8dct --cqmfile ../custom.cqm
# A QP sweep with the 8x8 transform; QP 1 gives levels whose weighted products pass 16 bits.
for qp in 1 12 30 45 51; do
    x "qp${qp}_cavlc" 96x64 1 --qp "$qp" --8x8dct
done
x qp1_cqm_cavlc 96x64 1 --qp 1 --8x8dct --cqm jvt
# I_PCM beside predicted macroblocks (x264 picks it at a very low QP without psy).
x pcm_cavlc 96x64 1 --qp 3 --no-psy --subme 9 --8x8dct
# Monochrome, odd sizes (cropped), slices that begin inside a row, full range (yuvj420p).
x gray_cavlc 96x64 2 --crf 24 --8x8dct --output-csp i400
x crop_50x30_cavlc 50x30 2 --crf 24 --8x8dct
x crop_350x286_cavlc 350x286 1 --crf 30 --8x8dct
x slices_cavlc 96x64 2 --crf 24 --8x8dct --slice-max-mbs 5
x full_range_cavlc 96x64 1 --crf 24 --8x8dct --range pc
# The same kinds through CABAC.
c i4x4_cabac 96x64 2 --crf 22 --no-8x8dct --partitions i4x4
c i8x8_cabac 96x64 2 --crf 22 --8x8dct --partitions i8x8
c cqm_jvt_cabac 96x64 2 --crf 24 --8x8dct --cqm jvt
c qp1_cabac 96x64 1 --qp 1 --8x8dct
c pcm_cabac 96x64 1 --qp 3 --no-psy --subme 9 --8x8dct
c gray_cabac 96x64 2 --crf 24 --8x8dct --output-csp i400
c slices_cabac 96x64 2 --crf 24 --8x8dct --slice-max-mbs 5
# MBAFF frames: field and frame macroblock pairs side by side.
ffmpeg -v error -nostdin -f lavfi -i "testsrc=size=96x32:rate=2" -frames:v 4 \
    -vf "tinterlace=merge,noise=alls=8:allf=t+u" -pix_fmt yuv420p -f yuv4mpegpipe - |
    x264 --quiet --demuxer y4m --threads 1 --keyint 1 --no-deblock --no-cabac --tff --crf 24 --8x8dct \
        -o mbaff_cavlc.264 - 2>/dev/null
ffmpeg -v error -nostdin -f lavfi -i "testsrc=size=96x32:rate=2" -frames:v 4 \
    -vf "tinterlace=merge,noise=alls=8:allf=t+u" -pix_fmt yuv420p -f yuv4mpegpipe - |
    x264 --quiet --demuxer y4m --threads 1 --keyint 1 --no-deblock --tff --crf 24 --8x8dct \
        -o mbaff_cabac.264 - 2>/dev/null
