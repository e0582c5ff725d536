#!/usr/bin/env bash
# PNG files of every colour type at 8 and 16 bits from ffmpeg's testsrc2 (NAME.png), the same with a
# gAMA of 45455 (1/2.2) inserted before the image data (NAME_gama.png), and libpng's decoding of each
# with its gamma correction for a display of gamma 1.8 (libpng_gamma.c): NAME.argb as 8-bit ARGB and,
# for grey at 8 bits and every 16-bit file, NAME.own in the file's own layout.
# Run from anywhere: bash tests/data/still/png/gamma/make_fixtures.sh (Debian's ffmpeg, python3, cc, libpng).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O1 -o "$work/libpng_gamma" libpng_gamma.c $(pkg-config --cflags --libs libpng)
for pair in gray:grey8 gray16be:grey16 ya8:greya8 ya16be:greya16 rgb24:rgb8 rgb48be:rgb16 rgba:rgba8 \
            rgba64be:rgba16 pal8:pal8; do
    ffmpeg -v error -y -f lavfi -i testsrc2=size=32x16 -frames:v 1 -pix_fmt "${pair%%:*}" "${pair#*:}.png"
done
python3 - <<'PY'
import glob, struct, zlib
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
    case $f in grey8*|*16*) "$work/libpng_gamma" "$f" own "${f%.png}.own" ;; esac
done
