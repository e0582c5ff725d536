#!/bin/sh
# A panned picture for the H.261 motion estimator: one frame of ffmpeg's uniform noise, blurred and
# stretched into a smooth texture, cut into three CIF luma pictures (gray, 352 x 288) whose window moves by
# (+3, +2) and then (-5, +4) samples, so that picture k + 1 shows the content of picture k moved
# by (-3, -2) and then (+5, -4): the vectors (3, 2) and (-5, 4) predict them.
set -e
cd "$(dirname "$0")"
ffmpeg -v error -y -f lavfi -i color=c=gray:size=400x320:rate=25 \
    -vf "format=gray,noise=alls=100:allf=u:all_seed=261,gblur=sigma=3,lut=c0='clip((val-127)*6+128,0,255)',trim=end_frame=1,loop=loop=2:size=1:start=0,crop=352:288:'if(eq(n,0),20,if(eq(n,1),23,18))':'if(eq(n,0),12,if(eq(n,1),14,18))',format=gray" \
    -frames:v 3 -pix_fmt gray -f rawvideo pan_cif.gray
ffmpeg -version | head -1 > ffmpeg.version
