#!/bin/sh
# Makes the small H.264 movies whose stream facts and tags the probe tests read against ffprobe:
# profiles and pixel formats, frame rates, a matrix turning the picture, the media headers'
# languages (a classic code in the .mov files, packed letters in the .mp4 ones) and dates; the
# sample range of the pictures and the profile of the sound.
# Run from anywhere: ./make_fixtures.sh  (needs Debian's ffmpeg).
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin"
EXACT="-fflags +bitexact -flags:v +bitexact -flags:a +bitexact"
X264="-c:v libx264 -threads 1 -preset veryfast -g 10"
VSRC="-f lavfi -i testsrc2=size=64x48:rate"
DATE="-metadata creation_time=2024-05-06T07:08:09Z"

# High 4:2:0 at 25 fps with AAC in German; the video in French, turned 90 degrees by the
# muxer's matrix on a copy (the 'rotate' tag takes effect when the stream is copied).
$FF $VSRC=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.4 $EXACT $X264 -profile:v high \
    -pix_fmt yuv420p -c:a aac -b:a 32k -metadata:s:v:0 language=fra -metadata:s:a:0 language=deu \
    $DATE tmp_high.mov
$FF -i tmp_high.mov -map 0 -c copy $EXACT -metadata:s:v:0 rotate=90 $DATE high_rot90.mov
# High 4:2:2 10-bit at 30000/1001 in Japanese, turned 270 degrees.
$FF $VSRC=30000/1001 -frames:v 12 $EXACT $X264 -profile:v high422 -pix_fmt yuv422p10le \
    -metadata:s:v:0 language=jpn $DATE tmp_422.mp4
$FF -i tmp_422.mp4 -c copy $EXACT -metadata:s:v:0 rotate=270 high422_10_rot270.mp4
# Constrained Baseline at 15 fps, no language (undetermined), turned upside down.
$FF $VSRC=15 -frames:v 8 $EXACT $X264 -profile:v baseline -pix_fmt yuv420p tmp_base.mp4
$FF -i tmp_base.mp4 -c copy $EXACT -metadata:s:v:0 rotate=180 baseline_rot180.mp4
# High 4:4:4 Predictive (8-bit 4:4:4) at 24 fps in a .mov, in English.
$FF $VSRC=24 -frames:v 6 $EXACT $X264 -profile:v high444 -pix_fmt yuv444p \
    -metadata:s:v:0 language=eng high444.mov
# AAC in an .mp4 whose tags ffmpeg writes as the user data's 'meta' item list ('ilst'), in UTF-8.
$FF -f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.2 $EXACT -c:a aac -b:a 16k \
    -metadata title="Café ☕" -metadata artist="Orvane Ensemble" -metadata album="Tags" \
    -metadata comment="made by ffmpeg" -metadata date=2024 items.mp4
# Full-range pictures, which ffprobe names yuvj420p, yuvj444p (8 bits; 10 bits keep their name) and,
# for a monochrome stream, yuvj420p.
$FF $VSRC=25 -frames:v 6 $EXACT $X264 -profile:v high -pix_fmt yuvj420p full420.mov
$FF $VSRC=25 -frames:v 6 $EXACT $X264 -profile:v high444 -pix_fmt yuvj444p full444.mp4
$FF $VSRC=25 -frames:v 4 $EXACT $X264 -profile:v high10 -pix_fmt yuv420p10le -color_range pc full420_10.mp4
$FF $VSRC=25 -frames:v 4 $EXACT $X264 -pix_fmt gray gray.mp4
# AAC profiles other than LC: Main in an .mp4, LTP in a .mov (its 'esds' inside the 'wave' atom).
$FF -f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.2 $EXACT -c:a aac -profile:a aac_main -b:a 16k \
    aac_main.mp4
$FF -f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.2 $EXACT -c:a aac -strict -2 -profile:a aac_ltp \
    -b:a 16k aac_ltp.mov
rm -f tmp_high.mov tmp_422.mp4 tmp_base.mp4
ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version
