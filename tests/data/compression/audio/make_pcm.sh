#!/bin/sh
# The standard audio compression component's outside truth for its PCM and G.711 outputs: two
# 2048-frame stereo 44.1 kHz sources (a tone with noise, s16be and s24le) and what ffmpeg's
# encoders make of them. Run from anywhere; ffmpeg's version is written beside the files.
set -e
cd "$(dirname "$0")"
ff="ffmpeg -v error -y"
$ff -f lavfi -i "aevalsrc=exprs=0.6*sin(2*PI*440*t)+0.3*(random(0)-0.5)|0.5*sin(2*PI*1003*t)-0.2*(random(1)-0.5):s=44100:d=1" \
    -af atrim=end_sample=2048 -f s16be source_s16be.raw
$ff -f lavfi -i "aevalsrc=exprs=0.7*sin(2*PI*311*t)+0.2*(random(2)-0.5)|0.4*sin(2*PI*2011*t)+0.3*(random(3)-0.5):s=44100:d=1" \
    -af atrim=end_sample=2048 -c:a pcm_s24le -f s24le source_s24le.raw
for f in u8 s16le s24be s24le s32be s32le f32be f32le f64be mulaw alaw; do
    $ff -f s16be -ar 44100 -ac 2 -i source_s16be.raw -f $f from_s16be.$f
done
for f in s16be s32le f32be; do
    $ff -f s24le -ar 44100 -ac 2 -i source_s24le.raw -f $f from_s24le.$f
done
ffmpeg -version | head -1 > ffmpeg.version
