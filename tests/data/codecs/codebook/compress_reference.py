#!/usr/bin/env python3
"""Reference arithmetic of the codebook compressor's analysis, written from the format's own rules
independently of the C++ code, for the tests to compare against on random rows.

Usage: compress_reference.py IN OUT. Each line of IN is a request, each line of OUT its answer:
  h1331 x0 x1 ...          the 1-3-3-1 halving of one row
  f1331 W H v...           the halving of a W x H plane in both directions (rows first)
  rgb W b...               one row of W 32-bit ARGB pixels: Y, then half-width Y, U, V
  yuvs W b... / yuvu W b.. one row of W packed 4:2:2 pixels (Y0 U Y1 V, chroma signed for yuvu)
  dist a0..a5 b0..b5       assignment distance, entry-to-entry distance, activity of a
"""
import sys


def h1331(x):
    m = len(x) // 2
    out = []
    for i in range(m):
        a = x[max(2 * i - 1, 0)]
        d = x[min(2 * i + 2, 2 * m - 1)]
        out.append((a + 3 * x[2 * i] + 3 * x[2 * i + 1] + d + 3) >> 3)
    return out


def f1331(w, h, v):
    rows = [h1331(v[r * w:(r + 1) * w]) for r in range(h)]
    out = []
    for j in range(h // 2):
        r = [rows[max(2 * j - 1, 0)], rows[2 * j], rows[2 * j + 1], rows[min(2 * j + 2, h - 1)]]
        out.extend((r[0][i] + 3 * r[1][i] + 3 * r[2][i] + r[3][i] + 3) >> 3 for i in range(w // 2))
    return out


def rgb_row(w, b):
    ys, us, vs = [], [], []
    for i in range(w):
        a, r, g, bl = b[4 * i:4 * i + 4]
        word = a << 24 | r << 16 | g << 8 | bl
        y = (bl + 2 * r + ((word >> 6) & 0x3FF)) // 7
        ys.append(y)
        us.append(((bl - y) >> 1) + 128)
        vs.append(((r - y) >> 1) + 128)
    return ys + h1331(ys) + h1331(us) + h1331(vs)


# The decoder's video-range tables, and their inverse: the luma whose byte is nearest, the middle of the
# chroma values whose byte is nearest.
def video(v):
    u = 255 if v > 127 else 0 if v < -128 else v + 128
    return 16 + 224 * u // 255


def trunc(x):
    return int(x)  # toward zero, as the decoder's table builder converts


LV = [16 + 219 * j // 255 for j in range(256)]
CBV = [video(max(-128, min(127, trunc(2.0 * i / 1.7)))) for i in range(-128, 128)]
CRV = [video(max(-128, min(127, trunc(2.0 * i / 1.4)))) for i in range(-128, 128)]


def nearest_luma(c):
    return min(range(256), key=lambda y: (abs(LV[y] - c), y))


def nearest_middle(table, c):
    best = min(abs(t - c) for t in table)
    first = next(u for u in range(256) if abs(table[u] - c) == best)
    last = first
    while last + 1 < 256 and abs(table[last + 1] - c) == best:
        last += 1
    return (first + last) // 2


def yuv_row(w, b, flip):
    ys, us, vs = [], [], []
    for i in range(0, w, 2):
        y0, u, y1, v = b[2 * i:2 * i + 4]
        ys += [nearest_luma(y0), nearest_luma(y1)]
        us += [nearest_middle(CBV, u ^ flip)] * 2
        vs += [nearest_middle(CRV, v ^ flip)] * 2
    return ys + h1331(ys) + h1331(us) + h1331(vs)


def dist(a, b):
    assign = sum((a[k] - b[k]) ** 2 for k in range(4)) + 4 * (a[4] - b[4]) ** 2 + 4 * (a[5] - b[5]) ** 2
    entry = sum((a[k] - b[k]) ** 2 for k in range(4)) + 4 * (a[4] - b[4]) ** 2 + 2 * (a[5] - b[5]) ** 2
    m = (a[0] + a[1] + a[2] + a[3] + 2) >> 2
    activity = sum((a[k] - m) ** 2 for k in range(4))
    return [assign, entry, activity]


def answer(words):
    kind, v = words[0], [int(x) for x in words[1:]]
    if kind == 'h1331':
        return h1331(v)
    if kind == 'f1331':
        return f1331(v[0], v[1], v[2:])
    if kind == 'rgb':
        return rgb_row(v[0], v[1:])
    if kind in ('yuvs', 'yuvu'):
        return yuv_row(v[0], v[1:], 0x80 if kind == 'yuvu' else 0)
    if kind == 'dist':
        return dist(v[:6], v[6:12])
    raise SystemExit('unknown request ' + kind)


def main():
    with open(sys.argv[1]) as f, open(sys.argv[2], 'w') as out:
        for line in f:
            if line.strip():
                out.write(' '.join(str(x) for x in answer(line.split())) + '\n')


if __name__ == '__main__':
    main()
