#!/bin/sh
# A small H.264 movie with B pictures for the video playback tests, made by ffmpeg's libx264
# (testsrc2, 4:2:0), and ffprobe's packet times of it (pts and duration in the stream's time base
# of 1/10240), which the tests compare with the times the frames are drawn at:
#   h264b10.mov  64 x 48, 10 fps, 12 frames: I B B P B B P ... in display order, two B pictures
#                between references, so that decode and display order differ (display offsets, and
#                ffmpeg's edit list that starts the movie at the first picture's display time)
#   h264b250.mov the same at 250 frames in one GOP: a long run of reference pictures, each B picture
#                decoded only when it is drawn, between references decoded ahead of it
#   h264b250_sdtp.mov  h264b250.mov with a sample-dependency table ('sdtp', which ffmpeg does not
#                write) marking the B pictures as samples no other depends on (add_sdtp.py)
# The tests decode it with ffmpeg into ARGB themselves (frames within 3 levels of ours: the two
# YCbCr conversions round differently).
set -e
cd "$(dirname "$0")"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 12 -pix_fmt yuv420p \
    -c:v libx264 -threads 1 -x264-params "bframes=2:b-pyramid=0:ref=2:keyint=12:scenecut=0" \
    -map_metadata -1 -fflags +bitexact h264b10.mov
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 250 -pix_fmt yuv420p \
    -c:v libx264 -threads 1 -x264-params "bframes=2:b-pyramid=0:ref=2:keyint=250:scenecut=0" \
    -map_metadata -1 -fflags +bitexact h264b250.mov
python3 add_sdtp.py h264b250.mov h264b250_sdtp.mov
ffprobe -v error -select_streams v -show_entries packet=pts,duration -of csv=p=0 h264b10.mov > h264b10.packets.csv
ffmpeg -version | head -1 > ffmpeg.version
