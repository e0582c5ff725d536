#!/bin/sh
# Makes the fixtures of the JPEG decoder's picture edges and colour spaces, each by an outside
# tool at the shape that matters: frames of odd sizes (cjpeg at 1x1 and 333x222 in 4:2:0 and
# 4:2:2, ffmpeg's mjpeg encoder at 333x222, and a 101x75 4:2:2 Motion-JPEG movie written by
# ffmpeg with its first sample as a file of its own), an RGB frame (cjpeg -rgb writes an Adobe
# segment of transform 0 and no JFIF segment), 4:1:1 progressive (cjpeg -sample 4x1), and YCCK
# frames (ImageMagick writes CMYK JPEGs as YCCK, Adobe transform 2), sequential and progressive.
# Plain CMYK (Adobe transform 0, or no Adobe segment) no tool here writes: the tests make it with
# libjpeg-turbo's own compressor. The tests compare each with libjpeg-turbo's decode.
# Run from anywhere; the files land beside this script.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# testsrc2 keeps to even sizes: a larger frame is cropped to the odd ones (in RGB, so that the
# crop is exact).
draw() {  # draw WIDTH HEIGHT OUT
    ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=344x240:rate=1" -frames:v 1 \
        -vf "format=rgb24,crop=$1:$2:3:5" -y "$3"
}
draw 1 1 "$tmp/p1.ppm"
draw 333 222 "$tmp/p333.ppm"
draw 64 48 "$tmp/p64.ppm"

cjpeg -quality 90 -sample 2x2 "$tmp/p1.ppm" > odd_1x1_420.jpg
cjpeg -quality 90 -sample 2x1 "$tmp/p1.ppm" > odd_1x1_422.jpg
cjpeg -quality 90 -sample 2x2 "$tmp/p333.ppm" > odd_333x222_420.jpg
cjpeg -quality 90 -sample 2x1 "$tmp/p333.ppm" > odd_333x222_422.jpg
ffmpeg -v error -nostdin -i "$tmp/p333.ppm" -pix_fmt yuvj420p -q:v 2 -y odd_333x222_ffmpeg.jpg
cjpeg -quality 90 -rgb "$tmp/p64.ppm" > rgb.jpg
cjpeg -quality 90 -sample 4x1 -progressive "$tmp/p64.ppm" > 411_progressive.jpg
convert "$tmp/p64.ppm" -colorspace CMYK -quality 90 ycck.jpg
convert "$tmp/p64.ppm" -colorspace CMYK -quality 90 -interlace Plane ycck_progressive.jpg

# A Motion-JPEG movie of three 101x75 4:2:2 frames; its first sample, copied out as it is, is
# what the tests decode.
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=102x76:rate=5" -frames:v 3 \
    -vf "format=rgb24,crop=101:75:0:0" -c:v mjpeg -pix_fmt yuvj422p -q:v 3 -y odd_101x75_422.mov
ffmpeg -v error -nostdin -i odd_101x75_422.mov -frames:v 1 -c:v copy -f image2 -y odd_101x75_422.jpg

convert -version | head -n 1 > imagemagick.version
