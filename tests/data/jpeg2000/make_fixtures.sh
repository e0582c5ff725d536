#!/usr/bin/env bash
# Makes the JPEG 2000 fixtures: small images from ffmpeg's test sources coded by OpenJPEG's
# opj_compress, a palette JP2 assembled by make_palette_jp2.py, and the references the tests
# compare with: opj_decompress's output of each file as raw planar samples (.opj.raw, reduced
# ones .rN.opj.raw), the sources themselves (.src.raw, packed) and
# ffmpeg's decoding of each as packed pixels (.ffmpeg.raw).
# Run from anywhere: bash tests/data/jpeg2000/make_fixtures.sh
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -v error -y "$@"; }

# Sources.
ff -f lavfi -i testsrc2=size=64x48 -frames:v 1 -pix_fmt gray "$work/grey.pgm"
ff -f lavfi -i testsrc2=size=64x48 -frames:v 1 -pix_fmt rgb24 "$work/rgb.ppm"
ff -f lavfi -i testsrc2=size=80x60 -frames:v 1 -pix_fmt rgb24 "$work/rgb80.ppm"
ff -f lavfi -i testsrc2=size=96x64 -frames:v 1 -pix_fmt rgb24 "$work/rgb96.ppm"
ff -f lavfi -i testsrc2=size=64x48 -frames:v 1 \
   -vf "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*4'" -pix_fmt rgba "$work/rgba.png"
ff -f lavfi -i testsrc2=size=64x48 -frames:v 1 -pix_fmt rgb48be "$work/rgb16.png"
ff -f lavfi -i testsrc2=size=64x48 -frames:v 1 -pix_fmt yuv420p -f rawvideo "$work/yuv420.raw"

# Coded files. opj_compress codes reversibly unless -I is given.
opj() { opj_compress "$@" >/dev/null; }
opj -i "$work/grey.pgm" -o grey.j2k
opj -i "$work/grey.pgm" -o grey_lossy.j2k -I -r 6
opj -i "$work/rgb.ppm" -o rgb.j2k
opj -i "$work/rgb.ppm" -o rgb_lossy.j2k -I -r 8
opj -i "$work/rgb.ppm" -o rgb.jp2
opj -i "$work/rgba.png" -o rgba.jp2
opj -i "$work/rgb80.ppm" -o tiled.j2k -t 32,32
opj -i "$work/rgb96.ppm" -o levels6.j2k -n 6 -I -r 4
opj -i "$work/rgb.ppm" -o layers.j2k -I -r 40,20,10
opj -i "$work/rgb16.png" -o rgb16.jp2
opj -i "$work/yuv420.raw" -o sub420.jp2 -F 64,48,3,8,u@1x1:2x2:2x2
python3 make_palette_jp2.py "$work" palette.jp2

# References.
for f in grey.j2k grey_lossy.j2k rgb.j2k rgb_lossy.j2k rgb.jp2 rgba.jp2 tiled.j2k levels6.j2k layers.j2k \
         palette.jp2; do
    opj_decompress -i "$f" -o "$work/out.raw" >/dev/null
    mv "$work/out.raw" "${f%.*}.opj.raw"
done
for r in 1 2; do
    opj_decompress -i levels6.j2k -o "$work/out.raw" -r $r >/dev/null
    mv "$work/out.raw" "levels6.r$r.opj.raw"
done
ff -i "$work/grey.pgm" -f rawvideo -pix_fmt gray grey.src.raw
ff -i "$work/rgb.ppm" -f rawvideo -pix_fmt rgb24 rgb.src.raw
ff -i "$work/rgb16.png" -f rawvideo -pix_fmt rgb48be rgb16.src.raw
ff -i rgb_lossy.j2k -f rawvideo -pix_fmt rgb24 rgb_lossy.ffmpeg.raw
ff -i grey_lossy.j2k -f rawvideo -pix_fmt gray grey_lossy.ffmpeg.raw
ff -i layers.j2k -f rawvideo -pix_fmt rgb24 layers.ffmpeg.raw
rm -f "$work"/*.raw

# 'mjp2' movies as ffmpeg writes them: each sample a whole JP2 file (signature, file type, header
# and code-stream boxes) under a description without 'jp2h'; 4:2:0 sYCC (colour space 18, its
# chroma sub-sampled) and RGB. The first sample of each copied out as it stands, and ffmpeg's own
# decoding of the first frame (sYCC read as full-range BT.601 with chroma by nearest sample).
ff -f lavfi -i testsrc2=size=64x48:rate=5 -frames:v 2 -c:v jpeg2000 -pix_fmt yuv420p ffmpeg_yuv420.mov
ff -f lavfi -i testsrc2=size=64x48:rate=5 -frames:v 2 -c:v jpeg2000 -pix_fmt rgb24 ffmpeg_rgb.mov
ff -f lavfi -i testsrc2=size=64x48:rate=5 -frames:v 2 -c:v jpeg2000 -pix_fmt yuv444p ffmpeg_yuv444.mov
# The same in MP4 files ('mp4v' descriptions of object type 0x6E), whose frames ffmpeg draws as it
# draws the .mov files'.
ff -f lavfi -i testsrc2=size=64x48:rate=5 -frames:v 2 -c:v jpeg2000 -pix_fmt yuv420p ffmpeg_yuv420.mp4
ff -f lavfi -i testsrc2=size=64x48:rate=5 -frames:v 2 -c:v jpeg2000 -pix_fmt yuv444p ffmpeg_yuv444.mp4
# Every frame of each movie as ffmpeg draws it, for the tool's decoding of the untouched files.
for m in ffmpeg_yuv420 ffmpeg_yuv444 ffmpeg_rgb; do
    ff -i $m.mov \
       -vf "scale=in_range=full:in_color_matrix=bt601:flags=neighbor+accurate_rnd+full_chroma_int,format=rgb24" \
       -f rawvideo $m.frames.ffmpeg.raw
done
for m in ffmpeg_yuv420 ffmpeg_rgb; do
    ff -i $m.mov -frames:v 1 -c:v copy -f image2 $m.jp2
done
ff -i ffmpeg_yuv420.mov -frames:v 1 \
   -vf "scale=in_range=full:in_color_matrix=bt601:flags=neighbor+accurate_rnd+full_chroma_int,format=rgb24" \
   -f rawvideo ffmpeg_yuv420.ffmpeg.raw
ff -i ffmpeg_rgb.mov -frames:v 1 -f rawvideo -pix_fmt rgb24 ffmpeg_rgb.ffmpeg.raw
# sub420.jp2 says sYCC too (opj_compress marks sub-sampled raw input so): ffmpeg's RGB of it.
ff -i sub420.jp2 \
   -vf "scale=in_range=full:in_color_matrix=bt601:flags=neighbor+accurate_rnd+full_chroma_int,format=rgb24" \
   -f rawvideo sub420.ffmpeg.raw
