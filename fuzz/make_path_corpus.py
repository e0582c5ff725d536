#!/usr/bin/env python3
"""Seeds of the vector path fuzz targets (VectorStreams for codec_path and path_calls at the end): paths (fuzz/corpus/path_model/): well-formed paths of each start case,
a contour at a control-word boundary, and a few cut short or claiming too much; stored transfer mode records
with the words they combine (fuzz/corpus/transfer_record/)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def contour(points):
    """points: (x, y, off) in whole units."""
    n = len(points)
    words = []
    for w in range((n + 31) // 32):
        word = 0
        for i in range(w * 32, min(n, w * 32 + 32)):
            if points[i][2]:
                word |= 0x80000000 >> (i % 32)
        words.append(word)
    body = struct.pack(">I", n) + b"".join(struct.pack(">I", w) for w in words)
    body += b"".join(struct.pack(">ii", x << 16, y << 16) for x, y, _ in points)
    return body


def path(*contours):
    return struct.pack(">I", len(contours)) + b"".join(contour(c) for c in contours)


seeds = {
    "empty": path([]),
    "lines": path([(0, 0, 0), (10, 0, 0), (10, 10, 0)]),
    "curves": path([(0, 0, 1), (10, 0, 0), (10, 10, 1)], [(0, 0, 1), (10, 0, 1), (10, 10, 1)]),
    "repeated_end": path([(0, 0, 0), (5, 5, 1), (9, 0, 0), (0, 0, 1)]),
    "thirty_two": path([(i, (i * 7) % 13, i % 3 == 0) for i in range(32)], [(1, 1, 0)]),
    "cut_short": path([(0, 0, 0), (10, 0, 0), (10, 10, 0)])[:-3],
    "too_many_contours": struct.pack(">I", 0x40000000) + contour([(1, 2, 0)]),
    "huge_count": struct.pack(">II", 1, 0x01000001),
}

folder = os.path.join(HERE, "corpus", "path_model")
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def identity():
    return b"".join(struct.pack(">i", 0x10000 if r == c else 0) for r in range(5) for c in range(4))


def transfer(space, modes, matrix=None, flags=0, ranges=(0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF), operand=0x8000):
    body = struct.pack(">III", space, 0xDEADBEEF, 0)
    body += (matrix or identity()) + identity() + identity()
    body += struct.pack(">I", flags)
    for m in modes:
        body += struct.pack(">BB7H", m, 0, *ranges, operand)
    return body + struct.pack(">4I", 0x7FFF7FFF, 0x42104210, 0x00FF8000, 0xFF808080)


records = {
    "copy": transfer(1, [1, 1, 1, 1]),
    "multiply": transfer(1, [11, 11, 11, 11]),
    "xor_hsv": transfer(3, [10, 10, 10, 10]),
    "alpha_modes": transfer(0x81, [14, 15, 16, 17]),
    "highlight": transfer(1, [7, 1, 1, 1]),
    "inverted_ranges": transfer(8, [4, 3, 2, 1], flags=3, ranges=(0x4000, 0x2000, 0xC000, 0x1000, 0xC000, 0x4000)),
    "matrix": transfer(6, [13, 12, 11, 1], matrix=b"".join(struct.pack(">i", 0x7FFFFFFF) for _ in range(20))),
    "indexed": transfer(11, [11, 1, 1, 1]),
}
folder = os.path.join(HERE, "corpus", "transfer_record")
os.makedirs(folder, exist_ok=True)
for name, data in records.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def stop(a, r, g, b, pos):
    return struct.pack(">4Hi", a, r, g, b, int(pos * 65536))


gradient_stops = {
    "linear": bytes([0, 4]) + struct.pack(">i", 30 << 16) + bytes([0, 0, 40, 3, 1, 0x1A])
    + stop(0xFFFF, 0xFFFF, 0, 0, 0) + stop(0xFFFF, 0, 0xFFFF, 0, 0.5) + stop(0xFFFF, 0, 0, 0xFFFF, 1),
    "radial": bytes([1, 2]) + struct.pack(">i", 20 << 16) + bytes([10, 2, 63, 7, 0, 0])
    + stop(0xFFFF, 0, 0, 0, 0) + stop(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 1),
    "short_run": bytes([0, 0]) + struct.pack(">i", 0) + bytes([0, 0, 20, 1, 1, 0x3F])
    + stop(0, 0, 0, 0, 0) + stop(0xFFFF, 0x8000, 0x8000, 0x8000, 0.25),
    "unsorted": bytes([1, 4]) + struct.pack(">i", 0) + bytes([0, 0, 8, 2, 1, 9])
    + stop(1, 2, 3, 4, 0.9) + stop(5, 6, 7, 8, 0.1) + stop(9, 9, 9, 9, 0.1),
}
folder = os.path.join(HERE, "corpus", "gradient_stops")
os.makedirs(folder, exist_ok=True)
for name, data in gradient_stops.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def seg_line(x0, y0, x1, y1):
    return bytes([0]) + struct.pack(">4i", *(int(v * 65536) for v in (x0, y0, x1, y1)))


def seg_curve(x0, y0, x1, y1, x2, y2):
    return bytes([1]) + struct.pack(">6i", *(int(v * 65536) for v in (x0, y0, x1, y1, x2, y2)))


def polygon(points):
    return b"".join(seg_line(*points[i], *points[(i + 1) % len(points)]) for i in range(len(points)))


scan_edges = {
    # 32-bit, 64 x 48, anti-aliased even-odd, room for 32 edges: a triangle and a square.
    "triangle_aa": bytes([5, 64, 48, 1, 31, 0, 0, 0]) + polygon([(3.3, 2.2), (50.7, 10.1), (12.4, 40.9)])
    + polygon([(20, 20), (30, 20), (30, 30), (20, 30)]),
    # 1-bit, winding, inverse (fill type 6).
    "inverse_winding": bytes([0, 100, 20, 6, 20, 2, 1, 5]) + polygon([(10, 2), (90, 5), (40, 18)]),
    # 16-bit with curves, one of them split at its extreme.
    "curves": bytes([4, 80, 60, 3, 40, 0, 0, 0]) + seg_curve(5, 5, 70, 80, 75, 10) + seg_line(75, 10, 5, 5)
    + seg_curve(10, 50, 40, 10, 70, 50) + seg_line(70, 50, 10, 50),
    # 8-bit, coordinates near the limits, too few edge slots.
    "hostile": bytes([3, 30, 30, 1, 1, 0x80, 0x80, 0xF]) + polygon([(-32767, -32767), (32767, 5), (3, 32767)]),
}
folder = os.path.join(HERE, "corpus", "scan_edges")
os.makedirs(folder, exist_ok=True)
for name, data in scan_edges.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def drawing(pixel_size_code, flags, matrix=None):
    head = bytes([pixel_size_code | (8 if matrix else 0), flags, 2, 3, 0x55, 0, 0, 0])
    m = matrix or (1.0, 0, 0, 1.0, 0, 0)
    return head + b"".join(struct.pack(">i", int(v * 65536)) for v in m)


draw_path = {
    "star_winding": drawing(5, 4 | 0x10) + path([(20, 2, 0), (31, 30, 0), (3, 12, 0), (37, 12, 0), (9, 30, 0)]),
    "curves_rotated": drawing(4, 3 | 8, (0.8, 0.6, -0.6, 0.8, 20, -5))
    + path([(5, 5, 0), (40, 8, 1), (30, 30, 0), (8, 35, 1), (2, 20, 1)]),
    "inverse_clipped": drawing(0, 5 | 8) + path([(10, 10, 0), (30, 12, 0), (15, 25, 0)], [(1, 1, 0), (2, 2, 0)]),
    "framed_round": bytes([5, 0x12, 0, 0, 0x55, 12, 16, 1]) + struct.pack(">6i", 65536, 0, 0, 65536, 0, 0)
    + path([(5, 5, 0), (40, 8, 1), (30, 30, 0), (8, 35, 0)]),
    "framed_closed_miter": bytes([3, 0x02, 0, 0, 0x55, 40, 8, 0]) + struct.pack(">6i", 65536, 0, 0, 65536, 0, 0)
    + path([(5, 5, 0), (40, 5, 0), (40, 30, 0), (5, 30, 0)], [(10, 10, 0), (10, 10, 0)]),
    "huge_scale": drawing(5, 3 | 0x10, (3000.0, 0, 0, 3000.0, 0, 0))
    + path([(0, 0, 0), (1, 0, 0), (1, 1, 0)], [(-30000, -30000, 0), (30000, 5, 0), (4, 30000, 0)]),
}
folder = os.path.join(HERE, "corpus", "draw_path")
os.makedirs(folder, exist_ok=True)
for name, data in draw_path.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# VectorStreams: atoms of size, type and data, padded to 4 bytes.
def atom(kind, data=b""):
    size = 0 if kind == b"zero" else 8 + len(data)
    return struct.pack(">I", size) + kind + data + b"\0" * (-len(data) % 4)


def i32(*values):
    return b"".join(struct.pack(">i", v) for v in values)


square = path([(2, 2, 0), (12, 2, 0), (12, 10, 0), (2, 10, 0)])
blob = path([(1, 1, 1), (14, 1, 0), (14, 11, 1), (1, 11, 0)])
streams = {
    "filled": atom(b"argb", struct.pack(">HHHH", 0xFFFF, 0xFFFF, 0x8000, 0)) + atom(b"path", square) + atom(b"zero"),
    "framed": atom(b"fill", i32(2)) + atom(b"pent", i32(0x30000)) + atom(b"join", i32(1)) + atom(b"path", blob)
    + atom(b"zero"),
    "state": atom(b"mind", i32(32)) + atom(b"anti", i32(0)) + atom(b"fill", i32(6)) + atom(b"grdt", i32(1))
    + atom(b"radi", i32(0x50000)) + atom(b"cent", i32(0x70000, 0x60000))
    + atom(b"grad", struct.pack(">HHHHi", 0xFFFF, 0xFFFF, 0, 0, 0) + struct.pack(">HHHHi", 0xFFFF, 0, 0, 0xFFFF, 0x10000))
    + atom(b"path", square) + atom(b"zero"),
    "odd_sizes": atom(b"abcd", b"\1\2\3") + atom(b"path", square) + struct.pack(">I4s", 5, b"path"),
    "lying_path": atom(b"path", struct.pack(">II", 1, 1000000) + b"\0" * 16) + atom(b"zero"),
    "no_zero": atom(b"argb", struct.pack(">HHHH", 0x8000, 0, 0xFFFF, 0)) + atom(b"path", blob),
}
# (shapes_svg in both folders is `vistrel path tests/data/effects/path/svg/shapes.svg --write-stream` of the
# SVG fixture with the same headers, written by the tool, not by this script.)
folder = os.path.join(HERE, "corpus", "codec_path")
os.makedirs(folder, exist_ok=True)
for name, data in streams.items():
    # The generic codec target's header: 16 x 12 pixels, depth 32, no extensions.
    with open(os.path.join(folder, name), "wb") as f:
        f.write(struct.pack(">HHHH", 16, 12, 32, 0) + data)
folder = os.path.join(HERE, "corpus", "path_calls")
os.makedirs(folder, exist_ok=True)
for name, data in streams.items():
    p = blob if "framed" in name else square
    with open(os.path.join(folder, name), "wb") as f:
        f.write(struct.pack(">H", len(p)) + i32(0x40000, 0x30000) + p + data)
