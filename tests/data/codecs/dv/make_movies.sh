#!/bin/sh
# Makes the DV movies of the tool's tests (committed beside this script): ffmpeg's DV of testsrc2
# in a movie file, as the video handler reads it.
#   bars_dvc.mov    'dvc '  525/60 4:1:1, 25 Mb/s, two frames, bottom field first
#   bars_dvcp.mov   'dvcp'  625/50 4:2:0, 25 Mb/s, one frame
#   bars_dv5n.mov   'dv5n'  525/60 4:2:2, 50 Mb/s, one frame
# Needs Debian's ffmpeg.
set -eu
cd "$(dirname "$0")"
FF="ffmpeg -v error -y -nostdin"
EXACT="-map_metadata -1 -fflags +bitexact -flags:v +bitexact -threads 1"
$FF -f lavfi -i "testsrc2=size=720x480:rate=30000/1001" -frames:v 2 -vf setfield=bff -flags +ildct+ilme \
    -c:v dvvideo -pix_fmt yuv411p $EXACT -f mov bars_dvc.mov
$FF -f lavfi -i "testsrc2=size=720x576:rate=25" -frames:v 1 -c:v dvvideo -pix_fmt yuv420p $EXACT -f mov bars_dvcp.mov
$FF -f lavfi -i "testsrc2=size=720x480:rate=30000/1001" -frames:v 1 -c:v dvvideo -pix_fmt yuv422p $EXACT \
    -f mov bars_dv5n.mov
