#!/bin/sh
# Flat colour patches for the H.261/H.263 colour converters, with what ffmpeg makes of them:
# - 128 patches of 8 x 8 pixels (a 128 x 64 picture) as yuv420p, random luma 0..255 and chroma
#   0..255 (outside the video range too, so clipping shows), and ffmpeg's 32-bit ARGB of it with
#   video-range BT.601 input and exact rounding;
# - 128 patches of random RGB as rgb24, and ffmpeg's video-range BT.601 yuv420p of it.
# - a smooth continuous-tone frame (ffmpeg's gradients source, 128 x 96) as yuv420p, and ffmpeg's ARGB of it.
# ffmpeg interpolates chroma across patch edges, so only a patch's middle is flat in its output.
set -e
cd "$(dirname "$0")"
python3 - <<'PY'
import random
random.seed(172)
W, H = 128, 64
yp, up, vp, rgb = bytearray(W * H), bytearray(W * H // 4), bytearray(W * H // 4), bytearray(W * H * 3)
for py in range(H // 8):
    for px in range(W // 8):
        y, u, v = random.randint(0, 255), random.randint(0, 255), random.randint(0, 255)
        r, g, b = random.randint(0, 255), random.randint(0, 255), random.randint(0, 255)
        for j in range(8):
            for i in range(8):
                yp[(8 * py + j) * W + 8 * px + i] = y
                rgb[3 * ((8 * py + j) * W + 8 * px + i):3 * ((8 * py + j) * W + 8 * px + i) + 3] = bytes([r, g, b])
        for j in range(4):
            for i in range(4):
                up[(4 * py + j) * (W // 2) + 4 * px + i] = u
                vp[(4 * py + j) * (W // 2) + 4 * px + i] = v
open("patches_128x64.yuv", "wb").write(bytes(yp + up + vp))
open("patches_128x64.rgb24", "wb").write(bytes(rgb))
PY
ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 128x64 -i patches_128x64.yuv \
    -vf scale=in_range=tv:in_color_matrix=bt601:flags=accurate_rnd+full_chroma_int -pix_fmt argb \
    -f rawvideo patches_128x64.argb
ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 128x64 -i patches_128x64.rgb24 \
    -vf scale=out_range=tv:out_color_matrix=bt601:flags=accurate_rnd+full_chroma_int -pix_fmt yuv420p \
    -f rawvideo patches_128x64_rgb.yuv
ffmpeg -v error -y -f lavfi -i gradients=size=128x96:speed=0.02:seed=172 -frames:v 1 -pix_fmt yuv420p \
    -f rawvideo gradients_128x96.yuv
ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 128x96 -i gradients_128x96.yuv \
    -vf scale=in_range=tv:in_color_matrix=bt601:flags=accurate_rnd+full_chroma_int -pix_fmt argb \
    -f rawvideo gradients_128x96.argb
