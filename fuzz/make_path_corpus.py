#!/usr/bin/env python3
"""Seeds of the path format's fuzz target (fuzz/corpus/path_model/): well-formed paths of each start case,
a contour at a control-word boundary, and a few cut short or claiming too much."""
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
