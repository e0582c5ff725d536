#!/bin/sh
# Makes the DV movies the video media handler's extension tests read, in the folder given (one
# frame each; together over a megabyte, so they are made at test time):
#   pal.mov     PAL DV ('dvcp'), interlaced, 4:3
#   ntsc.mov    NTSC DV ('dvc '), interlaced, 4:3
#   ntscp.mov   NTSC DV whose source control packs say progressive
#   dv50w.mov   PAL DVCPRO50 ('dv5p'), interlaced, 16:9
#   hd.mov      DVCPRO HD ('dvh5'), 1440x1080
# For each NAME, NAME.probe holds ffprobe's codec tag, field order and display aspect ratio of
# the movie as ffmpeg wrote it, and NAME_bare.mov is the same movie without its descriptions'
# 'fiel', 'pasp', 'clap' and 'colr' extensions (strip_extensions.py).
# Usage: make_dv.sh FOLDER. Needs Debian's ffmpeg, ffprobe and python3.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out"
cd "$out"

FF="ffmpeg -v error -y -nostdin"
EXACT="-map_metadata -1 -fflags +bitexact -flags:v +bitexact -threads 1"
PAL="-f lavfi -i testsrc=size=720x576:rate=25"
NTSC="-f lavfi -i testsrc=size=720x480:rate=30000/1001"
FIELDS="-vf setfield=bff -flags +ildct+ilme"

$FF $PAL -frames:v 1 $FIELDS -c:v dvvideo -pix_fmt yuv420p -aspect 4:3 $EXACT pal.mov
$FF $NTSC -frames:v 1 $FIELDS -c:v dvvideo -pix_fmt yuv411p -aspect 4:3 $EXACT ntsc.mov
$FF $NTSC -frames:v 1 -c:v dvvideo -pix_fmt yuv411p -aspect 4:3 $EXACT ntscp.mov
$FF $PAL -frames:v 1 $FIELDS -c:v dvvideo -pix_fmt yuv422p -aspect 16:9 $EXACT dv50w.mov
$FF -f lavfi -i testsrc=size=1440x1080:rate=25 -frames:v 1 -c:v dvvideo -pix_fmt yuv422p $EXACT hd.mov

for name in pal ntsc ntscp dv50w hd; do
    ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string,field_order,display_aspect_ratio \
        -of default=noprint_wrappers=1 "$name.mov" > "$name.probe"
    flags=
    [ "$name" = ntscp ] && flags=--progressive
    python3 "$here/strip_extensions.py" "$name.mov" "${name}_bare.mov" $flags
done
