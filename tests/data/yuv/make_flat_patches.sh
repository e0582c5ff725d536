#!/bin/sh
# Flat colour patches eight pixels wide as one '2vuy' (uyvy422) row, repeated on two rows, and what ffmpeg
# makes of them as 32-bit ARGB with video-range BT.601 input and exact rounding. ffmpeg interpolates
# chroma across patch edges, so only the middle four pixels of a patch are flat in its output.
set -e
cd "$(dirname "$0")"
python3 - <<'PY'
patches = [(16, 128, 128), (235, 128, 128), (126, 128, 128), (81, 90, 240),
           (145, 54, 34), (41, 240, 110), (210, 16, 146), (100, 160, 90)]
row = bytearray()
for y, u, v in patches:
    row += bytes([u, y, v, y]) * 4
open("flat_patches.uyvy", "wb").write(bytes(row) * 2)
PY
ffmpeg -v error -y -f rawvideo -pix_fmt uyvy422 -s 64x2 -i flat_patches.uyvy \
    -vf scale=in_range=tv:in_color_matrix=bt601:flags=accurate_rnd+full_chroma_int -pix_fmt argb \
    -f rawvideo flat_patches.argb
# The same patches as 'yuvs' (yuyv422).
ffmpeg -v error -y -f rawvideo -pix_fmt uyvy422 -s 64x2 -i flat_patches.uyvy -pix_fmt yuyv422 \
    -f rawvideo flat_patches.yuyv
