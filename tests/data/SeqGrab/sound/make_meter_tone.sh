#!/bin/sh
# The level meter's fixture: half a second of a 440 Hz tone at 22050 Hz, 16-bit stereo, the left
# channel at 0.9 of full scale (the meter's red zone), the right at 0.3.
set -e
cd "$(dirname "$0")"
ffmpeg -v error -y -f lavfi -i "aevalsrc=0.9*sin(2*PI*440*t)|0.3*sin(2*PI*440*t):s=22050:d=0.5" \
    -c:a pcm_s16le meter_tone.wav
