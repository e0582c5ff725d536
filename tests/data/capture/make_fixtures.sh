#!/bin/sh
# Makes the capture tests' fixtures: raw frames of ffmpeg's testsrc2 as `-f rawvideo` writes them, with
# ffmpeg's own MD5 of every frame (framemd5) beside each. ffmpeg cannot make 4:2:2 frames of an odd
# width, so the odd size is in ARGB only (the 4:2:2 small size is 32x16).
set -e
cd "$(dirname "$0")"
raw() {  # name pix_fmt size frames (testsrc2 makes even sizes: an odd one is cropped from the next even)
    w=${3%x*}; h=${3#*x}
    ffmpeg -v error -y -f lavfi -i "testsrc2=s=$(( (w + 1) / 2 * 2 ))x$(( (h + 1) / 2 * 2 )):r=30" \
        -vf "format=$2,crop=$w:$h:0:0" -frames:v "$4" -pix_fmt "$2" -f rawvideo "$1.raw"
    ffmpeg -v error -y -f rawvideo -pix_fmt "$2" -s "$3" -i "$1.raw" -f framemd5 "$1.framemd5"
}
raw uyvy422_320x240 uyvy422 320x240 3
raw uyvy422_32x16 uyvy422 32x16 10
raw argb_33x17 argb 33x17 10
