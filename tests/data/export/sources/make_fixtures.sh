#!/bin/sh
# Small movies for the export source tests, made by ffmpeg (testsrc2):
#   jpeg10.mov  64 x 48, 10 fps, 10 'jpeg' frames (quality 2), which the rendered video procedure
#               decodes and the tests hold within 40 dB of ffmpeg's own decoding (done at test time)
set -e
cd "$(dirname "$0")"
FF="ffmpeg -hide_banner -loglevel error -y"
$FF -f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 10 -c:v mjpeg -q:v 2 -vtag jpeg jpeg10.mov
ffmpeg -version | head -1 > ffmpeg.version
