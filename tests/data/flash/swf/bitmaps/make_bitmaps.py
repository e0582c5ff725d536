#!/usr/bin/python3
"""Writes the bitmap reader's fixtures beside itself, each movie through the fixture kit
(scripts/flash_swf.py, read back by yaswfp), with what common tools decode from them.

Lossless (one movie each, DefineBitsLossless or DefineBitsLossless2 of id 1, then ShowFrame):
NAME.swf and NAME.ffmpeg, the bytes `ffmpeg -i NAME.swf -f rawvideo -pix_fmt pal8|rgb555be|argb`
writes (pal8: the pixels, then 256 palette words, little-endian A, R, G, B). cases.txt has one line
a case: `lossless NAME CODE FORMAT WIDTH HEIGHT COLOURS PIXFMT`.

JPEG (cjpeg of a generated picture; djpeg's decode of the same JPEG as the truth):
  jpeg2.swf        DefineBitsJPEG2 of the cjpeg file
  jpeg2-lead.swf   the same data behind FF D9 FF D8 (a stream starting FF D9 FF D8 FF D8)
  bits.swf         JPEGTables (the file's quantisation and Huffman tables) and DefineBits (the rest)
  jpeg3.swf        DefineBitsJPEG3 of the cjpeg file with a zlib alpha plane
  picture.ppm      djpeg's decode of the cjpeg file
  jpeg3.argb       the python model of DefineBitsJPEG3: per pixel the alpha a, then red, green and
                   blue of djpeg's decode each lowered to a when larger
  av-jpeg0.ppm     djpeg's decode of the first DefineBitsJPEG2 frame of ../av.swf (its leading
                   FF D8 FF D9 pair dropped, which djpeg refuses)
cases.txt: `jpeg NAME.swf ID TRUTH` lines.

Usage: make_bitmaps.py (needs ffmpeg, cjpeg, djpeg, python3-yaswfp)
"""
import os
import random
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "..", "scripts"))
import flash_swf as swf  # noqa: E402


def movie(name, *tags, check=True):
    m = swf.Movie(version=6, frame=(0, 2000, 0, 2000))
    for t in tags:
        m.add(t)
    m.add(swf.show_frame())
    m.add(swf.end())
    m.write(os.path.join(HERE, name), check=check)


def ffmpeg_raw(path, pix_fmt):
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"],
                          check=True, stdout=subprocess.PIPE).stdout


def read_ppm(data):
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    assert fields[0] == b"P6" and fields[3] == b"255"
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def lossless_cases(rng, lines):
    # name, alpha (DefineBitsLossless2), format, width, height, colours
    cases = [
        ("l3-1", False, 3, 5, 3, 1), ("l3-2", False, 3, 7, 4, 2), ("l3-255", False, 3, 17, 9, 255),
        ("l3-256", False, 3, 16, 16, 256), ("l3-256a", True, 3, 13, 5, 256), ("l3-2a", True, 3, 4, 2, 2),
        ("l4", False, 4, 9, 5, 0), ("l4-even", False, 4, 8, 3, 0), ("l4a", True, 4, 3, 7, 0),
        ("l5", False, 5, 11, 6, 0), ("l5a", True, 5, 7, 3, 0),
    ]
    for name, alpha, fmt, w, h, ncolors in cases:
        colors = None
        if fmt == 3:
            colors = [tuple(rng.randrange(256) for _ in range(4)) for _ in range(ncolors)]
            if alpha:
                colors[0] = colors[0][:3] + (255,)
            pixels = [[rng.randrange(ncolors) for _ in range(w)] for _ in range(h)]
        elif fmt == 4:
            pixels = [[tuple(rng.randrange(32) for _ in range(3)) for _ in range(w)] for _ in range(h)]
        else:
            pixels = [[tuple(rng.randrange(256) for _ in range(4)) for _ in range(w)] for _ in range(h)]
        movie(name + ".swf", swf.define_bits_lossless(1, fmt, w, h, pixels, colors=colors, alpha=alpha))
        pix_fmt = {3: "pal8", 4: "rgb555le", 5: "argb"}[fmt]
        with open(os.path.join(HERE, name + ".ffmpeg"), "wb") as f:
            f.write(ffmpeg_raw(os.path.join(HERE, name + ".swf"), pix_fmt))
        lines.append("lossless %s %d %d %d %d %d %s" % (name, 36 if alpha else 20, fmt, w, h, ncolors, pix_fmt))


