#!/bin/sh
# Subtitle movies as ffmpeg writes them by default for -c:s mov_text, from subtitles.srt: a subtitle
# track ('sbtl' in .mp4, 'text' in .mov, 3GPP timed text in both) of 0 x 0 unless -s:s sizes it,
# beside three seconds of testsrc as Motion JPEG (H.264 in subtitles_h264.mp4, whose video this
# library decodes), and .mp4 and .mov files of the subtitles alone.
#   tests/data/captions/make_subtitles.sh
set -eu
cd "$(dirname "$0")"
src="-f lavfi -i testsrc=size=160x120:rate=10:duration=3"
ffmpeg -nostdin -v error -y $src -i subtitles.srt -c:v mjpeg -q:v 8 -c:s mov_text subtitles.mov
ffmpeg -nostdin -v error -y $src -i subtitles.srt -c:v mjpeg -q:v 8 -c:s mov_text -s:s 160x40 subtitles_sized.mov
ffmpeg -nostdin -v error -y $src -i subtitles.srt -c:v mjpeg -q:v 8 -c:s mov_text subtitles.mp4
ffmpeg -nostdin -v error -y $src -i subtitles.srt -c:v mjpeg -q:v 8 -c:s mov_text -s:s 160x40 subtitles_sized.mp4
ffmpeg -nostdin -v error -y $src -i subtitles.srt -c:v libx264 -pix_fmt yuv420p -preset veryfast -crf 30 \
    -c:s mov_text subtitles_h264.mp4
ffmpeg -nostdin -v error -y -i subtitles.srt -c:s mov_text subtitles_only.mp4
ffmpeg -nostdin -v error -y -i subtitles.srt -c:s mov_text subtitles_only.mov
