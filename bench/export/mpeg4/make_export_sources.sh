#!/bin/sh
# The MPEG-4 export benchmark's movies, made once into DIR (a scratch folder, never committed) and
# reused when they are there already:
#  - pass.mov: ten minutes of 1080p H.264 (testsrc2, x264 ultrafast at 1 Mbit/s, 25 fps) and AAC
#    128 kbit/s, one minute encoded and copied ten times over;
#  - pcm.mov: ten minutes of 16-bit big-endian PCM stereo at 44.1 kHz (the AAC rows' rate);
#  - raw.mov: ten seconds of 1280x720 'raw ' pictures (24-bit RGB, testsrc2, 15 fps: the MPEG-4
#    visual row's rate), no sound.
# Usage: make_export_sources.sh DIR  (needs Debian's ffmpeg with libx264; about a minute at first).
set -eu
dir=$1
mkdir -p "$dir"
FF="ffmpeg -v error -y -nostdin"
if [ ! -s "$dir/pass.mov" ]; then
    $FF -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=60 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 \
        -filter_complex "[1]aformat=channel_layouts=stereo[a]" -map 0:v -map "[a]" \
        -c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 1M -maxrate 1M -bufsize 2M -g 250 \
        -c:a aac -b:a 128k "$dir/minute.mov"
    $FF -stream_loop 9 -i "$dir/minute.mov" -map 0 -c copy "$dir/pass.tmp.mov"
    rm -f "$dir/minute.mov"
    mv "$dir/pass.tmp.mov" "$dir/pass.mov"
fi
if [ ! -s "$dir/pcm.mov" ]; then
    $FF -f lavfi -i sine=frequency=440:sample_rate=44100:duration=600 -f lavfi -i anoisesrc=r=44100:a=0.1:d=600 \
        -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo[a]" -map "[a]" \
        -c:a pcm_s16be "$dir/pcm.tmp.mov"
    mv "$dir/pcm.tmp.mov" "$dir/pcm.mov"
fi
if [ ! -s "$dir/raw.mov" ]; then
    $FF -f lavfi -i testsrc2=size=1280x720:rate=15:duration=10 -c:v rawvideo -pix_fmt rgb24 -tag:v "raw " \
        "$dir/raw.tmp.mov"
    mv "$dir/raw.tmp.mov" "$dir/raw.mov"
fi
