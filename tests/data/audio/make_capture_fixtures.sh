#!/bin/sh
# The audio capture tests' WAVE fixtures: a few sines (a different one per channel) as 16-bit, 24-bit
# and float WAVE files of 1, 2 and 6 channels, 1200 frames at 48 kHz, with the MD5 of ffmpeg's own
# float decode of each (ffmpeg -f f32le) in capture_fixtures.md5 ("NAME MD5").
set -e
cd "$(dirname "$0")"
src() {
    case "$1" in
        1) echo "0.5*sin(2*PI*440*t)" ;;
        2) echo "0.5*sin(2*PI*440*t)|0.25*sin(2*PI*1000*t+1)" ;;
        6) echo "0.5*sin(2*PI*440*t)|0.4*sin(2*PI*550*t)|0.3*sin(2*PI*660*t)|0.2*sin(2*PI*770*t)|0.9*sin(2*PI*60*t)|-0.7*sin(2*PI*880*t)" ;;
    esac
}
: > capture_fixtures.md5
for spec in s16:1 s24:2 f32:6 s16:6 u8:2 s32:1; do
    codec=${spec%:*}
    ch=${spec#*:}
    name=capture_${codec}_${ch}ch.wav
    case $codec in
        f32) c=pcm_f32le ;;
        u8) c=pcm_u8 ;;
        *) c=pcm_${codec}le ;;
    esac
    ffmpeg -v error -y -f lavfi -i "aevalsrc=$(src "$ch"):s=48000:d=0.025" -c:a $c -fflags +bitexact -flags:a +bitexact "$name"
    md5=$(ffmpeg -v error -i "$name" -f f32le -c:a pcm_f32le - | md5sum | cut -d' ' -f1)
    echo "$name $md5" >> capture_fixtures.md5
done
# The same samples without a header, for the raw-file input.
ffmpeg -v error -y -i capture_s24_2ch.wav -f s24le -c:a pcm_s24le capture_s24_2ch.raw
ffmpeg -v error -y -i capture_f32_6ch.wav -f f32le -c:a pcm_f32le capture_f32_6ch.raw
