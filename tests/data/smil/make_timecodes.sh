#!/bin/sh
# One-frame 29.97 fps movies with a drop-frame time code each (ffmpeg -timecode HH:MM:SS;FF): their
# 4-byte 'tmcd' sample, as ffprobe shows it, is the frame count the SMIL time-code reader gives the
# same code with smpte-30-drop. Run from anywhere; rewrites tests/data/smil/timecodes/.
set -e
cd "$(dirname "$0")"
rm -rf timecodes
mkdir timecodes
for code in "00:00:00;00" "00:00:59;29" "00:01:00;02" "00:10:00;00" "00:19:59;29" "01:00:00;00" "01:23:45;10" "09:59:59;29"; do
    name=$(echo "$code" | tr ':;' '--')
    ffmpeg -v error -f lavfi -i color=black:s=16x16:r=30000/1001 -frames:v 1 -c:v mjpeg \
        -timecode "$code" -y "timecodes/tc_$name.mov"
done
