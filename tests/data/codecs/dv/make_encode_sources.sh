#!/bin/sh
# Makes the sources of the DV encoder's tests: FRAMES frames (default 2) of ffmpeg's testsrc2
# at 720x480 and 720x576, as raw '2vuy' (uyvy422) and 32-bit ARGB, and ffmpeg's own planar
# conversion of each ARGB frame (yuv444p, BT.601 video range) as the reference of its luma.
#   make_encode_sources.sh DIR [FRAMES]
# Needs Debian's ffmpeg.
set -eu
out=$1
frames=${2:-2}
mkdir -p "$out"
cd "$out"
FF="ffmpeg -v error -y -nostdin"
for h in 480 576; do
    src="testsrc2=size=720x$h:rate=25"
    $FF -f lavfi -i "$src" -frames:v "$frames" -f rawvideo -pix_fmt uyvy422 "src$h.2vuy"
    $FF -f lavfi -i "$src" -frames:v "$frames" -f rawvideo -pix_fmt argb "src$h.argb"
    $FF -f rawvideo -pix_fmt argb -s "720x$h" -i "src$h.argb" -f rawvideo -pix_fmt yuv444p "src$h.argb.yuv"
done
