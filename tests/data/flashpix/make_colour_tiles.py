#!/usr/bin/python3
# Makes colour_tiles.cf: one image object for each colour the tile reader writes besides RGB, each of one
# resolution of 100 x 64 pixels in two tiles (the second cut to 36 columns by the image's width), and beside
# each the draw place the reader must leave ('Expected'; 'Place' holds the draw place's pixel size, its
# pixel format and the status ReadRectangle returns, little-endian; the draw place starts filled with 0xEE):
#  - 'PhotoYCC': tile 0 JPEG from `cjpeg -rgb -sample 2x2,1x1,1x1` on ffmpeg testsrc2's bytes taken as
#    channel values (no colour conversion: the subtype's conversion flag 0, its own tables), read back as
#    'AYCC' pixels; 'Expected' holds djpeg's decode of the same stream (-dct int -nosmooth, box upsampling as
#    the bundle's decoder) with alpha 0. Tile 1 a single colour (channels 0x10, 0x80, 0xF0).
#  - 'RGBA' and 'YCCA': tile 0 uncompressed four bytes a pixel (channel 1, 2, 3, alpha), drawn as alpha
#    first; tile 1 a single colour with alpha 0x80.
#  - 'Grey' (one channel): tile 0 uncompressed one byte a pixel, tile 1 a single colour 0x30; read into an
#    8-bit draw place (each value stored as 255 - value) and, as 'Grey 32', into a 32-bit one (the value in
#    the three colour bytes, alpha 0xFF).
#  - '8Alf' (alpha alone): tile 0 a single colour 0x40 into an 8-bit draw place (255 - 0x40); tile 1
#    uncompressed, which the reader has no writer for: -50006, tile 1's place left as it was.
#
# Run with Debian's own python3: /usr/bin/python3 make_colour_tiles.py
import os
import struct
import subprocess
import tempfile

from make_fixtures import HERE, createole, property_set

FMTID = bytes(range(16))  # the reader does not look at the sets' format identifiers
WIDTH, HEIGHT = 100, 64
FILL = 0xEE
OPACITY = 0x7FFE
AYCC = struct.unpack('>I', b'AYCC')[0]  # the draw place's pixel format of PhotoYCC images


def channels(*words):
    return struct.pack('<II', 0, len(words)) + b''.join(struct.pack('<I', w) for w in words)


PHOTO_YCC = channels(2 << 16, (2 << 16) | 1, (2 << 16) | 2)
RGBA = channels((3 << 16) | 0x8000, (3 << 16) | 0x8001, (3 << 16) | 0x8002, OPACITY)
YCCA = channels((2 << 16) | 0x8000, (2 << 16) | 0x8001, (2 << 16) | 0x8002, OPACITY)
GREY = channels(1 << 16)
ALPHA = channels(OPACITY)


def testsrc(tmp, pix_fmt):
    """ffmpeg's testsrc2 at 64 x 64 as raw bytes of pix_fmt (rgb24 or gray)."""
    return subprocess.run(['ffmpeg', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=64x64:rate=1',
                           '-frames:v', '1', '-pix_fmt', pix_fmt, '-f', 'rawvideo', '-'],
                          check=True, capture_output=True).stdout


def image(colour, entries, data, expected, pixel_size, pixel_format, status=0):
    """An image object of one resolution holding `entries` (offset, size, compression, subtype)."""
    count = struct.unpack_from('<I', colour, 4)[0]
    header = struct.pack('<9I', 28, WIDTH, HEIGHT, len(entries), 64, 64, count, 36, 16)
    header += b''.join(struct.pack('<4I', *e) for e in entries)
    contents = property_set(FMTID, [
        (0x01000000, 19, 1), (0x01000002, 19, WIDTH), (0x01000003, 19, HEIGHT),
        (0x02000000, 19, WIDTH), (0x02000001, 19, HEIGHT), (0x02000002, 65, colour),
        (0x02010002, 65, colour),  # the image's colour: index 1 for a width of 100
    ])
    return {
        '\x05SummaryInformation': property_set(FMTID, []),
        '\x05Image Contents': contents,
        'Resolution 0000': {'Subimage 0000 Header': header, 'Subimage 0000 Data': data},
        'Place': struct.pack('<IIi', pixel_size, pixel_format, status),
        'Expected': bytes(expected),
    }


