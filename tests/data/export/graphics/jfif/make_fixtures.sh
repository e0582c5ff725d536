#!/bin/sh
# The JFIF exporter's transcode fixtures, made by libjpeg-turbo's cjpeg from one ffmpeg test picture:
# baseline, progressive, restart markers every row, grey; and markers.jpg, the baseline file with an APP13
# from exiftool's IPTC tags and an APP14 and a comment inserted by add_segments.py.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -v error -f lavfi -i testsrc2=size=64x48 -frames:v 1 -pix_fmt rgb24 "$tmp/src.ppm"
cjpeg -quality 85 "$tmp/src.ppm" > baseline.jpg
cjpeg -quality 85 -progressive "$tmp/src.ppm" > progressive.jpg
cjpeg -quality 85 -restart 1 "$tmp/src.ppm" > restart.jpg
cjpeg -quality 85 -grayscale "$tmp/src.ppm" > grey.jpg
cp baseline.jpg "$tmp/iptc.jpg"
exiftool -q -overwrite_original -IPTC:Keywords=vistrel -IPTC:City=Lyon "$tmp/iptc.jpg"
python3 add_segments.py "$tmp/iptc.jpg" markers.jpg
cjpeg -version 2>&1 | head -1 > tools.version
exiftool -ver >> tools.version
