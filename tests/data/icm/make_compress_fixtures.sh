#!/bin/sh
# Makes the fixtures of the compression tests: a short 'raw ' 32-bit movie with irregular frame times, its
# frames as ffmpeg decodes them (A, R, G, B) and as ffmpeg converts them to big-endian 5-5-5, and the
# packet times ffprobe reports.
# Run from anywhere: ./make_compress_fixtures.sh  (needs Debian's ffmpeg/ffprobe).
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin"
EXACT="-map_metadata -1 -fflags +bitexact -flags:v +bitexact"
PLAIN="-sws_flags neighbor -sws_dither none"

# Ten frames of 48 x 32 with a moving part, at irregular times in a time scale of 600: frame n at
# 40 n + 7 n (n - 1) / 2, so that no two frames last the same.
$FF -f lavfi -i testsrc=size=48x32:rate=25:duration=0.4 $EXACT -vf "setpts='(40*N+7*N*(N-1)/2)/600/TB'" \
    -fps_mode passthrough -video_track_timescale 600 -c:v rawvideo -pix_fmt argb -f mov compress_raw32.mov
$FF -i compress_raw32.mov -fps_mode passthrough -f rawvideo -pix_fmt argb compress_raw32.argb
$FF -i compress_raw32.mov -fps_mode passthrough $PLAIN -f rawvideo -pix_fmt rgb555be compress_raw32.rgb555be
ffprobe -v error -select_streams v:0 -show_entries packet=pts,dts,duration,flags -show_entries stream=time_base \
    -of json compress_raw32.mov > compress_raw32.packets.json
