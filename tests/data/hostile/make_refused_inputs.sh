#!/bin/sh
# Files the tool must refuse in words that say what, made with Debian's ffmpeg and cjpeg:
#   jpeg-sampling-1x4.jpg                a 32x32 JPEG whose luma is sampled 1 across and 4 down
#                                        (cjpeg -sample 1x4), a sampling the decoder does not draw;
#   description-claims-65535x65535.mov   ffmpeg's one-frame 32x32 Motion-JPEG movie whose image
#                                        description says 65535 x 65535 (its sides are unsigned).
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -v error -f lavfi -i testsrc=size=32x32 -frames:v 1 "$tmp/src.ppm"
cjpeg -sample 1x4 -quality 50 "$tmp/src.ppm" > jpeg-sampling-1x4.jpg
ffmpeg -v error -f lavfi -i testsrc=size=32x32:rate=1 -frames:v 1 -c:v mjpeg -q:v 20 -fflags +bitexact \
    -y "$tmp/m.mov"
python3 - "$tmp/m.mov" description-claims-65535x65535.mov <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
stsd = data.index(b'stsd')
entry = stsd + 12  # the atom's type, version and flags, entry count
assert data[entry + 4:entry + 8] == b'jpeg'
struct.pack_into('>HH', data, entry + 32, 65535, 65535)  # the entry's width and height
open(sys.argv[2], 'wb').write(data)
PY
