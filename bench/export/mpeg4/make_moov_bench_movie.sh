#!/bin/sh
# Makes the atom translators' benchmark movie: two video tracks of 500,000 one-byte samples each
# (1x1 grey raw video at 1000 frames a second for 500 s), 1,000,000 samples in all, as a movie
# file (.mov). Usage: make_moov_bench_movie.sh OUT.mov  (needs Debian's ffmpeg).
set -eu
ffmpeg -v error -y -nostdin -threads 1 \
    -f lavfi -i color=c=gray:s=2x2:r=1000:d=500,scale=1:1,format=gray \
    -f lavfi -i color=c=white:s=2x2:r=1000:d=500,scale=1:1,format=gray \
    -map 0 -map 1 -c:v rawvideo -pix_fmt gray -fflags +bitexact "$1"
# The same movie for ffmpeg's copy into MPEG-4, which takes no raw video: its entries named 'jpeg'
# (OUT.jpeg.mov; the samples and tables as they are; an MPEG-4 visual name would have ffmpeg's
# parser refuse the one-byte pictures).
python3 - "$1" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.find(b'moov')
moov = data[at:]
data[at:] = moov.replace(b'raw ', b'jpeg')
open(sys.argv[1] + '.jpeg.mov', 'wb').write(data)
PY
