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
# One NV12 frame (what a V4L2 camera's converter is given) and ffmpeg's rgb24 of the same bytes, read as
# the converter reads them: full-range Y'CbCr, each chroma sample over its 2 x 2 pixels (ffmpeg's
# default, limited range with interpolated chroma, is up to 47 away).
ffmpeg -v error -y -f lavfi -i "testsrc2=s=64x48:r=30" -frames:v 1 -pix_fmt nv12 -f rawvideo nv12_64x48.raw
ffmpeg -v error -y -f rawvideo -pix_fmt nv12 -s 64x48 -i nv12_64x48.raw -vf scale=in_range=full:out_range=full \
    -sws_flags neighbor+accurate_rnd -pix_fmt rgb24 -f rawvideo nv12_64x48.rgb24

# DV files (a sine beside the picture) and a Motion-JPEG stream, with ffprobe's MD5 of every video packet.
compressed() {  # name rate seconds ffmpeg-output-options...
    out=$1; rate=$2; seconds=$3; shift 3
    ffmpeg -v error -y -f lavfi -i "testsrc2=s=720x480:r=$rate" -f lavfi -i "sine=frequency=1000:sample_rate=48000" \
        -t "$seconds" "$@" "$out"
    ffprobe -v error -select_streams v:0 -show_packets -show_data_hash md5 -of compact=p=0 "$out" \
        | sed 's/.*data_hash=MD5:\([0-9a-f]*\).*/\1/' > "$out.md5"
}
compressed ntsc.dv 30000/1001 0.1 -target ntsc-dv
compressed pal.dv 25 0.08 -target pal-dv
ffmpeg -v error -y -f lavfi -i "testsrc2=s=160x120:r=30" -frames:v 4 -c:v mjpeg -q:v 5 -f mjpeg stream.mjpeg
ffprobe -v error -show_packets -show_data_hash md5 -of compact=p=0 stream.mjpeg \
    | sed 's/.*data_hash=MD5:\([0-9a-f]*\).*/\1/' > stream.mjpeg.md5
python3 dv_44k_unlocked.py
