#!/bin/sh
# Makes the raw DV streams the DV stream exporter's tests read, in the folder given (six frames
# each, without sound; together about 1.5 MB, so they are made at test time):
#   ntsc.dv    525/60 DV (4:1:1), 29.97 frames a second
#   pal.dv     625/50 DV (4:2:0), 25 frames a second
#   pal50.dv   625/50 DVCPRO50 (4:2:2, two channels a frame)
# and the DV movies the exporter component's tests export, with 16-bit big-endian stereo sound as
# long as the video:
#   ntsc48.mov ntsc32.mov   525/60 DV ('dvc '), 10 frames; 48 and 32 kHz
#   pal44.mov               625/50 DV ('dvcp'), 6 frames; 44.1 kHz
#   pal50_48.mov            625/50 DVCPRO50 ('dv5p'), 6 frames; 48 kHz
# and movies of other codecs, which the exporter encodes again:
#   yuv.mov    '2vuy' 720 x 480, 29.97 frames a second, 3 frames
#   png.mov    'png ' 720 x 576, 25 frames a second, 3 frames
# (NAME.gray: their luma as ffmpeg reads it, 8 bits a pixel).
# For each DV movie NAME.frames holds its DV frames as they are stored and NAME.pcm its sound as
# 16-bit big-endian stereo, both copied out by ffmpeg.
# For each NAME, NAME.probe holds ffprobe's codec, size and frame rate of the stream.
# Usage: make_dv_streams.sh FOLDER. Needs Debian's ffmpeg and ffprobe.
set -eu
out=$1
mkdir -p "$out"
cd "$out"

FF="ffmpeg -v error -y -nostdin"
EXACT="-map_metadata -1 -fflags +bitexact -flags:v +bitexact -threads 1"

$FF -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 6 -an -c:v dvvideo -pix_fmt yuv411p $EXACT -f dv ntsc.dv
$FF -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 6 -an -c:v dvvideo -pix_fmt yuv420p $EXACT -f dv pal.dv
$FF -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 6 -an -c:v dvvideo -pix_fmt yuv422p $EXACT -f dv pal50.dv

tone() { echo "aevalsrc=0.5*sin(2*PI*440*t)+0.2*sin(2*PI*3000*t)|0.4*sin(2*PI*660*t)-0.3*sin(2*PI*5000*t):s=$1:d=$2"; }
$FF -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "$(tone 48000 0.333667)" -t 0.333667 \
    -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16be $EXACT ntsc48.mov
$FF -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "$(tone 32000 0.333667)" -t 0.333667 \
    -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16be $EXACT ntsc32.mov
$FF -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "$(tone 44100 0.24)" -t 0.24 \
    -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16be $EXACT pal44.mov
$FF -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "$(tone 48000 0.24)" -t 0.24 \
    -c:v dvvideo -pix_fmt yuv422p -c:a pcm_s16be $EXACT pal50_48.mov
for name in ntsc48 ntsc32 pal44 pal50_48; do
    $FF -i "$name.mov" -map 0:v -c copy -f rawvideo "$name.frames"
    $FF -i "$name.mov" -map 0:a -c:a pcm_s16be -f s16be "$name.pcm"
done

$FF -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 3 -c:v rawvideo -pix_fmt uyvy422 -vtag 2vuy $EXACT yuv.mov
$FF -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 3 -c:v png $EXACT png.mov
for name in yuv png; do
    $FF -i "$name.mov" -pix_fmt gray -f rawvideo "$name.gray"
done

for name in ntsc pal pal50; do
    ffprobe -v error -f dv -select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate \
        -of default=noprint_wrappers=1 "$name.dv" > "$name.probe"
done
