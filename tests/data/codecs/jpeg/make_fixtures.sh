#!/bin/sh
# Makes the JPEG decoder's fixtures: small pictures drawn by ffmpeg, compressed by cjpeg
# (libjpeg-turbo), made into Motion-JPEG A fields by ffmpeg's mjpegadump filter, and a few
# the tools cannot make, by patching bytes. Run from anywhere; the files land beside this
# script. The tests compare what the decoder reads with libjpeg-turbo (linked into them)
# and, for '2vuy', with ffmpeg's uyvy422 conversions kept here as NAME.uyvy.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

draw() {  # draw SOURCE[=OPTIONS] SIZE PIXFMT OUT
    case "$1" in *=*) src="$1:size=$2:rate=1" ;; *) src="$1=size=$2:rate=1" ;; esac
    ffmpeg -v error -nostdin -f lavfi -i "$src" -frames:v 1 -pix_fmt "$3" -y "$4"
}
draw testsrc2 64x48 rgb24 "$tmp/colour.ppm"
draw testsrc2 37x29 rgb24 "$tmp/odd.ppm"
draw testsrc2 64x48 gray "$tmp/grey.pgm"
draw testsrc2 40x24 gray "$tmp/grey_odd.pgm"
draw "color=c=0x3080c0" 64x48 rgb24 "$tmp/flat.ppm"
# Grey blocks that are flat over each 8x8 block: their blocks carry a DC coefficient only.
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=8x6:rate=1" -frames:v 1 \
    -vf scale=64:48:flags=neighbor -pix_fmt gray -y "$tmp/blocks.pgm"
# A larger colour picture (for the size measurement over many restart intervals).
draw testsrc2 160x96 rgb24 "$tmp/big.ppm"

c() {  # c OUT FLAGS... SOURCE
    out=$1
    shift
    cjpeg "$@" > "$out"
}
c 420.jpg -quality 90 -sample 2x2 "$tmp/colour.ppm"
c 422.jpg -quality 90 -sample 2x1 "$tmp/colour.ppm"
c 444.jpg -quality 90 -sample 1x1 "$tmp/colour.ppm"
c 440.jpg -quality 90 -sample 1x2 "$tmp/colour.ppm"
c grey.jpg -quality 90 -grayscale "$tmp/grey.pgm"
c grey_s22.jpg -quality 90 -grayscale -sample 2x2 "$tmp/grey.pgm"
c grey_odd.jpg -quality 75 -grayscale "$tmp/grey_odd.pgm"
c dc_grey.jpg -quality 90 -grayscale "$tmp/blocks.pgm"
c flat_420.jpg -quality 90 -sample 2x2 "$tmp/flat.ppm"
c flat_444.jpg -quality 90 -sample 1x1 "$tmp/flat.ppm"
c restart_1b.jpg -quality 90 -restart 1B "$tmp/colour.ppm"
c restart_2b.jpg -quality 90 -restart 2B "$tmp/colour.ppm"
c optimised.jpg -quality 90 -optimize "$tmp/colour.ppm"
c optimised_q100.jpg -quality 100 -optimize -sample 1x1 "$tmp/colour.ppm"
c odd_420.jpg -quality 85 -sample 2x2 "$tmp/odd.ppm"
c odd_422.jpg -quality 85 -sample 2x1 -restart 3B "$tmp/odd.ppm"
c big_restart.jpg -quality 80 -restart 1 "$tmp/big.ppm"
c progressive.jpg -quality 90 -progressive "$tmp/colour.ppm"
c arithmetic.jpg -quality 90 -arithmetic "$tmp/colour.ppm"
c 411.jpg -quality 90 -sample 4x1 "$tmp/colour.ppm"
# A sequential frame whose components come in scans of their own.
printf '0;\n1;\n2;\n' > "$tmp/scans.txt"
c noninterleaved.jpg -quality 90 -scans "$tmp/scans.txt" "$tmp/colour.ppm"

# 12-bit samples: cjpeg here writes 8-bit data only, so the frame header's precision byte
# of 420.jpg is patched to 12.
python3 - <<'PY'
data = bytearray(open('420.jpg', 'rb').read())
sof = data.index(b'\xff\xc0')
data[sof + 4] = 12
open('12bit.jpg', 'wb').write(bytes(data))
PY

# Motion-JPEG format A: the same frame with ffmpeg's APP1 'mjpg' field header.
ffmpeg -v error -nostdin -i 420.jpg -c:v copy -bsf:v mjpegadump -f rawvideo -y 420.mjpa
ffmpeg -v error -nostdin -i restart_2b.jpg -c:v copy -bsf:v mjpegadump -f rawvideo -y restart_2b.mjpa

# Motion-JPEG format B: the field header, then the segments without their markers (the
# tables of each kind in one segment) and the entropy-coded data with its stuffing removed. 420_nodht.mjpb leaves out the Huffman
# tables (its data is coded with the standard's example tables, as cjpeg writes them).
python3 - <<'PY'
import struct

def segments(data):
    pos, out = 2, {}
    while True:
        assert data[pos] == 0xFF
        code = data[pos + 1]
        length = struct.unpack('>H', data[pos + 2:pos + 4])[0]
        body = data[pos + 2:pos + 2 + length]
        out.setdefault(code, []).append(body)
        pos += 2 + length
        if code == 0xDA:
            end = data.rindex(b'\xff\xd9')
            return out, data[pos:end]

def merged(bodies):
    # One segment holding every table of the segments (each body starts with its length).
    tables = b''.join(b[2:] for b in bodies)
    return struct.pack('>H', 2 + len(tables)) + tables

def unstuff(entropy):
    return entropy.replace(b'\xff\x00', b'\xff')

def mjpb(src, dst, with_dht):
    data = open(src, 'rb').read()
    seg, entropy = segments(data)
    parts = [merged(seg[0xDB]), merged(seg[0xC4]) if with_dht else b'', seg[0xC0][0], seg[0xDA][0]]
    offsets, pos = [], 40
    for p in parts:
        offsets.append(pos if p else 0)
        pos += len(p)
    body = b''.join(parts) + unstuff(entropy)
    size = 40 + len(body)
    padded = (size + 3) & ~3
    header = struct.pack('>4s4s8I', b'\0\0\0\0', b'mjpg', size, padded, 0, offsets[0], offsets[1],
                         offsets[2], offsets[3], pos)
    open(dst, 'wb').write(header + body + b'\0' * (padded - size))

mjpb('420.jpg', '420.mjpb', True)
mjpb('420.jpg', '420_nodht.mjpb', False)
PY

# ffmpeg's '2vuy' (uyvy422) of the MCU-aligned colour frames, for the '2vuy' comparisons.
# The decoder replicates chroma (and averages a pixel pair's two chroma samples where it has
# one per pixel), so ffmpeg is asked for the same: chroma brought to full resolution by
# nearest sample, then halved across by area.
for f in 420 422 444 440; do
    ffmpeg -v error -nostdin -i $f.jpg \
        -vf "scale=flags=neighbor,format=yuvj444p,scale=flags=area+accurate_rnd,format=uyvy422" \
        -f rawvideo -y $f.uyvy
done
ffmpeg -version | head -n 1 > ffmpeg.version
cjpeg -version 2>&1 | head -n 1 > cjpeg.version
