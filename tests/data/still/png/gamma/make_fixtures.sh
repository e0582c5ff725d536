#!/usr/bin/env bash
# PNG files of every colour type at 8 and 16 bits from ffmpeg's testsrc2 (NAME.png; grey also at 1 bit
# from ffmpeg, and at 2 and 4 bits made here from ffmpeg's 8-bit grey levels), the same with a
# gAMA of 45455 (1/2.2) inserted before the image data (NAME_gama.png), and libpng's decoding of each
# with its gamma correction for a display of gamma 1.8 (libpng_gamma.c): NAME.argb as 8-bit ARGB and,
# for grey at 1 to 8 bits (as 8-bit levels) and every 16-bit file, NAME.own in the file's own layout.
# Run from anywhere: bash tests/data/still/png/gamma/make_fixtures.sh (Debian's ffmpeg, python3, cc, libpng).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O1 -o "$work/libpng_gamma" libpng_gamma.c $(pkg-config --cflags --libs libpng)
for pair in gray:grey8 gray16be:grey16 ya8:greya8 ya16be:greya16 rgb24:rgb8 rgb48be:rgb16 rgba:rgba8 \
            rgba64be:rgba16 pal8:pal8 monob:grey1; do
    ffmpeg -v error -y -f lavfi -i testsrc2=size=32x16 -frames:v 1 -pix_fmt "${pair%%:*}" "${pair#*:}.png"
done
python3 - <<'PY'
import glob, struct, zlib
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
# Grey at 2 and 4 bits: the top bits of ffmpeg's 8-bit grey levels, packed from the left of each byte.
d = open('grey8.png', 'rb').read()
at, idat = 8, b''
while at < len(d):
    n, kind = struct.unpack('>I4s', d[at:at + 8])
    if kind == b'IDAT':
        idat += d[at + 8:at + 8 + n]
    at += 12 + n
width, height = struct.unpack('>II', d[16:24])
raw = zlib.decompress(idat)
assert all(raw[y * (width + 1)] == 0 for y in range(height))  # ffmpeg's rows here are unfiltered
for bits in (2, 4):
    rows = b''
    for y in range(height):
        levels = raw[y * (width + 1) + 1:(y + 1) * (width + 1)]
        packed, acc, n = bytearray(), 0, 0
        for v in levels:
            acc, n = acc << bits | v >> (8 - bits), n + bits
            if n == 8:
                packed.append(acc)
                acc = n = 0
        rows += b'\0' + bytes(packed)
    head = chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, bits, 0, 0, 0, 0))
    open('grey%d.png' % bits, 'wb').write(d[:8] + head + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))
for name in sorted(glob.glob('*.png')):
    if name.endswith('_gama.png'):
        continue
    d = open(name, 'rb').read()
    body = struct.pack('>I', 45455)
    chunk = struct.pack('>I', 4) + b'gAMA' + body + struct.pack('>I', zlib.crc32(b'gAMA' + body))
    at = d.find(b'PLTE') - 4 if b'PLTE' in d else d.find(b'IDAT') - 4  # before the palette and the data
    open(name[:-4] + '_gama.png', 'wb').write(d[:at] + chunk + d[at:])
PY
for f in *.png; do
    "$work/libpng_gamma" "$f" argb "${f%.png}.argb"
    case $f in grey[0-9]*|*16*) "$work/libpng_gamma" "$f" own "${f%.png}.own" ;; esac
done
