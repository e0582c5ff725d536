#!/bin/sh
# Makes the MPEG-4 export's group sources: two AAC sound tracks of one alternate group (ffmpeg's
# movie muxer puts the sound tracks of a file in one group and enables the first), a fifth of a
# second each, in a movie file.
# Run from anywhere: ./make_fixtures.sh  (needs Debian's ffmpeg).
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin -threads 1"
EXACT="-map_metadata -1 -fflags +bitexact -flags +bitexact"
ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version

$FF -f lavfi -i sine=f=440:r=44100:d=0.2 -f lavfi -i sine=f=880:r=44100:d=0.2 -map 0 -map 1 $EXACT \
    -c:a aac -b:a 64k -metadata:s:a:0 language=eng -metadata:s:a:1 language=fra two_aac.mov
