#!/bin/sh
# Writes the Photo CD decompressor's fixtures into OUTDIR (the packs are too large to keep in the tree; the
# tests run this once per build tree):
#   im.pcd            ImageMagick's image pack of a testsrc2 image (Base/16, Base/4 and Base)
#   im_lowres4.yuv    ffmpeg's photocd decodes of that pack at Base/16 (-lowres 4), Base/4 (-lowres 3) and
#   im_lowres3.yuv    Base (-lowres 2) as yuv420p; ffmpeg takes the resolutions below Base only from a file
#   im_lowres2.yuv    of a 16Base pack's length, so it reads a copy padded with zeros (im_padded.pcd)
#   p4base.pcd ...    make_pcd.py's packs with 4Base and 16Base residuals, bare images and the luma they
#                     code (see make_pcd.py)
# Run: sh tests/data/still/photocd/make_fixtures.sh OUTDIR
set -e
here="$(cd "$(dirname "$0")" && pwd)"
out="$1"
mkdir -p "$out"
cd "$out"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=768x512:rate=1 -frames:v 1 src.png
convert src.png im.pcd
python3 -c 'import sys; d = open("im.pcd", "rb").read(); open("im_padded.pcd", "wb").write(d + bytes(5000000 - len(d)))'
for l in 2 3 4; do
    ffmpeg -hide_banner -loglevel error -y -lowres $l -i im_padded.pcd -f rawvideo -pix_fmt yuv420p im_lowres$l.yuv
done
python3 "$here/make_pcd.py" .
rm -f src.png im_padded.pcd
