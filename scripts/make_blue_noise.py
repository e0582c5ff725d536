#!/usr/bin/env python3
"""Writes codecs/image/pixfmt/deep/blue_noise_table.cpp: the sixteen-deep codec's 64 x 64 dither
pattern. Ranks come from the void-and-cluster method (toroidal Gaussian energy, sigma 1.5) on a
seeded random start; rank r takes the r-th value of the sorted multiset of -127..127 sixteen times
each plus sixteen values once more (-120, -104, ..., 120), so every value occurs 16 or 17 times.
The first eight cells of the first three rows are then given their fixed values, each by swapping
with another cell of that value, which keeps the counts.

    python3 scripts/make_blue_noise.py
"""
import math
import os
import random

N = 64
SIGMA = 1.5
RADIUS = 6
FIXED = [
    [-116, -45, 37, -13, 19, -50, 4, -17],
    [-21, 82, -78, 118, -102, 60, 110, -113],
    [-95, 2, 45, -32, -63, 28, -87, -44],
]

KERNEL = [(dy, dx, math.exp(-(dx * dx + dy * dy) / (2 * SIGMA * SIGMA)))
          for dy in range(-RADIUS, RADIUS + 1) for dx in range(-RADIUS, RADIUS + 1)]


def energy_of(bits):
    e = [0.0] * (N * N)
    for i, b in enumerate(bits):
        if b:
            add(e, i, 1.0)
    return e


def add(e, i, sign):
    y, x = divmod(i, N)
    for dy, dx, w in KERNEL:
        e[((y + dy) % N) * N + (x + dx) % N] += sign * w


def tightest(bits, e):
    return max((i for i in range(N * N) if bits[i]), key=lambda i: e[i])


def largest_void(bits, e):
    return min((i for i in range(N * N) if not bits[i]), key=lambda i: e[i])


def ranks():
    rng = random.Random(80)
    bits = [0] * (N * N)
    for i in rng.sample(range(N * N), N * N // 10):
        bits[i] = 1
    e = energy_of(bits)
    while True:  # spread the start: the tightest cluster into the largest void until nothing moves
        c = tightest(bits, e)
        bits[c] = 0
        add(e, c, -1.0)
        v = largest_void(bits, e)
        bits[v] = 1
        add(e, v, 1.0)
        if v == c:
            break
    start = bits[:]
    ones = sum(start)
    rank = [0] * (N * N)
    b, en = start[:], e[:]
    for r in range(ones - 1, -1, -1):
        c = tightest(b, en)
        b[c] = 0
        add(en, c, -1.0)
        rank[c] = r
    b, en = start[:], e[:]
    for r in range(ones, N * N):
        v = largest_void(b, en)
        b[v] = 1
        add(en, v, 1.0)
        rank[v] = r
    return rank


def main():
    rank = ranks()
    values = sorted([v for v in range(-127, 128) for _ in range(16)] + list(range(-120, 121, 16)))
    assert len(values) == N * N
    table = [values[r] for r in rank]
    fixed_cells = {(y * N + x) for y in range(len(FIXED)) for x in range(8)}
    for y, row in enumerate(FIXED):
        for x, want in enumerate(row):
            i = y * N + x
            if table[i] == want:
                continue
            j = next(k for k in range(N * N) if k not in fixed_cells and table[k] == want)
            table[i], table[j] = table[j], table[i]
    for v in range(-127, 128):
        assert table.count(v) in (16, 17)
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'codecs', 'image', 'pixfmt', 'deep',
                       'blue_noise_table.cpp')
    with open(out, 'w') as f:
        f.write('// The sixteen-deep codec\'s dither pattern, written by scripts/make_blue_noise.py: a 64 x 64\n')
        f.write('// blue-noise threshold pattern of -127..127, each value 16 or 17 times.\n')
        f.write('#include "codecs/image/pixfmt/deep/sixteen_deep_codec.h"\n\n')
        f.write('// clang-format off\n')
        f.write('const int16_t gBlueNoiseTable[64][64] = {\n')
        for y in range(N):
            row = table[y * N:(y + 1) * N]
            f.write('    {')
            for k in range(0, N, 16):
                f.write(('' if k == 0 else '     ') + ', '.join('%4d' % v for v in row[k:k + 16]))
                f.write(',\n' if k + 16 < N else '},\n')
        f.write('};\n// clang-format on\n')


if __name__ == '__main__':
    main()
