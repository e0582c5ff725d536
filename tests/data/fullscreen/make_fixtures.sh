#!/bin/sh
# Small movies for the full-screen presentation's layout and play tests, made by ffmpeg: a plain
# colour at each size, 10 frames at 10 fps ('png ', one second), and what ffprobe reports of each
# (width, height, duration, frames).
#   colour320x240.mov  320 x 240
#   colour320x120.mov  320 x 120
#   colour480x360.mov  480 x 360
set -e
cd "$(dirname "$0")"
FF="ffmpeg -hide_banner -loglevel error -y"
for size in 320x240 320x120 480x360; do
    $FF -f lavfi -i color=c=0x336699:size=$size:rate=10 -frames:v 10 -c:v png -pix_fmt rgb24 colour$size.mov
    ffprobe -v error -select_streams v -show_entries stream=width,height,nb_frames,duration -of csv=p=0 \
        colour$size.mov > colour$size.probe.csv
done
ffmpeg -version | head -1 > ffmpeg.version
