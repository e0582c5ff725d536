#!/bin/sh
# testsrc2 at 66 x 34 (an odd number of pixel pairs a row; its chroma reaches past 16..240) as '2vuy'
# (uyvy422) and 'yuvs' (yuyv422) movies of two frames, with ffmpeg's raw bytes of those frames: a frame
# drawn into its own format is these bytes.
set -e
cd "$(dirname "$0")"
for f in 2vuy:uyvy422:uyvy yuvs:yuyv422:yuyv; do
    name=${f%%:*}; rest=${f#*:}; fmt=${rest%%:*}; ext=${rest#*:}
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=66x34:rate=5" -frames:v 2 -c:v rawvideo -pix_fmt "$fmt" \
        -bitexact "testsrc2_66x34_$name.mov"
    ffmpeg -nostdin -v error -y -i "testsrc2_66x34_$name.mov" -c:v rawvideo -pix_fmt "$fmt" -f rawvideo \
        "testsrc2_66x34_$name.$ext"
done
