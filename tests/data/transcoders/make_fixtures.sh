#!/bin/sh
# Motion-JPEG format A fields made by ffmpeg's mjpegadump filter, for the transcoder tests: one
# testsrc2 frame coded by ffmpeg's JPEG encoder at 4:2:2 (64 x 48) and at 4:2:0 with odd sizes
# (35 x 19), and a one-component frame coded by cjpeg (ffmpeg's encoder writes no grey JPEG).
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=64x48:rate=1 -frames:v 1 -c:v mjpeg -pix_fmt yuvj422p \
    -bsf:v mjpegadump -f rawvideo -y 422.mjpa
ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=35x19:rate=1 -frames:v 1 -c:v mjpeg -pix_fmt yuvj420p \
    -bsf:v mjpegadump -f rawvideo -y odd_420.mjpa
ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=64x48:rate=1 -frames:v 1 -pix_fmt gray -c:v pgm -f image2 \
    -y "$tmp/grey.pgm"
cjpeg -grayscale -quality 85 "$tmp/grey.pgm" > "$tmp/grey.jpg"
ffmpeg -v error -nostdin -i "$tmp/grey.jpg" -c:v copy -bsf:v mjpegadump -f rawvideo -y grey.mjpa
ffmpeg -version | head -n 1 > ffmpeg.version
cjpeg -version 2>&1 | head -n 1 > cjpeg.version
