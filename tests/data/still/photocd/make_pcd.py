#!/usr/bin/env python3
"""Writes Photo CD image packs with 4Base and 16Base residuals, and bare images, from the format's
description, with the luma they code:

  make_pcd.py OUTDIR

  OUTDIR/p4base.pcd      header, Base/16, Base/4 and Base images, the 4Base row table, Huffman table and
                         luma residual rows (1024 rows of 1536 codes)
  OUTDIR/p16base.pcd     the same, then the 16Base section: its row table, the luma, C1 and C2 Huffman
                         tables and the 16Base luma (2048 x 3072) and chroma (1024 x 2 x 1536) residuals
  OUTDIR/bare192.yuv     a bare Base/16 image (192 x 128): row pairs of Y, Y, C1, C2
  OUTDIR/bare384.yuv     a bare Base/4 image (384 x 256)
  OUTDIR/truth4.txt      rows of the 4Base luma the first pack codes: "ROW v0 v1 ..." (1536 values)
  OUTDIR/truth16.txt     rows of the 16Base luma the second pack codes (3072 values)
  OUTDIR/base.y          the Base luma (768 x 512) both packs store

Rows follow one another bit for bit, so their syncs fall at any bit position; each row table entry names
the sector where the first row of its group begins. The Huffman tables have longest codes of 10 bits
(4Base), 12 (16Base luma), 11 (C1) and 9 (C2); no code is all ones, so no run of 23 ones occurs inside
the coded rows. Some residuals are large enough that the sums clamp at 0 and 255.
"""
import os
import sys

SECTOR = 2048
SYNC = "1" * 23 + "0"


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else v


