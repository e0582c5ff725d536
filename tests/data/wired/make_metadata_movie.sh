#!/bin/sh
# Writes metadata.mov: a movie file with a title and a copyright (the movie's user data items
# 0xA9 'nam' and 0xA9 'cpy') and three chapters, with ffprobe's report of its format, streams
# and chapters (metadata.txt), which the wired movie operands are compared with.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/chapters.txt" <<'META'
;FFMETADATA1
[CHAPTER]
TIMEBASE=1/1000
START=0
END=800
title=First
[CHAPTER]
TIMEBASE=1/1000
START=800
END=1600
title=Second part
[CHAPTER]
TIMEBASE=1/1000
START=1600
END=2000
title=Last
META
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=gray:size=40x30:rate=5:duration=2" -i "$tmp/chapters.txt" \
    -map 0 -map_chapters 1 -metadata title="Wired Title" -metadata copyright="2026 Vistrel" \
    -c:v mjpeg -q:v 31 metadata.mov
# Only the fields the tests compare are kept.
ffprobe -v error -show_entries format=nb_streams,duration:format_tags=title,copyright:stream=index,width,height:chapter=start:chapter_tags=title \
    -of compact metadata.mov > metadata.txt
