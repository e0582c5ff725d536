#!/bin/sh
# H.261 streams made with ffmpeg (Debian) for the picture decoder tests. Raw H.261 (picture start
# codes, no container) and the same pictures in a movie file (tag 'H261', one picture a sample):
#   h261/testsrc2_qcif.h261, .mov   10 pictures of the moving test pattern, QCIF, quantiser 6
#   h261/pan_cif.h261, .mov         10 pictures of a crop panning over the mandelbrot picture, CIF,
#                                   quantiser 4 (motion-compensated types)
# and ffmpeg's framemd5 of each raw stream decoded as yuv420p (.framemd5).
# ffmpeg's encoder sends MTYPE rows 0, 2, 4 and 5 only (no quantiser changes at a fixed quantiser, no
# loop filter); tests/support/h261_rewriter.h turns macroblocks into the other rows.
set -e
cd "$(dirname "$0")/h261"
ffmpeg -v error -y -f lavfi -i "testsrc2=s=176x144:rate=25" -frames:v 10 -c:v h261 -qmin 6 -qmax 6 \
  -g 5 -bitexact -f h261 testsrc2_qcif.h261
pan="mandelbrot=s=480x360,trim=end_frame=1,loop=loop=9:size=1,crop=352:288:40+3*n:30-2*n"
ffmpeg -v error -y -f lavfi -i "$pan" -frames:v 10 -c:v h261 -qmin 4 -qmax 4 -g 10 \
  -bitexact -f h261 pan_cif.h261
for f in testsrc2_qcif pan_cif; do
  ffmpeg -v error -y -f h261 -i $f.h261 -c copy -tag:v H261 -bitexact $f.mov
  ffmpeg -v error -y -f h261 -i $f.h261 -pix_fmt yuv420p -f framemd5 $f.framemd5
done
ffmpeg -version | head -1 > ffmpeg.version
