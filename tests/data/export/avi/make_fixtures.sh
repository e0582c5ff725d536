#!/bin/sh
# Small movies for the AVI exporter tests, made by ffmpeg (testsrc2 and sines). The tests export
# them as AVI files and compare, at test time, what ffprobe and ffmpeg read back with ffmpeg's own
# reading of these sources (frames by framemd5 or PSNR, sound as 16-bit little-endian PCM):
#   raw_pcm16.mov   'raw ' 32-bit 64 x 48, 10 fps, 10 frames; 'twos' stereo 48 kHz, 1 s
#   jpeg_pcm8.mov   'jpeg' 64 x 48, 15 fps, 15 frames (quality 2); 'raw ' (unsigned 8-bit) mono
#                   22.05 kHz, 0.5 s (shorter than the video)
#   raw_ulaw.mov    'raw ' 32-bit 64 x 48, 12 fps, 6 frames; 'ulaw' mono 8 kHz, 1 s (longer)
#   pcm16_44k.mov   sound only: 'twos' mono 44.1 kHz, 0.29 s (12789 frames: an odd 8-bit chunk)
# Run from anywhere: ./make_fixtures.sh  (needs Debian's ffmpeg).
set -e
cd "$(dirname "$0")"
FF="ffmpeg -hide_banner -loglevel error -y -nostdin -threads 1"
EXACT="-map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact"
V="testsrc2=size=64x48"
$FF -f lavfi -i "$V:rate=10:duration=1" -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t):s=48000:d=1" \
    -c:v rawvideo -pix_fmt argb -c:a pcm_s16be $EXACT raw_pcm16.mov
$FF -f lavfi -i "$V:rate=15:duration=1" -f lavfi -i "aevalsrc=0.5*sin(2*PI*300*t):s=22050:d=0.5" \
    -c:v mjpeg -q:v 2 -vtag jpeg -c:a pcm_u8 $EXACT jpeg_pcm8.mov
$FF -f lavfi -i "$V:rate=12:duration=0.5" -f lavfi -i "aevalsrc=0.5*sin(2*PI*500*t):s=8000:d=1" \
    -c:v rawvideo -pix_fmt argb -c:a pcm_mulaw $EXACT raw_ulaw.mov
$FF -f lavfi -i "aevalsrc=0.5*sin(2*PI*700*t):s=44100:d=0.29" -c:a pcm_s16be $EXACT pcm16_44k.mov

# Steps outside what the exporter takes for a frame rate (1/100 s to 10 s): 16 x 16 'raw ' frames at
# 250 fps (10 frames) and at one frame each 20 s (2 frames).
$FF -f lavfi -i "testsrc2=size=16x16:rate=250" -frames:v 10 -c:v rawvideo -pix_fmt argb $EXACT step_fast.mov
$FF -f lavfi -i "testsrc2=size=16x16:rate=1/20" -frames:v 2 -c:v rawvideo -pix_fmt argb $EXACT step_slow.mov
ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version
