#!/bin/sh
# Makes small.mov (a 3-frame Motion-JPEG movie) and small.mov.atoms, the atom tree that
# ffprobe reports for it: one line per atom, "type parent size", in file order.
set -e
cd "$(dirname "$0")"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=5 -t 0.6 \
    -c:v mjpeg -q:v 10 -bitexact -fflags +bitexact -f mov small.mov
ffprobe -v trace small.mov 2>&1 | sed -n "s/.*type:'\([^']*\)' parent:'\([^']*\)' sz: \([0-9]*\) .*/\1 \2 \3/p" \
    > small.mov.atoms
# The media handler's name, as ffprobe reports it ("VideoHandler").
ffprobe -v error -show_entries stream_tags=handler_name -of default=nw=1:nk=1 small.mov > small.mov.handler