def base_image():
    w, h = 768, 512
    y = [bytearray(w) for _ in range(h)]
    for r in range(h):
        row = y[r]
        for x in range(w):
            v = (x * 255) // (w - 1)
            if (x // 48 + r // 32) % 2:
                v = 255 - v
            if 200 <= r < 232:
                v = 255 if x < 384 else 0  # extremes: luma 255 and 0
            row[x] = v
    c1 = [bytearray((((x * 3 + r * 2) % 256)) for x in range(384)) for r in range(256)]
    c2 = [bytearray(((255 - (x + r) % 256) if r >= 100 else 255) for x in range(384)) for r in range(256)]
    return y, c1, c2


def stored(y, c1, c2, w):
    """Row pairs of a stored image of width w (Base subsampled by 768 / w)."""
    step = 768 // w
    out = bytearray()
    for k in range(w // 3):
        for r in (2 * k, 2 * k + 1):
            out += bytes(y[r * step][x * step] for x in range(w))
        for c in (c1, c2):
            out += bytes(c[k * step][x * step] for x in range(w // 2))
    return out


def canonical(lengths):
    """Canonical codes for a list of (symbol, length), shortest first; returns {symbol: (length, code)}."""
    order = sorted(lengths, key=lambda e: (e[1], e[0]))
    codes, code, prev = {}, 0, order[0][1]
    kraft = sum(2.0 ** -l for _, l in order)
    assert kraft < 1.0, "the all-ones code stays free"
    for sym, l in order:
        code <<= l - prev
        prev = l
        codes[sym] = (l, code)
        code += 1
    return codes


def table_bytes(codes):
    """The table as stored: count byte, then length - 1, 16-bit left-aligned code, value per entry."""
    entries = sorted(codes.items(), key=lambda e: (e[1][0], e[1][1]))
    out = bytearray([len(entries) - 1])
    for sym, (l, code) in entries:
        out += bytes([l - 1]) + (code << (16 - l)).to_bytes(2, "big") + bytes([sym & 0xFF])
    return out


def bits_of(codes, values):
    return "".join(format(codes[v][1], "0%db" % codes[v][0]) for v in values)


TABLE4 = canonical([(0, 2), (1, 3), (-1, 3), (2, 4), (-2, 4), (3, 5), (-3, 5), (4, 6), (-4, 6),
                    (100, 9), (-100, 10)])
TABLE16 = canonical([(0, 1), (1, 3), (-1, 3), (2, 5), (-2, 5), (3, 7), (-3, 7), (90, 11), (-90, 12)])
TABLEC1 = canonical([(0, 2), (1, 2), (-1, 3), (6, 5), (-6, 6), (50, 11)])
TABLEC2 = canonical([(0, 1), (2, 3), (-2, 3), (5, 6), (-5, 7), (40, 9)])

V4 = [0, 1, -1, 2, -2, 3, -3, 0, 1, -1, 4, -4, 0]
V16 = [0, 1, -1, 0, 2, -2, 0, 3, -3, 0, 1]


def res4(row):
    if row % 97 == 5:  # a row whose sums clamp
        return [100 if (x // 16) % 2 else -100 for x in range(1536)]
    k = row % 13
    return [V4[(x * 5 + k * 3) % 13] for x in range(1536)]


def res16(row):
    if row % 101 == 7:
        return [90 if (x // 32) % 2 else -90 for x in range(3072)]
    k = row % 11
    return [V16[(x * 3 + k) % 11] for x in range(3072)]


def resc(row, plane):
    k = row % 5
    if plane == 1:
        return [[0, 1, -1, 6, -6, 0, 50][(x + k) % 7] for x in range(1536)]
    return [[0, 2, -2, 5, -5, 40][(x * 2 + k) % 6] for x in range(1536)]


class Rows:
    """Rows written bit after bit; remembers where each begins."""

    def __init__(self):
        self.parts, self.bits, self.cache = [], 0, {}

    def add(self, header, codes, key, values):
        start = self.bits
        body = self.cache.get(key)
        if body is None:
            body = self.cache[key] = bits_of(codes, values())
        s = SYNC + header + body
        self.parts.append(s)
        self.bits += len(s)
        return start

    def bytes(self):
        s = "".join(self.parts)
        s += "0" * (-len(s) % 8)
        return int(s, 2).to_bytes(len(s) // 8, "big") if s else b""


def header4(row):
    return "0000" + format(row, "011b") + "0"


def header16(plane, row):
    return format(plane, "02b") + "0" + format(row, "012b") + "0"


def xc(s):
    n = len(s)
    out = [0] * (2 * n)
    for i in range(n):
        t = s[i + 1] if i + 1 < n else s[i]
        out[2 * i] = s[i]
        out[2 * i + 1] = (s[i] + t + 1) >> 1
    return out


def mid_xy(a, b):
    n = len(a)
    out = [0] * (2 * n)
    for i in range(n):
        an = a[i + 1] if i + 1 < n else a[i]
        bn = b[i + 1] if i + 1 < n else b[i]
        out[2 * i] = (a[i] + b[i] + 1) >> 1
        out[2 * i + 1] = (a[i] + an + b[i] + bn + 2) >> 2
    return out


def luma4_level1(y, row):
    """A 4Base row as a 4Base decode draws it."""
    j = row // 2
    if row % 2 == 0 or row >= 1023:
        pred = xc(y[j])
    else:
        pred = mid_xy(y[j], y[j + 1])
    r = res4(row)
    return [clamp(p + d) for p, d in zip(pred, r)]


def luma4_level2(y, m):
    m = min(m, 1023)
    a = xc(y[m // 2])
    if m % 2:
        b = xc(y[min(m // 2 + 1, 511)])
        pred = [(p + q + 1) >> 1 for p, q in zip(a, b)]
    else:
        pred = a
    r = res4(m)
    return [clamp(p + d) for p, d in zip(pred, r)]


def luma16(y, row, memo):
    def l4(m):
        m = min(m, 1023)
        if m not in memo:
            memo[m] = luma4_level2(y, m)
        return memo[m]
    m = row // 2
    if row % 2 == 0:
        half = l4(m)
    else:
        half = [(p + q + 1) >> 1 for p, q in zip(l4(m), l4(m + 1))]
    r = res16(row)
    r[-4:] = [0, 0, 0, 0]
    out = [0] * 3072
    for x in range(3072):
        i = x >> 1
        if x % 2 == 0:
            v = half[i]
        else:
            v = (half[i] + half[min(i + 1, 1535)] + 1) >> 1
        out[x] = clamp(v + r[x])
    return out


def write_pack(path, y, c1, c2, with16):
    pack = bytearray(0xC2800)
    pack[0x800:0x807] = b"PCD_IPI"
    pack[0x2000:0x2000 + 36864] = stored(y, c1, c2, 192)
    pack[0xB800:0xB800 + 147456] = stored(y, c1, c2, 384)
    pack[0x30000:0xC0000] = stored(y, c1, c2, 768)
    rows4 = Rows()
    starts4 = [rows4.add(header4(r), TABLE4, ("4", r % 97 == 5, r % 13), lambda r=r: res4(r)) for r in range(1024)]
    data4 = rows4.bytes()
    for g in range(256):
        sector = (0xC2800 + starts4[4 * g] // 8) // SECTOR - 384
        pack[0xC1800 + 2 * g:0xC1802 + 2 * g] = sector.to_bytes(2, "big")
    t4 = table_bytes(TABLE4)
    pack[0xC2000:0xC2000 + len(t4)] = t4
    pack += data4
    pack += bytes(-len(pack) % SECTOR)
    s16 = len(pack) // SECTOR
    pack[0x1603:0x1605] = s16.to_bytes(2, "big")
    if with16:
        section = bytearray(20480 + 4096)
        tables = table_bytes(TABLE16) + table_bytes(TABLEC1) + table_bytes(TABLEC2)
        section += tables
        base = len(section)  # the luma rows follow the tables directly
        rows16 = Rows()
        starts16 = [rows16.add(header16(0, q), TABLE16, ("16", q % 101 == 7, q % 11), lambda q=q: res16(q))
                    for q in range(2048)]
        section += rows16.bytes()
        section += bytes(-len(section) % SECTOR)
        cbase = len(section)
        rowsc = Rows()
        startsc = []
        for k in range(1024):
            startsc.append(rowsc.add(header16(2, 2 * k), TABLEC1, ("c1", k % 5), lambda k=k: resc(k, 1)))
            rowsc.add(header16(3, 2 * k + 1), TABLEC2, ("c2", k % 5), lambda k=k: resc(k, 2))
        section += rowsc.bytes()
        section += bytes(-len(section) % SECTOR)
        for k in range(1024):
            luma = (base + starts16[2 * k] // 8) // SECTOR
            chroma = (cbase + startsc[k] // 8) // SECTOR
            section[20480 + 4 * k:20482 + 4 * k] = luma.to_bytes(2, "big")
            section[20482 + 4 * k:20484 + 4 * k] = chroma.to_bytes(2, "big")
        pack += section
        pack[0x1605:0x1607] = (len(pack) // SECTOR).to_bytes(2, "big")
    with open(path, "wb") as f:
        f.write(pack)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    y, c1, c2 = base_image()
    write_pack(os.path.join(out, "p4base.pcd"), y, c1, c2, False)
    write_pack(os.path.join(out, "p16base.pcd"), y, c1, c2, True)
    with open(os.path.join(out, "bare192.yuv"), "wb") as f:
        f.write(stored(y, c1, c2, 192))
    with open(os.path.join(out, "bare384.yuv"), "wb") as f:
        f.write(stored(y, c1, c2, 384))
    with open(os.path.join(out, "base.y"), "wb") as f:
        for row in y:
            f.write(row)
    rows4 = sorted(set(list(range(0, 12)) + [100, 101, 102, 103, 198, 399, 400, 401, 402, 403, 511, 512, 593]
                       + list(range(1012, 1024))))
    with open(os.path.join(out, "truth4.txt"), "w") as f:
        for r in rows4:
            f.write("%d %s\n" % (r, " ".join(map(str, luma4_level1(y, r)))))
    rows16 = sorted(set(list(range(0, 20)) + [203, 204, 205, 210, 211, 404, 405, 406, 407, 808, 809, 1001]
                        + list(range(2032, 2048))))
    memo = {}
    with open(os.path.join(out, "truth16.txt"), "w") as f:
        for q in rows16:
            f.write("%d %s\n" % (q, " ".join(map(str, luma16(y, q, memo)))))


if __name__ == "__main__":
    main()
