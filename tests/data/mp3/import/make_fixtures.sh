#!/usr/bin/env bash
# Makes the importer's MP3 fixtures of this folder and, beside each, NAME.probe.json: what
# ffprobe reports of it, cut to the fields the tests compare (rate, channels, the stream's
# start time and duration in samples, every packet's position and size, the format's tags).
#
#   tests/data/mp3/import/make_fixtures.sh        (re)writes every fixture here
#
# Long files (a one-hour and a twenty-megabyte VBR stream, a ten-minute one) are not kept:
# MakeLongMp3 below writes them when a test or benchmark needs one (make_long.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# A second of a 440 Hz tone with pink noise on the right, as the kit's fixtures.
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" \
   -f lavfi -i "anoisesrc=d=1:c=pink:r=44100:a=0.3:seed=7" \
   -filter_complex "[0][1]amerge=inputs=2,pan=stereo|c0=c0|c1=0.5*c0+c1" -c:a pcm_s16le "$tmp/tone.wav"

# 11025 Hz mono, variable rate with a "Xing" frame.
lame --quiet -V 6 -m m --resample 11.025 "$tmp/tone.wav" mono_11k.mp3
# ID3v2 at the start and ID3v1 at the end.
lame --quiet -t -b 128 --cbr --add-id3v2 --tt "Both Tags" --ta "Tagger" --tl "Album" --ty 2020 \
     --tc "Comment" "$tmp/tone.wav" tags_both.mp3
# Junk before the first frame, and a last frame cut short.
lame --quiet -t -b 128 --cbr "$tmp/tone.wav" "$tmp/cbr.mp3"
python3 - "$tmp/cbr.mp3" <<'PY'
import random, sys
audio = open(sys.argv[1], 'rb').read()
random.seed(5)
junk = bytes(random.choice(b'abcdefghij0123456789') for _ in range(700))
open('junk_start.mp3', 'wb').write(junk + audio)
open('truncated.mp3', 'wb').write(audio[:-200])
PY

for f in *.mp3; do
  ffprobe -v error -show_format -show_streams -show_packets -of json "$f" | python3 -c '
import json, sys
r = json.load(sys.stdin)
s = r.get("streams", [{}])[0]
out = {"sample_rate": int(s.get("sample_rate", 0)), "channels": s.get("channels", 0),
       "start_pts": int(s.get("start_pts", 0)), "duration_ts": int(s.get("duration_ts", 0)),
       "time_base": s.get("time_base"),
       "packets": [[int(p["pos"]), int(p["size"])] for p in r.get("packets", [])],
       "tags": r.get("format", {}).get("tags", {})}
json.dump(out, sys.stdout, ensure_ascii=False, indent=1)
print()' > "${f%.*}.probe.json"
done
