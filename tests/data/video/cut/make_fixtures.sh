#!/usr/bin/env bash
# Movies of three frames from ffmpeg's encoders (NAME.mov) and copies whose last sample is cut
# short (NAME_cutAofB.mov): the sample table gives a quarter, a half and three quarters of the
# frame's bytes (cut_last_sample.py), so the frame's own data says more than the sample holds. The
# decoders must say so (-8969), not draw a part and answer success.
# h261_nostart.mov, h263_nostart.mov: the first sample's bytes all 0xFF, no picture start code.
# h263_obmc_flip.mov: 50 pictures with four vectors and overlapped prediction, a group header
# every 200 bytes or so, one bit of picture 30 flipped (in its first group): ffmpeg conceals the
# damage and decodes all 50.
# h264_cabac_high_over4.mov, h264_cavlc_b_over4.mov: the H.264 component fixtures (B pictures) with sample
# 4 overwritten from a third of its bytes on (overwrite_sample.py): ffmpeg reports errors in it; the
# decompressor fails it with -8969 after the frames before it, on one thread and on several.
# Run from anywhere: bash tests/data/video/cut/make_fixtures.sh
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -v error -y "$@"; }
ff -f lavfi -i testsrc2=size=64x48:rate=5 -frames:v 3 -c:v smc -pix_fmt pal8 smc.mov
ff -f lavfi -i testsrc2=size=64x48:rate=5 -frames:v 3 -c:v qtrle -pix_fmt rgb24 rle.mov
ff -f lavfi -i testsrc2=size=64x48:rate=5 -frames:v 3 -c:v cinepak -pix_fmt rgb24 cvid.mov
ff -f lavfi -i testsrc2=size=176x144:rate=5 -frames:v 3 -c:v h261 h261.mov
ff -f lavfi -i testsrc2=size=128x96:rate=5 -frames:v 3 -c:v h263 h263.mov
for m in smc rle cvid h261 h263; do
    for cut in 1/4 1/2 3/4; do
        python3 cut_last_sample.py $m.mov "${m}_cut${cut/\//of}.mov" "$cut"
    done
done
for m in h261 h263; do
    python3 - $m.mov ${m}_nostart.mov <<'PY'
import struct, sys
d = bytearray(open(sys.argv[1], 'rb').read())
p = d.find(b'stsz') - 4
size = struct.unpack('>I', d[p + 20:p + 24])[0]
p = d.find(b'stco') - 4
first = struct.unpack('>I', d[p + 16:p + 20])[0]
d[first:first + size] = b'\xff' * size
open(sys.argv[2], 'wb').write(d)
PY
done
ff -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 50 -c:v h263 -qmin 8 -qmax 8 -flags +mv4 -obmc 1 \
   -ps 200 -g 600 -bitexact "$work/obmc.mov"
python3 - "$work/obmc.mov" h263_obmc_flip.mov <<'PY'
import struct, sys
d = bytearray(open(sys.argv[1], 'rb').read())
def table(kind):
    p = d.find(kind) - 4
    return p
p = table(b'stsz')
count = struct.unpack('>I', d[p + 16:p + 20])[0]
sizes = struct.unpack('>%dI' % count, d[p + 20:p + 20 + 4 * count])
p = table(b'stco')
first = struct.unpack('>I', d[p + 16:p + 20])[0]  # one chunk holds every sample
d[first + sum(sizes[:29]) + 100] ^= 0x10
open(sys.argv[2], 'wb').write(d)
PY
for m in cabac_high cavlc_b; do
    python3 overwrite_sample.py ../../codecs/h264/component/$m.mov h264_${m}_over4.mov 4 1/3
done
