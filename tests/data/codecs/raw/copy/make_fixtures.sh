#!/bin/sh
# Outside truth of the raw codec's rectangle copy procedures and resampler: one ffmpeg testsrc2 frame of
# 97 x 61 pixels in the source layouts (rgb24, argb, rgb555be, pal8 with its palette, gray), ffmpeg's own
# conversions of them to argb and rgb555be, and swscale's Lanczos (a = 2) scalings of the rgb24 frame.
# Frames are raw, rows packed. A pal8 frame is followed by its 256-entry palette as ffmpeg writes it
# (32-bit words of this machine's order, 0xAARRGGBB).
# Run from anywhere: ./make_fixtures.sh (needs Debian's ffmpeg).
set -eu
cd "$(dirname "$0")"
ff() { ffmpeg -v error -nostdin -y "$@"; }
size=97x61

# testsrc2 draws even sizes only: a 98 x 62 frame cropped to the odd size.
ff -f lavfi -i "testsrc2=size=98x62:rate=1" -vf "format=rgb24,crop=97:61:0:0" -frames:v 1 -pix_fmt rgb24 \
    -f rawvideo src_rgb24.raw
for fmt in argb rgb555be pal8 gray; do
    ff -f rawvideo -pix_fmt rgb24 -s $size -i src_rgb24.raw -frames:v 1 -pix_fmt $fmt -f rawvideo src_$fmt.raw
done
# ffmpeg's conversions to argb and rgb555be.
for fmt in rgb24 rgb555be pal8; do
    ff -f rawvideo -pix_fmt $fmt -s $size -i src_$fmt.raw -sws_flags +accurate_rnd+bitexact -frames:v 1 \
        -pix_fmt argb -f rawvideo ffmpeg_${fmt}_argb.raw
done
ff -f rawvideo -pix_fmt argb -s $size -i src_argb.raw -sws_flags +accurate_rnd+bitexact -frames:v 1 \
    -pix_fmt rgb555be -f rawvideo ffmpeg_argb_rgb555be.raw
# swscale's Lanczos with two lobes, reducing and enlarging.
for out in 48x30 194x122; do
    ff -f rawvideo -pix_fmt rgb24 -s $size -i src_rgb24.raw -vf "scale=${out%x*}:${out#*x}:flags=lanczos+accurate_rnd+bitexact+full_chroma_int+full_chroma_inp:param0=2" \
        -frames:v 1 -pix_fmt rgb24 -f rawvideo ffmpeg_lanczos_rgb24_$out.raw
done
ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version
