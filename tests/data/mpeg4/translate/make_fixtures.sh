#!/bin/sh
# Makes the atom translators' test files with ffmpeg: H.264 with B-frames (so an edit list and
# composition offsets) and AAC with stream languages, a copyright notice and a timecode track,
# in .mov, .mp4 and .3gp; timed text in .mov and .mp4; 25 sound tracks of 25 languages in .mov
# and .mp4; and av_v1.mov, av.mov with version-1 'mvhd', 'tkhd', 'mdhd' and 'elst' (rewrite_v1.py).
# Run from anywhere: ./make_fixtures.sh  (needs Debian's ffmpeg with libx264, and python3).
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin -threads 1"
EXACT="-fflags +bitexact -flags +bitexact"
ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version

AV="-f lavfi -i testsrc=size=64x48:rate=25:d=0.4 -f lavfi -i sine=f=440:r=44100:d=0.4"
CODECS="-c:v libx264 -pix_fmt yuv420p -bf 2 -g 5 -c:a aac -b:a 48k"
META="-metadata:s:v language=fra -metadata:s:a language=deu -metadata copyright=(c)Vistrel -timecode 01:00:00:00"
for ext in mov mp4 3gp; do
    $FF $AV -map 0 -map 1 $EXACT $CODECS $META av.$ext
done

cat > text.srt <<'SRT'
1
00:00:00,000 --> 00:00:00,200
Hello

2
00:00:00,200 --> 00:00:00,400
World
SRT
for ext in mov mp4; do
    $FF -f lavfi -i testsrc=size=64x48:rate=25:d=0.4 -i text.srt -map 0 -map 1 $EXACT \
        -c:v libx264 -pix_fmt yuv420p -c:s mov_text -metadata:s:s language=eng text.$ext
done
rm text.srt

LANGS="eng fra deu ita nld swe spa dan por nor heb jpn ara fin ell isl mlt tur hrv urd hin tha kor pol rus"
for ext in mov mp4; do
    set -- -f lavfi -i sine=f=440:r=8000:d=0.05
    i=0
    for l in $LANGS; do
        set -- "$@" -map 0:a -metadata:s:a:$i language=$l
        i=$((i + 1))
    done
    $FF "$@" $EXACT -c:a aac -b:a 16k langs.$ext
done

python3 rewrite_v1.py av.mov av_v1.mov