def place(pixel_size):
    return bytearray([FILL]) * (WIDTH * HEIGHT * pixel_size // 8)


def put(expected, pixel_size, x, y, value):
    """Pixel (x, y) of a draw place of WIDTH columns: four bytes (alpha first) or one."""
    n = pixel_size // 8
    expected[(y * WIDTH + x) * n:(y * WIDTH + x + 1) * n] = bytes(value)


def tile1(expected, pixel_size, value):
    for y in range(HEIGHT):
        for x in range(64, WIDTH):
            put(expected, pixel_size, x, y, value)


def photo_ycc(tmp):
    raw = testsrc(tmp, 'rgb24')
    ppm = os.path.join(tmp, 'ycc.ppm')
    open(ppm, 'wb').write(b'P6\n64 64\n255\n' + raw)
    stream = subprocess.run(['cjpeg', '-rgb', '-quality', '80', '-sample', '2x2,1x1,1x1', ppm], check=True,
                            capture_output=True).stdout
    decoded = subprocess.run(['djpeg', '-dct', 'int', '-nosmooth', '-ppm'], input=stream, check=True,
                             capture_output=True).stdout
    assert decoded.startswith(b'P6\n64 64\n255\n')
    decoded = decoded[len(b'P6\n64 64\n255\n'):]
    expected = place(32)
    for y in range(64):
        for x in range(64):
            put(expected, 32, x, y, [0] + list(decoded[(y * 64 + x) * 3:(y * 64 + x) * 3 + 3]))
    tile1(expected, 32, [0xFF, 0x10, 0x80, 0xF0])
    entries = [(0, len(stream), 2, 0), (0, 0, 1, 0x00F08010)]
    return image(PHOTO_YCC, entries, stream, expected, 32, AYCC)


def four_channels(tmp, colour, pixel_format):
    rgb = testsrc(tmp, 'rgb24')
    raw = bytearray()
    expected = place(32)
    for y in range(64):
        for x in range(64):
            c = list(rgb[(y * 64 + x) * 3:(y * 64 + x) * 3 + 3])
            a = (x * 4 + y) & 0xFF
            raw += bytes(c + [a])
            put(expected, 32, x, y, [a] + c)
    tile1(expected, 32, [0x80, 0x11, 0x22, 0x33])
    entries = [(0, len(raw), 0, 0), (0, 0, 1, 0x80332211)]
    return image(colour, entries, bytes(raw), expected, 32, pixel_format)


def grey(tmp, pixel_size):
    raw = testsrc(tmp, 'gray')
    expected = place(pixel_size)
    for y in range(64):
        for x in range(64):
            g = raw[y * 64 + x]
            put(expected, pixel_size, x, y, [255 - g] if pixel_size == 8 else [0xFF, g, g, g])
    tile1(expected, pixel_size, [255 - 0x30] if pixel_size == 8 else [0xFF, 0x30, 0x30, 0x30])
    entries = [(0, len(raw), 0, 0), (0, 0, 1, 0x30)]
    return image(GREY, entries, raw, expected, pixel_size, pixel_size)


def alpha_only(tmp):
    raw = testsrc(tmp, 'gray')
    expected = place(8)
    for y in range(HEIGHT):
        for x in range(64):
            put(expected, 8, x, y, [255 - 0x40])
    entries = [(0, 0, 1, 0x40), (0, len(raw), 0, 0)]
    return image(ALPHA, entries, raw, expected, 8, 8, status=-50006)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tree = {
            'PhotoYCC': photo_ycc(tmp),
            'RGBA': four_channels(tmp, RGBA, 32),
            'YCCA': four_channels(tmp, YCCA, AYCC),
            'Grey': grey(tmp, 8),
            'Grey 32': grey(tmp, 32),
            '8Alf': alpha_only(tmp),
        }
    createole(os.path.join(HERE, 'colour_tiles.cf'), tree)


if __name__ == '__main__':
    main()
