#!/bin/sh
# Makes the raw DV streams the DV stream exporter's tests read, in the folder given (six frames
# each, without sound; together about 1.5 MB, so they are made at test time):
#   ntsc.dv    525/60 DV (4:1:1), 29.97 frames a second
#   pal.dv     625/50 DV (4:2:0), 25 frames a second
#   pal50.dv   625/50 DVCPRO50 (4:2:2, two channels a frame)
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

for name in ntsc pal pal50; do
    ffprobe -v error -f dv -select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate \
        -of default=noprint_wrappers=1 "$name.dv" > "$name.probe"
done
