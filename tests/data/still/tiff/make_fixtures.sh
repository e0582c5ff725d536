#!/bin/sh
# Writes the TIFF decompressor's fixtures, each beside a raw decode of it by a reference tool:
#   rgb*.tif     ffmpeg's encoder (testsrc2 cut to 37x21) in rgb24; tiffcp copies with PackBits, LZW, LZW with
#                the horizontal predictor, planar storage, 16x16 tiles, 4-row strips and big-endian order
#   rgba*.tif    the same in rgba (alpha rising to the right); gray*.tif in gray (BlackIsZero); gray16*,
#                rgb48*, rgba64* in 16 bits per sample (little-endian from ffmpeg, big-endian by tiffcp -B);
#                pal8.tif (palette), monow.tif (bilevel)
#   fax*.tif     a 200x120 bilevel page copied by tiffcp as CCITT modified Huffman (g3:1d is written as
#                Compression 3 with 1-D rows), T.4 2-D and T.6, also with FillOrder 2 and 16-row strips;
#                fax2tiff.tif made by fax2tiff from the raw T.4 rows of fax_g3_1d.tif
#   im_*.tif     ImageMagick: grey with alpha at 2, 4 and 8 bits (8 also planar, by tiffcp), palette with alpha,
#                CMYK, 4-bit RGB and 12-bit grey, uncompressed, with LZW and PackBits where it writes them
#   multi.tif    tiffcp of rgb.tif and gray.tif: two images
#   *_wide*.tif  testsrc2 at 301x10 in rgb24 and rgba (rows long enough for runs of 128 bytes), by tiffcp
#                with PackBits and with LZW and the predictor
#   rgb_runs_packbits.tif  python3's 301x10 rgb24 rows of noise and flat stretches, by ffmpeg and tiffcp
#                with PackBits: repeats of 2 to 128 bytes inside rows and near their ends
#   ycbcr_*.tif  make_ycbcr.py: YCbCr data units at subsampling 1x1, 2x2, 4x2 and 4x4 (uncompressed)
#   ff_*.tif     ffmpeg's encoder at 45x45 and 90x50 (testsrc2 scaled) with LZW and PackBits, as ffmpeg
#                writes them (RowsPerStrip 60 on the 45-row PackBits image: above ImageLength, one strip);
#                ff_rgb48_packbits.tif 16 bits a sample with PackBits; ff_norps.tif ff_packbits_45x45.tif
#                without RowsPerStrip (its tag renamed to an unknown one, which libtiff and ImageMagick skip,
#                drawing it as ff_lzw_45x45.argb; ffmpeg does not read it)
#   *zip*.tif, ff_deflate_45x45.tif  zlib strips: tiffcp -c zip of rgb.tif (with the predictor) and of rgba.tif
#                (4-row strips), rgb_zip_old.tif the first of them under the old Compression number 32946
#                (python3), and ffmpeg's own deflate encoder
#   rgb_jpeg.tif tiffcp -c jpeg of rgb.tif (JPEG-compressed, which the decoder does not take)
#   faxb*.tif    a BlackIsZero (photometric 1) 203x61 bilevel page from ffmpeg (monob), copied by tiffcp as
#                CCITT modified Huffman, T.4 2-D and T.6
# References (raw frames, no padding):
#   NAME.argb    ffmpeg's decode as argb; NAME.gray, NAME.gray16be, NAME.rgb48be, NAME.rgba64be, NAME.pal8
#                and NAME.monow ffmpeg's decode in that format (pal8: indices, then the palette)
#   im_*.ref     ImageMagick's own decode: rgba (grey with alpha, palette with alpha), cmyk, rgb (4-bit RGB,
#                8 bits per sample) and gray at 16 bits (12-bit grey)
#   ycbcr_*.argb libtiff's decode (tiff2rgba, read back by ffmpeg as argb)
#   faxb.ref     ImageMagick's decode of faxb.tif as 1-bit grey (1 white), the same for each faxb*.tif
# Run from anywhere: sh tests/data/still/tiff/make_fixtures.sh
set -e
cd "$(dirname "$0")"
rm -f ./*.tif ./*.argb ./*.gray ./*.gray16be ./*.rgb48be ./*.rgba64be ./*.pal8 ./*.monow ./*.ref
src="testsrc2=size=40x24:rate=1,format=rgba,crop=37:21:0:0,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*7'"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
enc() { # name pix_fmt
    ff -f lavfi -i "$src" -frames:v 1 -pix_fmt "$2" -compression_algo raw "$1.tif"
}
ref() { # name pix_fmt suffix
    ff -i "$1.tif" -f rawvideo -pix_fmt "$2" "$1.$3"
}
enc rgb rgb24
enc rgba rgba
enc gray gray
enc gray16 gray16le
enc rgb48 rgb48le
enc rgba64 rgba64le
enc pal8 pal8
enc monow monow
tiffcp -c packbits rgb.tif rgb_packbits.tif
tiffcp -c lzw rgb.tif rgb_lzw.tif
tiffcp -c lzw:2 rgb.tif rgb_lzw_pred.tif
tiffcp -p separate rgb.tif rgb_planar.tif
tiffcp -p separate -c lzw:2 rgb.tif rgb_planar_lzw.tif
tiffcp -p separate -c packbits rgba.tif rgba_planar_packbits.tif
tiffcp -t -w 16 -l 16 rgb.tif rgb_tiles.tif
tiffcp -r 4 -c packbits rgb.tif rgb_strips.tif
tiffcp -B -c lzw:2 rgb.tif rgb_be.tif
tiffcp -c lzw:2 rgba.tif rgba_lzw_pred.tif
tiffcp -t -w 16 -l 16 -c lzw rgba.tif rgba_tiles.tif
tiffcp -c lzw:2 gray.tif gray_lzw_pred.tif
tiffcp -c packbits -r 3 gray.tif gray_packbits.tif
tiffcp -B gray16.tif gray16_be.tif
tiffcp -c lzw:2 gray16.tif gray16_lzw_pred.tif
tiffcp -B -c lzw:2 rgb48.tif rgb48_be_lzw_pred.tif
tiffcp -c lzw rgba64.tif rgba64_lzw.tif
tiffcp -c packbits pal8.tif pal8_packbits.tif
tiffcp -c lzw monow.tif monow_lzw.tif
tiffcp rgb.tif gray.tif multi.tif
for n in rgb rgba pal8 monow; do ref $n argb argb; done
ref gray gray gray
ref gray16 gray16be gray16be
ref rgb48 rgb48be rgb48be
ref rgba64 rgba64be rgba64be
ref pal8 pal8 pal8
ref monow monow monow

# Wide rows: testsrc2 at 301x10, alpha rising to the right and wrapping.
wide="testsrc2=size=301x10:rate=1,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(X*7,256)'"
ff -f lavfi -i "$wide" -frames:v 1 -pix_fmt rgb24 -compression_algo raw rgb_wide.tif
ff -f lavfi -i "$wide" -frames:v 1 -pix_fmt rgba -compression_algo raw rgba_wide.tif
ref rgb_wide argb argb
ref rgba_wide argb argb
tiffcp -c packbits rgb_wide.tif rgb_wide_packbits.tif
tiffcp -c lzw:2 rgb_wide.tif rgb_wide_lzw_pred.tif
tiffcp -c packbits rgba_wide.tif rgba_wide_packbits.tif
tiffcp -c lzw:2 rgba_wide.tif rgba_wide_lzw_pred.tif
rm -f rgb_wide.tif rgba_wide.tif
# Runs: 301x10 rgb24 rows of noise broken by flat grey stretches of 1 to 50 pixels (3 to 150 equal bytes),
# placed differently on each row, so that PackBits repeats of 2 to 128 bytes fall both well inside a row
# and near its end.
python3 - <<'PY'
import random
rng = random.Random(83)
out = bytearray()
lengths = [1, 2, 5, 6, 7, 11, 20, 42, 43, 50]
for y in range(10):
    row = bytearray()
    k = y
    while len(row) < 3 * 301:
        for _ in range(rng.randrange(1, 30)):
            row += bytes(rng.randrange(256) for _ in range(3))
        v = rng.randrange(256)
        row += bytes([v]) * (3 * lengths[k % len(lengths)])
        k += 1
    out += row[:3 * 301]
open("rgb_runs.rgb", "wb").write(out)
PY
ff -f rawvideo -pix_fmt rgb24 -s 301x10 -i rgb_runs.rgb -frames:v 1 -compression_algo raw rgb_runs.tif
ref rgb_runs argb argb
tiffcp -c packbits rgb_runs.tif rgb_runs_packbits.tif
rm -f rgb_runs.rgb rgb_runs.tif

# The fax page: testsrc2 reduced to black and white.
ff -f lavfi -i "testsrc2=size=200x120:rate=1" -frames:v 1 -pix_fmt monow -compression_algo raw fax.tif
ref fax monow monow
tiffcp -c g3:1d fax.tif fax_g3_1d.tif
tiffcp -c g3:2d fax.tif fax_g3_2d.tif
tiffcp -c g4 fax.tif fax_g4.tif
tiffcp -c g3:2d -f lsb2msb fax.tif fax_g3_2d_lsb.tif
tiffcp -c g4 -f lsb2msb -r 16 fax.tif fax_g4_lsb_strips.tif
tiffcp -c g3:1d -r 16 fax.tif fax_g3_1d_strips.tif
tiffcp -c g3:2d:fill fax.tif fax_g3_2d_fill.tif
python3 - <<'PY'
import struct
d = open("fax_g3_1d.tif", "rb").read()
be = d[:2] == b"MM"
e = ">" if be else "<"
ifd, = struct.unpack(e + "I", d[4:8])
n, = struct.unpack(e + "H", d[ifd:ifd + 2])
tags = {}
for i in range(n):
    tag, typ, cnt, val = struct.unpack(e + "HHII", d[ifd + 2 + 12 * i: ifd + 14 + 12 * i])
    if typ == 3 and cnt == 1:
        val = struct.unpack(e + "H", d[ifd + 10 + 12 * i: ifd + 12 + 12 * i])[0]
    tags[tag] = val
off, size = tags[273], tags[279]
open("fax_g3_1d.g3", "wb").write(d[off:off + size])
PY
fax2tiff -1 -X 200 -M -o fax2tiff.tif fax_g3_1d.g3
rm -f fax_g3_1d.g3
ref fax_g4 monow g4.monow
ref fax_g3_2d monow g3_2d.monow

# ImageMagick's layouts, from the same picture (alpha rising to the right).
ff -f lavfi -i "$src" -frames:v 1 im_src.png
for b in 2 4 8; do
    convert im_src.png -colorspace gray -depth $b -type GrayscaleAlpha -compress None im_ga$b.tif
    convert im_ga$b.tif -depth 8 rgba:im_ga$b.ref
done
convert im_src.png -colorspace gray -depth 4 -type GrayscaleAlpha -compress LZW im_ga4_lzw.tif
tiffcp -p separate im_ga8.tif im_ga8_planar.tif
convert im_src.png -colorspace gray -depth 8 -type GrayscaleAlpha -compress RLE im_ga8_packbits.tif
convert im_src.png -type PaletteAlpha -compress None im_pa.tif
convert im_pa.tif -depth 8 rgba:im_pa.ref
convert im_src.png -alpha off -colorspace CMYK -compress None im_cmyk.tif
convert im_src.png -alpha off -colorspace CMYK -compress LZW -define tiff:predictor=2 im_cmyk_lzw_pred.tif
convert im_cmyk.tif -depth 8 cmyk:im_cmyk.ref
convert im_src.png -alpha off -depth 4 -compress None im_rgb4.tif
convert im_src.png -alpha off -depth 4 -compress LZW im_rgb4_lzw.tif
convert im_rgb4.tif -depth 8 rgb:im_rgb4.ref
convert im_src.png -alpha off -colorspace gray -depth 12 -compress None im_gray12.tif
convert im_gray12.tif -depth 16 -endian MSB gray:im_gray12.ref
rm -f im_src.png

python3 make_ycbcr.py
for s in 1x1 2x2 4x2 4x4; do
    tiff2rgba -c none ycbcr_$s.tif ycbcr_$s.rgba.tif
    ff -i ycbcr_$s.rgba.tif -f rawvideo -pix_fmt argb ycbcr_$s.argb
    rm -f ycbcr_$s.rgba.tif
done
# ffmpeg's own strips: RowsPerStrip as it writes it, and left out.
for s in 45x45 90x50; do
    for c in lzw packbits; do
        ff -f lavfi -i "testsrc2=size=96x64:rate=1,scale=$s" -frames:v 1 -pix_fmt rgb24 -compression_algo $c \
            "ff_${c}_$s.tif"
    done
    ref "ff_lzw_$s" argb argb
done
ff -f lavfi -i "testsrc2=size=96x64:rate=1,scale=45x45" -frames:v 1 -pix_fmt rgb48le -compression_algo packbits \
    ff_rgb48_packbits.tif
ref ff_rgb48_packbits rgb48be rgb48be
python3 - <<'PY'
import struct
d = bytearray(open("ff_packbits_45x45.tif", "rb").read())
e = ">" if d[:2] == b"MM" else "<"
ifd, = struct.unpack(e + "I", d[4:8])
n, = struct.unpack(e + "H", d[ifd:ifd + 2])
for i in range(n):
    at = ifd + 2 + 12 * i
    if struct.unpack(e + "H", d[at:at + 2])[0] == 278:
        d[at:at + 2] = struct.pack(e + "H", 65000)
open("ff_norps.tif", "wb").write(d)
PY

# zlib strips, and a JPEG-compressed copy.
tiffcp -c zip:2 rgb.tif rgb_zip_pred.tif
tiffcp -c zip -r 4 rgba.tif rgba_zip_strips.tif
python3 - <<'PY'
import struct
d = bytearray(open("rgb_zip_pred.tif", "rb").read())
e = ">" if d[:2] == b"MM" else "<"
ifd, = struct.unpack(e + "I", d[4:8])
n, = struct.unpack(e + "H", d[ifd:ifd + 2])
for i in range(n):
    at = ifd + 2 + 12 * i
    if struct.unpack(e + "H", d[at:at + 2])[0] == 259:
        d[at + 8:at + 10] = struct.pack(e + "H", 32946)
open("rgb_zip_old.tif", "wb").write(d)
PY
ff -f lavfi -i "testsrc2=size=96x64:rate=1,scale=45x45" -frames:v 1 -pix_fmt rgb24 -compression_algo deflate \
    ff_deflate_45x45.tif
tiffcp -c jpeg rgb.tif rgb_jpeg.tif

# A BlackIsZero page, as fax: 0 samples black.
ff -f lavfi -i "testsrc2=size=208x64:rate=1,scale=203x61" -frames:v 1 -pix_fmt monob -compression_algo raw faxb.tif
tiffcp -c g3:1d faxb.tif faxb_g3_1d.tif
tiffcp -c g3:2d faxb.tif faxb_g3_2d.tif
tiffcp -c g4 faxb.tif faxb_g4.tif
convert faxb.tif -depth 1 gray:faxb.ref

{ ffmpeg -version | head -1; tiffcp 2>&1 | head -1; convert -version | head -1; } > tools.version
