#!/bin/sh
# Fixtures of the standard video compression component's tests. Run from this folder.
#  - One-frame Motion-JPEG movies of ffmpeg's testsrc2 at 64 x 48 with a sample aspect ratio set, and what
#    ffprobe reports of each (sar.probe.csv: file, width, height, sample aspect ratio, display aspect ratio).
#  - The sizes ffmpeg's scale filter fits sources of several sizes to in 640 x 480, keeping their shape
#    (fit.probe.csv: source width, source height, width, height).
set -e
: > sar.probe.csv
for sar in 10:11 40:33 4:3 1:1; do
    name=sar_$(echo "$sar" | tr : _).mov
    ffmpeg -y -v error -f lavfi -i testsrc2=size=64x48:rate=1 -frames:v 1 -vf "setsar=$(echo "$sar" | tr : /)" \
        -c:v mjpeg -q:v 8 -f mov "$name"
    printf '%s,' "$name" >> sar.probe.csv
    ffprobe -v error -select_streams v:0 -show_entries stream=width,height,sample_aspect_ratio,display_aspect_ratio \
        -of csv=p=0 "$name" >> sar.probe.csv
done
: > fit.probe.csv
for size in 720x576 1920x1080 320x240 601x480 1280x720 704x480 100x100 1919x1080 333x1000 1000x333 \
            640x480 641x481 2x1000 1000x2; do
    printf '%s,' "$(echo "$size" | tr x ,)" >> fit.probe.csv
    ffprobe -v error -f lavfi -i "color=size=$size:d=0.04,scale=640:480:force_original_aspect_ratio=decrease" \
        -show_entries stream=width,height -of csv=p=0 >> fit.probe.csv
done
