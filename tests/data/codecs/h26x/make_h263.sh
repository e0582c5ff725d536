#!/bin/sh
# H.263 streams made with ffmpeg (Debian) for the picture layer and decoder tests, raw H.263
# (picture start codes, no container), QCIF:
#   testsrc2_qcif_q10.h263   3 pictures of the moving test pattern at a fixed quantiser of 10
#   pan_qcif_q2.h263         6 pictures of a crop panning over the mandelbrot picture, quantiser 2
#                            (the post-filters stay off), a GOB header every 200 bytes or so
#   pan_qcif_obmc.h263       the same at quantiser 8 with four vectors and overlapped prediction
#   pan_qcif_obmc.vstats     the encoder's statistics of that stream: the luma PSNR of its own
#                            reconstruction to the source, picture by picture (the stream is the
#                            same with and without +psnr)
set -e
cd "$(dirname "$0")"
ffmpeg -v error -y -f lavfi -i "testsrc2=s=176x144:rate=25" -frames:v 3 -c:v h263 -qmin 10 -qmax 10 \
  -bitexact -f h263 testsrc2_qcif_q10.h263
pan="mandelbrot=s=320x240,trim=end_frame=1,loop=loop=5:size=1,crop=176:144:40+5*n:60-3*n"
ffmpeg -v error -y -f lavfi -i "$pan" -frames:v 6 -c:v h263 -qmin 2 -qmax 2 -ps 200 \
  -bitexact -f h263 pan_qcif_q2.h263
ffmpeg -v error -y -f lavfi -i "$pan" -frames:v 6 -c:v h263 -qmin 8 -qmax 8 -flags +mv4+psnr -obmc 1 \
  -bitexact -vstats_file pan_qcif_obmc.vstats -f h263 pan_qcif_obmc.h263
# For the bit-exact tests (every AC event dropped, the quantiser pinned): the other source formats
# and four vectors without overlapped prediction.
#   testsrc2_sqcif_q6.h263   sub-QCIF, 3 pictures at quantiser 6
#   pan_cif_q12.h263         CIF, 3 pictures of a panned crop at quantiser 12, a GOB header every
#                            500 bytes or so
#   pan_qcif_mv4.h263        QCIF, 6 pictures at quantiser 8 with four vectors
ffmpeg -v error -y -f lavfi -i "testsrc2=s=128x96:rate=25" -frames:v 3 -c:v h263 -qmin 6 -qmax 6 \
  -bitexact -f h263 testsrc2_sqcif_q6.h263
ffmpeg -v error -y -f lavfi -i "mandelbrot=s=640x480,trim=end_frame=1,loop=loop=2:size=1,crop=352:288:40+5*n:60-3*n" \
  -frames:v 3 -c:v h263 -qmin 12 -qmax 12 -ps 500 -bitexact -f h263 pan_cif_q12.h263
ffmpeg -v error -y -f lavfi -i "$pan" -frames:v 6 -c:v h263 -qmin 8 -qmax 8 -flags +mv4 \
  -bitexact -f h263 pan_qcif_mv4.h263
# The vectors libavcodec exports for each inter macroblock of those streams (h263_mvdump.c; needs
# libavcodec-dev, libavutil-dev, pkg-config, cc): NAME.mvs.txt.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cc -O1 -o "$tmp/h263_mvdump" h263_mvdump.c $(pkg-config --cflags --libs libavcodec libavutil)
pkg-config --modversion libavcodec | sed 's/^/libavcodec /' > h263_mvs.version
for name in testsrc2_sqcif_q6 testsrc2_qcif_q10 pan_qcif_q2 pan_qcif_mv4 pan_qcif_obmc pan_cif_q12; do
  "$tmp/h263_mvdump" "$name.h263" > "$name.mvs.txt"
done
