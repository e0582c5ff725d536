#!/usr/bin/env bash
# Writes the long MP3 streams the MP3 benchmark times, into the folder given:
#   minute.mp3   one minute, variable rate (lame -V 2, no info frame), a tone with noise
#   ten.mp3      ten of those minutes in a row (about 10 minutes)
#   hour.mp3     sixty of them (about an hour, some 80 MB)
# Minutes joined frame after frame are one stream: the importer and ffprobe walk them as such.
set -euo pipefail
out=${1:?usage: make_long_mp3.sh FOLDER}
mkdir -p "$out"
cd "$out"
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=60" \
  -f lavfi -i "anoisesrc=d=60:c=pink:r=44100:a=0.3:seed=7" \
  -filter_complex "[0][1]amerge=inputs=2,pan=stereo|c0=c0|c1=0.5*c0+c1" -c:a pcm_s16le minute.wav
lame --quiet -t -V 2 minute.wav minute.mp3
rm -f minute.wav ten.mp3 hour.mp3
for i in $(seq 10); do cat minute.mp3 >> ten.mp3; done
for i in $(seq 6); do cat ten.mp3 >> hour.mp3; done
