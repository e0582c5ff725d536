#!/bin/sh
# The audio channel's fixtures: a float input of two tones and ffmpeg's encodes of it, and a 5.1 input
# with ffmpeg's stereo downmix. Run from this folder; needs ffmpeg.
set -e
ff="ffmpeg -hide_banner -loglevel error -y"
$ff -f lavfi -i "aevalsrc=0.6*sin(2*PI*440*t)|0.4*sin(2*PI*1000*t+1):s=48000:d=0.25" -f f32le in_f32le_2ch.raw
for f in s16be s24le f32be; do
    $ff -f f32le -ar 48000 -ac 2 -i in_f32le_2ch.raw -c:a pcm_$f -f $f out_$f.raw
done
$ff -f f32le -ar 48000 -ac 2 -i in_f32le_2ch.raw -flags:a +bitexact -c:a aac -b:a 128k -f adts out_aac128.adts
$ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*300*t)|0.4*sin(2*PI*500*t)|0.3*sin(2*PI*700*t)|0.2*sin(2*PI*900*t)|0.25*sin(2*PI*1100*t)|0.15*sin(2*PI*1300*t):s=48000:d=0.1:c=5.1" -f f32le in_f32le_6ch.raw
$ff -f f32le -ar 48000 -ac 6 -channel_layout 5.1 -i in_f32le_6ch.raw -ac 2 -f f32le downmix_f32le_2ch.raw
md5sum *.raw *.adts > sgaudio_fixtures.md5
