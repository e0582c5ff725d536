#!/usr/bin/env python3
"""From an 8-bit BMP (ffmpeg's pal8.bmp), writes rle8.bmp (BI_RLE8: runs, absolute runs with their pad
byte, end of line and end of bitmap), rle4.bmp (BI_RLE4 of the pixels reduced to 16 colours: index & 15
into the first 16 palette entries) and topdown.bmp (the 8-bit rows stored top-down, negative height)."""
import struct
import sys


def read(path):
    d = open(path, "rb").read()
    off, = struct.unpack("<I", d[10:14])
    hsize, w, h, planes, bpp, comp, _, _, _, ncol, _ = struct.unpack("<IiiHHIIiiII", d[14:54])
    assert bpp == 8 and comp == 0 and h > 0
    pal = d[14 + hsize:off]
    stride = (w + 3) & ~3
    rows = [d[off + r * stride:off + r * stride + w] for r in range(h)]  # bottom-up, as stored
    return w, h, pal, rows


def write(path, w, h, bpp, comp, pal, pixels, colours):
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, comp, len(pixels), 2835, 2835, colours, 0)
    off = 14 + 40 + len(pal)
    head = b"BM" + struct.pack("<IHHI", off + len(pixels), 0, 0, off)
    open(path, "wb").write(head + info + pal + pixels)


def rle8_row(row):
    out = bytearray()
    i = 0
    while i < len(row):
        j = i
        while j < len(row) and j - i < 255 and row[j] == row[i]:
            j += 1
        if j - i >= 3 or len(row) - i < 3:
            out += bytes([j - i, row[i]])
            i = j
            continue
        # an absolute run up to the next repeat of three
        k = i
        while k < len(row) and k - i < 255 and not (k + 2 < len(row) and row[k] == row[k + 1] == row[k + 2]):
            k += 1
        n = k - i
        if n < 3:
            for x in row[i:k]:
                out += bytes([1, x])
        else:
            out += bytes([0, n]) + bytes(row[i:k]) + (b"\0" if n & 1 else b"")
        i = k
    return bytes(out)


def rle4_row(row):
    out = bytearray()
    i = 0
    while i < len(row):
        # runs of two alternating pixels
        j = i + 1
        while j < len(row) and j - i < 255 and row[j] == row[i + (j - i) % 2]:
            j += 1
        if j - i >= 4 or len(row) - i < 3:
            second = row[i + 1] if j - i > 1 else 0
            out += bytes([j - i, row[i] << 4 | second])
            i = j
            continue
        n = min(len(row) - i, 5 if (len(row) - i) >= 5 else 3)
        packed = bytearray()
        for p in range(0, n, 2):
            packed.append(row[i + p] << 4 | (row[i + p + 1] if p + 1 < n else 0))
        out += bytes([0, n]) + packed + (b"\0" if n % 4 in (1, 2) else b"")
        i += n
    return bytes(out)


def main():
    w, h, pal, rows = read(sys.argv[1])
    data = b"".join(rle8_row(r) + b"\0\0" for r in rows[:-1]) + rle8_row(rows[-1]) + b"\0\1"
    write("rle8.bmp", w, h, 8, 1, pal, data, 256)
    small = [bytes(x & 15 for x in r) for r in rows]
    data = b"".join(rle4_row(r) + b"\0\0" for r in small[:-1]) + rle4_row(small[-1]) + b"\0\1"
    write("rle4.bmp", w, h, 4, 2, pal[:64], data, 16)
    stride = (w + 3) & ~3
    data = b"".join(r + bytes(stride - w) for r in reversed(rows))
    write("topdown.bmp", w, -h, 8, 0, pal, data, 256)


main()
