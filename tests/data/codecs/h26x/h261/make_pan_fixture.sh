#!/bin/sh
# A panned picture for the H.261 motion estimator: ffmpeg's testsrc2 frame, frozen, cut into
# three CIF luma pictures (gray, 352 x 288) whose window moves by (+3, +2) and then (-5, +4)
# samples, so picture k + 1 shows the content of picture k moved by (-3, -2) and (+5, -4).
set -e
cd "$(dirname "$0")"
ffmpeg -v error -y -f lavfi -i testsrc2=size=400x320:rate=25 \
    -vf "trim=end_frame=1,loop=loop=2:size=1:start=0,format=gray,crop=352:288:'if(eq(n,0),20,if(eq(n,1),23,18))':'if(eq(n,0),12,if(eq(n,1),14,18))'" \
    -frames:v 3 -f rawvideo pan_cif.gray
ffmpeg -version | head -1 > ffmpeg.version
