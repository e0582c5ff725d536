#!/bin/sh
# Tiny movies with a time-code track, made by ffmpeg with -timecode, and ffprobe's report of each
# (the start label it stored and the stream's rate), which the time-code tests compare with.
# Each line: file, frame rate, start label.
set -eu
cd "$(dirname "$0")"
while read -r name rate label; do
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=32x24:rate=$rate" -frames:v 3 -c:v mjpeg -q:v 31 \
        -timecode "$label" -f mov "$name.mov"
    ffprobe -v error -select_streams d:0 -show_entries stream=codec_tag_string,time_base:stream_tags=timecode \
        -of default=noprint_wrappers=1 "$name.mov" > "$name.txt"
done <<'LIST'
tc24 24 00:59:59:23
tc25 25 10:00:00:00
tc30 30 00:00:59:29
tc2997df 30000/1001 00:00:59;29
tc2997df_min 30000/1001 00:01:00;02
tc2997df_ten 30000/1001 00:09:59;29
tc2997df_day 30000/1001 23:59:59;29
tc60 60 01:02:03:59
tc5994df 60000/1001 00:00:59;59
tc5994df_min 60000/1001 00:01:00;04
tc5994df_ten 60000/1001 00:09:59;59
tc5994df_tenmark 60000/1001 00:10:00;00
LIST
