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
# pcm_chunks.mov: half a second of 16-bit big-endian mono at 8000 Hz beside a video track of
# 8 frames a second: four chunks of 1000 samples.
$FF -f lavfi -i 'aevalsrc=0.5*sin(2*PI*(300+t*400)*t):s=8000:d=0.5' \
    -f lavfi -i color=s=8x8:r=8:d=0.5 $EXACT -c:a pcm_s16be -c:v rawvideo -pix_fmt rgb24 pcm_chunks.mov
# pcm_after_gap.mov: half a second of 16-bit stereo at 44100 Hz after an empty first edit of a
# quarter of a second (its start, 11025 frames in, falls inside the play tool's third device
# buffer of 4096 frames).
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
$FF -f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*660*t+1):s=44100:d=0.5' $EXACT -c:a pcm_s16be \
    "$tmp/tone.mov"
$FF -itsoffset 0.25 -i "$tmp/tone.mov" -c copy $EXACT pcm_after_gap.mov
