#!/bin/sh
# Makes the codebook video ('cvid') movies of the codebook tests: ffmpeg's cinepak encoder from its
# testsrc2 pattern, and cvid_writer.py for what that encoder does not write.
#   testsrc2_64x48.mov    rgb24, 12 frames, a key frame every 6, one strip
#   strips3_64x48.mov     rgb24, 8 frames, three strips per frame
#   edge_61x45.mov        testsrc2_64x48's first 4 frames with the description's size set to 61x45: an
#                         image that ends inside a block (ffmpeg's encoder takes multiples of 4 only)
#   grey_64x48.mov        ffmpeg's grey frames (indexed codebooks of grey levels) with the description
#                         set to depth 40, as grey is stored
#   grey_depth24_64x48.mov
#                         the same frames as ffmpeg writes them: depth 24, no colour table, so the
#                         4-byte codebook entries are grey levels
#   palette_32x24.mov, strips_48x24.mov, counts_32x16.mov
#                         from cvid_writer.py (see there)
# Run from anywhere: ./make_fixtures.sh (Debian's ffmpeg and python3).
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin"
EXACT="-map_metadata -1 -fflags +bitexact -flags:v +bitexact"

ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version

$FF -f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 12 -g 6 -pix_fmt rgb24 -c:v cinepak $EXACT testsrc2_64x48.mov
$FF -f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 8 -g 4 -pix_fmt rgb24 -c:v cinepak -min_strips 3 \
    -max_strips 3 $EXACT strips3_64x48.mov
$FF -f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 4 -g 4 -pix_fmt rgb24 -c:v cinepak $EXACT edge_61x45.mov
$FF -f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 6 -g 3 -pix_fmt gray -c:v cinepak $EXACT grey_64x48.mov
cp grey_64x48.mov grey_depth24_64x48.mov
python3 - <<'PY'
import struct
def patch(path, depth=None, size=None):
    d = bytearray(open(path, 'rb').read())
    e = d.find(b'stsd') + 12  # the first sample description
    assert d[e + 4:e + 8] == b'cvid'
    if depth is not None:
        d[e + 82:e + 84] = struct.pack('>h', depth)
    if size is not None:
        d[e + 32:e + 36] = struct.pack('>hh', *size)
        t = d.find(b'tkhd') + 4  # the track's size, 16.16
        d[t + 76:t + 84] = struct.pack('>II', size[0] << 16, size[1] << 16)
    open(path, 'wb').write(d)
patch('edge_61x45.mov', size=(61, 45))
patch('grey_64x48.mov', depth=40)
PY
python3 cvid_writer.py .
