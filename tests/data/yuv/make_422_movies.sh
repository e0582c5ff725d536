#!/bin/sh
# Packed 4:2:2 movies made by ffmpeg, with what ffmpeg makes of their frames:
# - testsrc2 and smptebars, 64 x 48, two frames each, as '2vuy' (uyvy422) and 'yuvs' (yuyv422) movies;
# - colour patches two pixels wide (one pixel pair each, 32 x 4) as a '2vuy' movie;
# - each '2vuy' movie's frames as 32-bit ARGB with video-range BT.601 input and exact rounding, once with
#   ffmpeg's interpolated chroma (the whole-frame PSNR figure) and once taking each pixel pair's own chroma
#   sample (neighbor), which is how the transfer codec reads chroma at an unscaled width;
# - the testsrc2 frames as yuyv422, the byte-for-byte reference of '2vuy' drawn into 'yuvs', and in full
#   range, the reference of '2vuy' drawn into 'yuvu'.
set -e
cd "$(dirname "$0")"
for src in testsrc2 smptebars; do
    ffmpeg -nostdin -v error -y -f lavfi -i "$src=size=64x48:rate=5" -frames:v 2 -c:v rawvideo -pix_fmt uyvy422 \
        "${src}_2vuy.mov"
    ffmpeg -nostdin -v error -y -f lavfi -i "$src=size=64x48:rate=5" -frames:v 2 -c:v rawvideo -pix_fmt yuyv422 \
        "${src}_yuvs.mov"
done
python3 - <<'PY'
import random
random.seed(7)
row = bytearray()
for k in range(16):
    y, u, v = random.randint(16, 235), random.randint(16, 240), random.randint(16, 240)
    row += bytes([u, y, v, y])
open("pairs.uyvy", "wb").write(bytes(row) * 4)
PY
ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt uyvy422 -s 32x4 -r 5 -i pairs.uyvy -c:v rawvideo -pix_fmt uyvy422 \
    pairs_2vuy.mov
rm pairs.uyvy
for m in testsrc2_2vuy smptebars_2vuy pairs_2vuy testsrc2_yuvs smptebars_yuvs; do
    ffmpeg -nostdin -v error -y -i "$m.mov" \
        -vf scale=in_range=tv:in_color_matrix=bt601:flags=accurate_rnd+full_chroma_int -pix_fmt argb \
        -f rawvideo "$m.argb"
    ffmpeg -nostdin -v error -y -i "$m.mov" \
        -vf scale=in_range=tv:in_color_matrix=bt601:flags=neighbor+accurate_rnd+full_chroma_int \
        -pix_fmt argb -f rawvideo "${m}_nearest.argb"
done
ffmpeg -nostdin -v error -y -i testsrc2_2vuy.mov -pix_fmt yuyv422 -f rawvideo testsrc2_2vuy.yuyv
# A 'yuvu' destination holds full-range luma and chroma: the reference is ffmpeg's video-to-full-range
# repacking of the same frames (the tests flip its chroma top bits).
ffmpeg -nostdin -v error -y -i testsrc2_2vuy.mov -vf scale=in_range=tv:out_range=pc:flags=accurate_rnd \
    -pix_fmt yuyv422 -f rawvideo testsrc2_2vuy_fullrange.yuyv
# A 'yuvu' frame is a 'yuvs' one with the top bit of every chroma byte flipped (the tests make it so) and
# full-range luma: its reference is the 'yuvs' testsrc2 movie read as full-range BT.601.
ffmpeg -nostdin -v error -y -i testsrc2_yuvs.mov \
    -vf scale=in_range=pc:in_color_matrix=bt601:flags=neighbor+accurate_rnd+full_chroma_int -pix_fmt argb \
    -f rawvideo testsrc2_yuvs_fullrange_nearest.argb
# ffmpeg's framemd5 hashes of the pair patches repacked as uyvy422 and yuyv422 (all in video range).
for fmt in uyvy422 yuyv422; do
    ffmpeg -nostdin -v error -i pairs_2vuy.mov -pix_fmt $fmt -f framemd5 - | tail -n 1 | sed "s/^/$fmt /"
done > pairs_2vuy.framemd5
# The testsrc2 '2vuy' frames as yuv420p: the reference of '2vuy' drawn into 'y420' (ffmpeg rounds the mean
# of two chroma rows up, the transfer codec down: within 1).
ffmpeg -nostdin -v error -y -i testsrc2_2vuy.mov -pix_fmt yuv420p -f rawvideo testsrc2_2vuy.yuv420
# The testsrc2 '2vuy' frames as full-range grey: the reference of the grey converters (whose destination
# runs from white at 0 to black at 255).
ffmpeg -nostdin -v error -y -i testsrc2_2vuy.mov -pix_fmt gray -f rawvideo testsrc2_2vuy.gray