def split_jpeg(jpg):
    """The tables (SOI, every DQT and DHT, EOI) and the image (SOI, the other segments, the scan)."""
    assert jpg[:2] == b"\xff\xd8"
    tables, image = b"\xff\xd8", b"\xff\xd8"
    pos = 2
    while True:
        assert jpg[pos] == 0xFF
        code = jpg[pos + 1]
        length = struct.unpack_from(">H", jpg, pos + 2)[0]
        seg = jpg[pos:pos + 2 + length]
        if code == 0xDA:
            image += jpg[pos:]
            break
        if code in (0xDB, 0xC4):
            tables += seg
        else:
            image += seg
        pos += 2 + length
    return tables + b"\xff\xd9", image


def first_av_jpeg():
    b = open(os.path.join(HERE, "..", "av.swf"), "rb").read()
    nbits = b[8] >> 3
    pos = 8 + (5 + 4 * nbits + 7) // 8 + 4
    while pos + 2 <= len(b):
        word = b[pos] | b[pos + 1] << 8
        code, length, head = word >> 6, word & 63, 2
        if length == 63:
            length = struct.unpack_from("<I", b, pos + 2)[0]
            head = 6
        if code == 21:
            return b[pos + head + 2:pos + head + length]
        pos += head + length
    raise SystemExit("av.swf has no DefineBitsJPEG2")


def jpeg_cases(rng, tmp, lines):
    w, h = 37, 23
    pix = bytearray()
    for y in range(h):
        for x in range(w):
            # Smooth ramps with a little noise: colour detail finer than the chroma planes' would
            # measure the upsampling filters, not the decoders.
            pix += bytes((20 + x * 5 + rng.randrange(6), 30 + y * 8 + rng.randrange(6), 40 + (x + y) * 3 + rng.randrange(6)))
    ppm = os.path.join(tmp, "in.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h) + bytes(pix))
    jpg = subprocess.run(["cjpeg", "-quality", "85", ppm], check=True, stdout=subprocess.PIPE).stdout
    decoded = subprocess.run(["djpeg", "-nosmooth", "-ppm"], input=jpg, check=True, stdout=subprocess.PIPE).stdout
    with open(os.path.join(HERE, "picture.ppm"), "wb") as f:
        f.write(decoded)
    movie("jpeg2.swf", swf.define_bits_jpeg2(1, jpg))
    # yaswfp cannot read a DefineBitsJPEG2 that starts with an end of image: not read back.
    movie("jpeg2-lead.swf", swf.define_bits_jpeg2(1, b"\xff\xd9\xff\xd8" + jpg), check=False)
    tables, image = split_jpeg(jpg)
    movie("bits.swf", swf.jpeg_tables(tables), swf.define_bits(1, image))
    alpha = bytes(rng.randrange(256) for _ in range(w * h))
    movie("jpeg3.swf", swf.define_bits_jpeg3(1, jpg, alpha))
    dw, dh, rgb = read_ppm(decoded)
    assert (dw, dh) == (w, h)
    model = bytearray()
    for i, a in enumerate(alpha):
        model += bytes([a] + [min(c, a) for c in rgb[3 * i:3 * i + 3]])
    with open(os.path.join(HERE, "jpeg3.argb"), "wb") as f:
        f.write(bytes(model))
    av = first_av_jpeg()
    assert av[:4] == b"\xff\xd8\xff\xd9"
    with open(os.path.join(HERE, "av-jpeg0.ppm"), "wb") as f:
        f.write(subprocess.run(["djpeg", "-nosmooth", "-ppm"], input=av[4:], check=True, stdout=subprocess.PIPE).stdout)
    lines += ["jpeg jpeg2.swf 1 picture.ppm", "jpeg jpeg2-lead.swf 1 picture.ppm", "jpeg bits.swf 1 picture.ppm",
              "jpeg3 jpeg3.swf 1 jpeg3.argb", "jpeg ../av.swf 0 av-jpeg0.ppm"]


def main():
    rng = random.Random(288)
    lines = []
    lossless_cases(rng, lines)
    with tempfile.TemporaryDirectory() as tmp:
        jpeg_cases(rng, tmp, lines)
    with open(os.path.join(HERE, "cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
