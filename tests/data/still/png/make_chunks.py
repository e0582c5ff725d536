#!/usr/bin/env python3
"""Writes the PNG fixtures that need chunks no encoder writes on request, from the files make_fixtures.sh made:
  key_*.png    transparency keys: grey of 2, 8 and 16 bits and RGB of 8 and 16 bits, each the colour of the
               first pixel; key_pal1.png, a 2-entry palette of 1 bit with a 1-byte tRNS (entry 0 alpha 0x40)
  gama_*.png   ff_rgb24.png with a gAMA chunk of 45455 or 55556
  case_*.png   chunk cases that decode: an unknown ancillary chunk 'abCd'; image data with bytes past the last
               row inside the zlib stream
  bad_*.png    chunk cases that fail: 'AbCd' (critical, unknown), 'ab1d' (not letters), a second IHDR, IEND
               before IDAT, a flipped CRC bit, a 1-byte grey tRNS, a zlib stream that ends after half the rows
               with more IDAT data following
"""
import struct
import zlib


def chunks(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, out = 8, []
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        out.append([kind, data[pos + 8:pos + 8 + length]])
        pos += 12 + length
    return out


def chunk(kind, body, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + body) & 0xFFFFFFFF
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)


def write(path, items):
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        for item in items:
            f.write(item if isinstance(item, bytes) else chunk(item[0], item[1]))


def insert_before(items, kind, new):
    """The chunks with `new` (kind, body) placed before the first chunk of `kind`."""
    out, done = [], False
    for c in items:
        if not done and c[0] == kind:
            out.append(new)
            done = True
        out.append(c)
    return out


def first_idat(items):
    for i, c in enumerate(items):
        if c[0] == b"IDAT":
            return i
    raise ValueError("no IDAT")


def raw_rows(items):
    return zlib.decompress(b"".join(c[1] for c in items if c[0] == b"IDAT"))


def with_idat(items, streams):
    """The chunks with every IDAT replaced by one IDAT per stream given."""
    i = first_idat(items)
    rest = [c for c in items if c[0] != b"IDAT"]
    return rest[:i] + [[b"IDAT", s] for s in streams] + rest[i:]


def first_pixel_key(items, samples):
    ihdr = items[0][1]
    depth = ihdr[8]
    raw = raw_rows(items)
    if depth < 8:  # filter byte, then the first sample's high bits
        return struct.pack(">H", raw[1] >> (8 - depth))
    size = samples * depth // 8
    px = raw[1:1 + size]  # the first pixel of a row needs no neighbour: its filter leaves it as stored or
    # adds the row above (none on the first row) or nothing
    assert raw[0] in (0, 1, 2, 3, 4)
    if raw[0] == 3:  # Average of nothing: half of the prior (0)
        pass
    if depth == 8:
        return b"".join(struct.pack(">H", b) for b in px)
    return px


base = chunks("ff_rgb24.png")

for name, src, samples in [("key_gray2", "im_gray2.png", 1), ("key_gray8", "ff_gray.png", 1),
                           ("key_gray16", "ff_gray16.png", 1), ("key_rgb8", "ff_rgb24.png", 3),
                           ("key_rgb16", "ff_rgb48.png", 3)]:
    items = chunks(src)
    write(name + ".png", insert_before(items, b"IDAT", [b"tRNS", first_pixel_key(items, samples)]))

pal = chunks("im_pal1.png")
plte = [c for c in pal if c[0] == b"PLTE"][0]
assert len(plte[1]) == 6, "a 2-entry palette"
write("key_pal1.png", insert_before([c for c in pal if c[0] != b"tRNS"], b"IDAT", [b"tRNS", b"\x40"]))

for value in (45455, 55556):
    write("gama_%d.png" % value, insert_before(base, b"IDAT", [b"gAMA", struct.pack(">I", value)]))

write("case_abCd.png", insert_before(base, b"IDAT", [b"abCd", b"skipped"]))
rows = raw_rows(base)
write("case_trailing.png", with_idat(base, [zlib.compress(rows + b"\x00" * 300)]))

write("bad_AbCd.png", insert_before(base, b"IDAT", [b"AbCd", b"critical"]))
write("bad_ab1d.png", insert_before(base, b"IDAT", [b"ab1d", b"digit"]))
write("bad_ihdr2.png", insert_before(base, b"IDAT", base[0]))
write("bad_iend_first.png", [base[0], [b"IEND", b""]] + base[1:])
flipped, done = [], False
for c in base:
    if c[0] == b"IDAT" and not done:
        done = True
        crc = zlib.crc32(c[0] + c[1]) & 0xFFFFFFFF
        flipped.append(chunk(c[0], c[1], crc ^ 0x00010000))
    else:
        flipped.append(c)
write("bad_crc.png", flipped)
gray = chunks("ff_gray.png")
write("bad_short_trns.png", insert_before(gray, b"IDAT", [b"tRNS", b"\x07"]))
half = len(rows) // 2
write("bad_early_end.png", with_idat(base, [zlib.compress(rows[:half]), zlib.compress(rows[half:])]))
