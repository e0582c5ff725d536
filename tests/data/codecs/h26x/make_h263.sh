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
