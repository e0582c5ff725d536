#!/bin/sh
# What ffprobe reports of the first video stream of each H.264 fixture movie in
# tests/data/movies (profile, level and frame size, the fields the bit-reader test
# compares with the sequence parameter set it reads), as video_streams.json.
# Run from anywhere: ./make_video_streams.sh (needs Debian's ffprobe and python3).
set -eu
cd "$(dirname "$0")"
movies=../../movies
ffprobe -version | head -1 | sed 's/ Copyright.*//' > ffprobe.version
for m in avc_aac.mov avc_aac_faststart.mp4 v1_times.mov multidesc.mov sample.mov; do
    printf '%s\t' "$m"
    ffprobe -v error -select_streams v:0 -show_entries stream=profile,level,width,height -of json "$movies/$m" |
        python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["streams"][0], sort_keys=True))'
done | python3 -c '
import json, sys
out = {}
for line in sys.stdin:
    name, stream = line.rstrip("\n").split("\t")
    out[name] = json.loads(stream)
print(json.dumps(out, indent=2, sort_keys=True))' > video_streams.json
