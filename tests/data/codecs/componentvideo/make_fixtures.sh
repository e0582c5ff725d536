#!/bin/sh
# Component video ('yuv2') fixtures, made with Debian's ffmpeg: its full-range BT.601 conversion into
# yuyv422 samples tagged 'yuv2' (the data model of the format: full-range luma, signed chroma, which
# ffmpeg's 'yuv2' tag stores), and the RGB sources as uncompressed 24-bit movies.
#  - smooth_src.rgb (the frames), smooth_src.mov and smooth_yuv2.mov: 35 x 20 (odd width), 3 frames of
#    slowly varying colour, so that
#    ffmpeg's chroma filters and the codec's two-sample filter agree closely;
#  - red_yuv2.mov: a flat red 16 x 4 frame (every macropixel 4C D5 4C 7F).
set -e
cd "$(dirname "$0")"
FULL="scale=out_range=pc:out_color_matrix=bt601:flags=accurate_rnd+full_chroma_int"
# Three 35 x 20 frames of slowly varying colour (at most about 3 levels from one pixel to the next).
python3 -c '
import math, sys
out = bytearray()
for t in range(3):
    for y in range(20):
        for x in range(35):
            out += bytes((int(128 + 50 * math.sin(x / 16 + t)), int(128 + 50 * math.cos(y / 14 + x / 20)),
                          int(128 + 50 * math.sin((x - y) / 18 + t / 2))))
sys.stdout.buffer.write(out)' > smooth_src.rgb
# ffmpeg writes odd-width 24-bit 'raw ' rows unpadded (3 x 35 bytes), as the format has them, but reads
# them back padded: the tests take the source from the .rgb file, never from ffmpeg's decode of the movie.
ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 35x20 -r 10 -i smooth_src.rgb -c:v rawvideo -pix_fmt rgb24 \
    smooth_src.mov
ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 35x20 -r 10 -i smooth_src.rgb -vf "$FULL" -c:v rawvideo \
    -pix_fmt yuyv422 -tag:v yuv2 smooth_yuv2.mov
ffmpeg -v error -y -f lavfi -i "color=red:size=16x4:rate=10" -frames:v 1 -vf "$FULL" \
    -c:v rawvideo -pix_fmt yuyv422 -tag:v yuv2 red_yuv2.mov
