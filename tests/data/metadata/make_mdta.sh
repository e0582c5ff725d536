#!/bin/sh
# Makes mdta.mov, a one-frame movie whose 'moov'/'udta' holds a 'meta' atom with 'keys' and
# 'ilst' (ffmpeg writes it for -movflags use_metadata_tags), and mdta.tags.json, the
# format tags ffprobe reads back from it (the three ftyp tags among them), and
# mdta.mov.atoms, the atom tree ffprobe reports.
set -e
export LC_ALL=C.UTF-8
cd "$(dirname "$0")"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=black:s=16x16:d=0.04 -frames:v 1 \
    -c:v mjpeg -bitexact -fflags +bitexact -movflags use_metadata_tags \
    -metadata com.example.title=hello -metadata "com.example.note=two words" \
    -metadata "$(printf 'com.example.caf\303\251=d\303\251j\303\240')" -metadata x=1 -f mov mdta.mov
ffprobe -v error -show_entries format_tags -of json mdta.mov > mdta.tags.json
# The atom tree as ffprobe walks it: "type parent size", one atom a line.
ffprobe -v trace mdta.mov 2>&1 | sed -n "s/.*type:'\([^']*\)' parent:'\([^']*\)' sz: \([0-9]*\) .*/\1 \2 \3/p" \
    > mdta.mov.atoms
