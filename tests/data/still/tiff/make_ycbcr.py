#!/usr/bin/env python3
"""Writes uncompressed YCbCr TIFF files (little-endian, one strip) of a 37x21 picture at the
subsamplings 1x1, 2x2, 4x2 and 4x4: each row of data units holds H x V luma samples, then Cb and Cr.
The width is not a multiple of 2 or 4 and the height not a multiple of 2 or 4, so the last units
reach past the image. No YCbCrCoefficients: readers use 0.299, 0.587, 0.114. ReferenceBlackWhite is
written full range (0 255 128 255 128 255) so that libtiff converts as the coefficients alone say."""
import struct

W, H = 37, 21


def pixel(x, y):
    return (x * 7) % 256, (y * 12) % 256, ((x + y) * 5) % 256


def ycc(r, g, b):
    y = 0.299 * r + 0.587 * g + 0.114 * b
    cb = (b - y) / 1.772 + 128
    cr = (r - y) / 1.402 + 128
    c = lambda v: max(0, min(255, int(round(v))))
    return c(y), c(cb), c(cr)


def write(h, v):
    units = []
    for uy in range(0, H, v):
        for ux in range(0, W, h):
            ys, cbs, crs = [], [], []
            for dy in range(v):
                for dx in range(h):
                    x, y = min(ux + dx, W - 1), min(uy + dy, H - 1)
                    Y, cb, cr = ycc(*pixel(x, y))
                    ys.append(Y)
                    cbs.append(cb)
                    crs.append(cr)
            units.append(bytes(ys) + bytes([sum(cbs) // len(cbs), sum(crs) // len(crs)]))
    data = b"".join(units)
    entries = [
        (256, 3, 1, W), (257, 3, 1, H), (258, 3, 3, None), (259, 3, 1, 1), (262, 3, 1, 6),
        (273, 4, 1, None), (277, 3, 1, 3), (278, 3, 1, H), (279, 4, 1, len(data)),
        (284, 3, 1, 1), (530, 3, 2, None), (532, 5, 6, None),
    ]
    count = len(entries)
    ifd = 8
    extra = ifd + 2 + 12 * count + 4
    bps_at, rbw_at = extra, extra + 6
    data_at = rbw_at + 48
    out = bytearray(b"II*\0" + struct.pack("<I", ifd))
    out += struct.pack("<H", count)
    for tag, typ, n, val in entries:
        if tag == 258:
            field = struct.pack("<I", bps_at)
        elif tag == 273:
            field = struct.pack("<I", data_at)
        elif tag == 530:
            field = struct.pack("<HH", h, v)
        elif tag == 532:
            field = struct.pack("<I", rbw_at)
        elif typ == 3:
            field = struct.pack("<HH", val, 0)
        else:
            field = struct.pack("<I", val)
        out += struct.pack("<HHI", tag, typ, n) + field
    out += struct.pack("<I", 0)
    out += struct.pack("<3H", 8, 8, 8)
    for num in (0, 255, 128, 255, 128, 255):
        out += struct.pack("<II", num, 1)
    assert len(out) == data_at
    out += data
    open("ycbcr_%dx%d.tif" % (h, v), "wb").write(out)


for h, v in ((1, 1), (2, 2), (4, 2), (4, 4)):
    write(h, v)
