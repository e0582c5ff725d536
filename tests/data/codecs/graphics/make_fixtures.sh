#!/bin/sh
# Makes the graphics ('smc ') movies of the graphics family's tests with ffmpeg's smc encoder, from 8-bit
# indexed (pal8) frames of ffmpeg's test patterns; then regenerate the references with
# scripts/regen_refs.sh graphics (tests/ref/graphics/cases.txt).
#   testsrc2_64x48.mov  12 frames, a key frame every 6: difference frames with skips that run on past a
#                       block row's end, as ffmpeg writes them
#   still_32x24.mov     one picture shown 5 times, then moving: whole frames of skips
#   edge_1x1.mov, edge_5x3.mov, edge_13x10.mov, edge_641x481.mov
#                       images that end inside a block (cut from larger patterns: testsrc2 sizes are even)
#   grey_32x24.mov      8-bit grey: frames whose index is 255 - grey level through a palette of the grey
#                       ramp, the description then set to depth 40 with the standard grey table inline
#                       (index 0 white), as the format stores grey
# Run from anywhere: ./make_fixtures.sh (Debian's ffmpeg and python3).
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin"
EXACT="-map_metadata -1 -fflags +bitexact -flags:v +bitexact"
smc() { echo "-pix_fmt pal8 -c:v smc $EXACT"; }

ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version

$FF -f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 12 -g 6 $(smc) testsrc2_64x48.mov
$FF -f lavfi -i testsrc2=size=32x24:rate=10 -vf loop=loop=5:size=1:start=0 -frames:v 9 $(smc) still_32x24.mov
$FF -f lavfi -i testsrc2=size=16x16:rate=10 -vf format=rgb24,crop=1:1:7:7 -frames:v 3 $(smc) edge_1x1.mov
$FF -f lavfi -i testsrc2=size=16x16:rate=10 -vf format=rgb24,crop=5:3:3:5 -frames:v 3 $(smc) edge_5x3.mov
$FF -f lavfi -i testsrc2=size=32x24:rate=10 -vf format=rgb24,crop=13:10:9:7 -frames:v 4 $(smc) edge_13x10.mov
# (From a larger pattern than 642x482: ffmpeg codes a repeat first in a block row there, which its own decoder
# draws from outside the picture.)
$FF -f lavfi -i testsrc2=size=700x500:rate=10 -vf format=rgb24,crop=641:481:0:0 -frames:v 2 $(smc) edge_641x481.mov

# A palette image of the 256 grey levels, index k grey k; frames made of it negated, so index = 255 - grey.
$FF -f lavfi -i "nullsrc=size=16x16,format=gray,geq=lum='X+16*Y'" -frames:v 1 -pix_fmt rgb24 grey_palette.png
$FF -f lavfi -i testsrc2=size=32x24:rate=10 -i grey_palette.png -frames:v 4 \
    -filter_complex "[0:v]format=gray,negate,format=rgb24[g];[g][1:v]paletteuse=dither=none" \
    -c:v smc $EXACT grey_32x24.mov
rm grey_palette.png
python3 - grey_32x24.mov <<'PY'
import struct, sys
path = sys.argv[1]
d = bytearray(open(path, 'rb').read())
e = d.find(b'stsd') + 12  # the first sample description
assert d[e + 4:e + 8] == b'smc ' and struct.unpack('>h', d[e + 82:e + 84])[0] == 8
d[e + 82:e + 84] = struct.pack('>h', 40)
t = e + 86  # the inline colour table: seed, flags, size, then entries of index and red, green, blue
size = struct.unpack('>h', d[t + 6:t + 8])[0]
for k in range(size + 1):
    g = (255 - k) * 0x101
    d[t + 8 + 8 * k:t + 16 + 8 * k] = struct.pack('>HHHH', k, g, g, g)
open(path, 'wb').write(d)
PY
