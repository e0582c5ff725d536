#!/bin/sh
# Makes the media the import presentations name: one second of testsrc2 as Motion JPEG in a movie,
# one second of a 440 Hz tone as 8 kHz mono WAVE, and two tones in movies (1 s of 440 Hz, 1.5 s of
# 660 Hz, 8 kHz mono 16-bit) that sequences and playlists play one after the other.
#   tests/data/smil/import/make_import.sh
set -e
cd "$(dirname "$0")"
ffmpeg -loglevel error -y -f lavfi -i testsrc2=s=160x120:d=1:r=10 -c:v mjpeg -q:v 8 clip.mov
ffmpeg -loglevel error -y -f lavfi -i sine=f=440:d=1:r=8000 -ac 1 -c:a pcm_s16le tone.wav
ffmpeg -loglevel error -y -f lavfi -i sine=f=440:d=1:r=8000 -ac 1 -c:a pcm_s16le tone_a.mov
ffmpeg -loglevel error -y -f lavfi -i sine=f=660:d=1.5:r=8000 -ac 1 -c:a pcm_s16le tone_b.mov
xmllint --noout show.smil
# show.ffprobe is ffprobe's report of `vistrel import show.smil show.mov`, checked by hand:
#   ffprobe -v error -show_entries stream=index,codec_type,codec_tag_string,duration:format=nb_streams,duration:format_tags=title,artist,copyright,comment -of compact show.mov
# show.probe is `vistrel probe show.smil` without its first line (the path), checked by hand against
# the presentation. The video's movie track takes its child's one second once the child is playable
# at import, and the presentation is laid out again after it.
