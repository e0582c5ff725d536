#!/bin/sh
# Makes a tiny movie and the "data:" URLs that carry it, then asks ffprobe what it reads
# from the base64 URL (ffmpeg's own data: protocol; it takes no percent-escaped form), as the
# reference for the handle handler. The percent form is escaped by Python's urllib.
set -e
cd "$(dirname "$0")"
ffmpeg -v error -y -f lavfi -i color=c=red:s=16x16:d=0.04:r=25 -frames:v 1 -c:v mjpeg \
    -fflags +bitexact -flags +bitexact -map_metadata -1 tiny.mov
{ printf 'data:video/vistrel;base64,'; base64 -w 0 tiny.mov; } > tiny.mov.base64.url
# The same in 76-column lines, as mail and many tools wrap it (ffmpeg refuses the breaks).
{ printf 'data:video/vistrel;base64,'; base64 -w 76 tiny.mov; } > tiny.mov.wrapped.url
python3 -c 'import urllib.parse,sys; sys.stdout.write("data:video/vistrel," + urllib.parse.quote(open("tiny.mov","rb").read(), safe=""))' > tiny.mov.percent.url
for form in base64; do
    ffprobe -v error -show_entries packet=pos,size -of json \
        "$(cat tiny.mov.$form.url)" > tiny.mov.$form.probe.json
done
ffmpeg -version | head -1 > ffmpeg.version
