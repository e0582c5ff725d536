#!/bin/sh
# Makes the movies the classic sound handler's play tests read (needs Debian's ffmpeg).
# ima4_chunks.mov: two seconds of IMA 4:1 stereo at 22050 Hz beside a tiny video track, so
# the sound lies in many chunks (of about 87 packets) instead of one.
set -eu
cd "$(dirname "$0")"
FF="ffmpeg -v error -y -nostdin -threads 1"
EXACT="-map_metadata -1 -fflags +bitexact -flags:a +bitexact -flags:v +bitexact"
$FF -f lavfi -i 'aevalsrc=0.5*sin(2*PI*(300+t*40)*t)|0.3*sin(2*PI*500*t+1):s=22050:d=2' \
    -f lavfi -i color=s=8x8:r=4:d=2 $EXACT -c:a adpcm_ima_qt -c:v rawvideo -pix_fmt rgb24 ima4_chunks.mov
