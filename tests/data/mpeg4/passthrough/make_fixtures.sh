#!/bin/sh
# Makes the MPEG-4 exporter's pass-through test files with ffmpeg:
# - mp4v_aac.mov: MPEG-4 visual and AAC (what 'isma' passes);
# - chapters.mov: H.264 and AAC, timed text as a movie text track of 3GPP samples ('tx3g' under
#   the 'text' handler: ffmpeg names that track 'sbtl', text_handler.py renames it), two chapters
#   ("Opening", "Closing") as ffmpeg writes them (a disabled 'text' track the first track refers
#   to), and a JPEG track of two pictures that the tests make the chapter images.
# Run from anywhere: ./make_fixtures.sh  (needs Debian's ffmpeg with libx264, and python3).
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin -threads 1"
EXACT="-fflags +bitexact -flags +bitexact"
ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version

$FF -f lavfi -i testsrc=size=176x144:rate=25:d=0.6 -f lavfi -i sine=f=440:r=44100:d=0.6 -map 0 -map 1 \
    -map_metadata -1 $EXACT -c:v mpeg4 -pix_fmt yuv420p -c:a aac -b:a 48k mp4v_aac.mov

cat > chapters.txt <<'META'
;FFMETADATA1
[CHAPTER]
TIMEBASE=1/1000
START=0
END=300
title=Opening
[CHAPTER]
TIMEBASE=1/1000
START=300
END=600
title=Closing
META
cat > text.srt <<'SRT'
1
00:00:00,000 --> 00:00:00,300
Hello

2
00:00:00,300 --> 00:00:00,600
World
SRT
$FF -f lavfi -i testsrc=size=64x48:rate=25:d=0.6 -f lavfi -i sine=f=440:r=44100:d=0.6 -i text.srt \
    -f lavfi -i testsrc=size=64x48:rate=5:d=0.6 -i chapters.txt \
    -map 0 -map 1 -map 2 -map 3 -map_metadata 4 -map_chapters 4 $EXACT \
    -c:v:0 libx264 -pix_fmt yuv420p -c:a aac -b:a 48k -c:s mov_text -tag:s tx3g -metadata:s:s language=eng \
    -c:v:1 mjpeg -q:v:1 5 chapters.mov
rm chapters.txt text.srt
python3 text_handler.py chapters.mov
