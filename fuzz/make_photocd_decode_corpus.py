#!/usr/bin/env python3
"""Writes the seeds of photocd_decode_fuzz (fuzz/corpus/photocd_decode/): small packs in the target's input
form (mode, 16Base start and end sectors, the bytes from the 4Base row table on) with a few residual rows
of each plane, made with tests/data/still/photocd/make_pcd.py's tables and rows, and rows for the row
decoder alone.

Run from the repository root: python3 fuzz/make_photocd_decode_corpus.py
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "data", "still", "photocd"))
import make_pcd as m  # noqa: E402

OUT = os.path.join(os.path.dirname(__file__), "corpus", "photocd_decode")
SECTOR = 2048


def tail(rows4, rows16, chroma):
    """The bytes from 0xC1800: the 4Base row table, table sector, rows, then a 16Base section."""
    data = bytearray(0xC2800 - 0xC1800)
    r4 = m.Rows()
    starts = [r4.add(m.header4(r), m.TABLE4, ("4", r % 13), lambda r=r: m.res4(r)) for r in range(rows4)]
    t4 = m.table_bytes(m.TABLE4)
    data[0x800:0x800 + len(t4)] = t4
    body = r4.bytes()
    for g in range(256):
        row = min(4 * g, rows4 - 1)
        sector = (0xC2800 + starts[row] // 8) // SECTOR - 384
        data[2 * g:2 * g + 2] = sector.to_bytes(2, "big")
    data += body
    data += bytes(-len(data) % SECTOR)
    start = (0xC1800 + len(data)) // SECTOR
    section = bytearray(20480 + 4096)
    section += m.table_bytes(m.TABLE16) + m.table_bytes(m.TABLEC1) + m.table_bytes(m.TABLEC2)
    base = len(section)
    r16 = m.Rows()
    s16 = [r16.add(m.header16(0, q), m.TABLE16, ("16", q % 11), lambda q=q: m.res16(q)) for q in range(rows16)]
    section += r16.bytes()
    section += bytes(-len(section) % SECTOR)
    cbase = len(section)
    rc = m.Rows()
    sc = []
    for k in range(chroma):
        sc.append(rc.add(m.header16(2, 2 * k), m.TABLEC1, ("c1", k % 5), lambda k=k: m.resc(k, 1)))
        rc.add(m.header16(3, 2 * k + 1), m.TABLEC2, ("c2", k % 5), lambda k=k: m.resc(k, 2))
    section += rc.bytes()
    section += bytes(-len(section) % SECTOR)
    for k in range(1024):
        luma = (base + s16[min(2 * k, rows16 - 1)] // 8) // SECTOR
        chrom = (cbase + sc[min(k, chroma - 1)] // 8) // SECTOR
        section[20480 + 4 * k:20482 + 4 * k] = luma.to_bytes(2, "big")
        section[20482 + 4 * k:20484 + 4 * k] = chrom.to_bytes(2, "big")
    data += section
    end = (0xC1800 + len(data)) // SECTOR
    return start, end, bytes(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    start, end, body = tail(6, 6, 3)
    head = start.to_bytes(2, "big") + end.to_bytes(2, "big")
    # The Base levels read nothing past the Base image: their seeds carry no residuals.
    for name, mode in [("base16", 0x00), ("base4_proc", 0x09), ("base_grey", 0x12)]:
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(bytes([mode]) + head + body[:64])
    for name, mode in [("4base_proc", 0x1B), ("16base_colour", 0x04), ("16base_proc_windows", 0x5C),
                       ("16base_nomoves_grey", 0x3C)]:
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(bytes([mode]) + head + body)
    rows = m.Rows()
    for r in range(4):
        rows.add(m.header4(r), m.TABLE4, ("4", r), lambda r=r: m.res4(r)[:200])
    with open(os.path.join(OUT, "rows_4base"), "wb") as f:
        f.write(bytes([0x80, 0x06]) + m.table_bytes(m.TABLE4) + rows.bytes())
    rows = m.Rows()
    for r in range(4):
        rows.add(m.header16(2, r), m.TABLEC1, ("c", r), lambda r=r: m.resc(r, 1)[:300])
    with open(os.path.join(OUT, "rows_16base_c1"), "wb") as f:
        f.write(bytes([0x80, 0x15]) + m.table_bytes(m.TABLEC1) + rows.bytes())


if __name__ == "__main__":
    main()
