#!/usr/bin/env python3
"""Writes the paint decompressor's fixtures: paint files of a 640-byte zero prefix (the 128 bytes of a
file wrapper and the format's 512-byte header) and 720 PackBits rows, with ImageMagick's decode of each:
  literal.mac   every row one 72-byte literal of changing bytes
  runs.mac      rows of runs and literals mixed, runs of 2 to 72 bytes (codes -1 to -71)
  short.mac     a picture 200 rows tall: the rest of the page rows of 72 zero bytes (0xB9 0x00)
  narrow.mac    a picture 100 pixels wide: each row 13 bytes of literal, then the zero tail
  minus128.mac  as literal.mac with one row coded by the count -128 (which this format reads as 129
                repeats, past the row: the decoder refuses the page)
  NAME.gray     ImageMagick's decode (convert NAME.mac gray:NAME.gray): 72 bytes a row, 1 = white
Run from anywhere: python3 tests/data/still/paint/make_fixtures.py"""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))


def literal(row):
    return bytes([len(row) - 1]) + bytes(row)


def run(value, count):
    return bytes([(1 - count) & 0xFF, value])


def page(rows):
    return bytes(640) + b"".join(rows)


def literal_rows():
    return [literal([(x * 7 + y * 3) & 0xFF for x in range(72)]) for y in range(720)]


def run_rows():
    rows = []
    for y in range(720):
        n = 2 + y % 70
        rest = 72 - n
        rows.append(run(0x5A ^ (y & 0xFF), n) + literal([(x + y) & 0xFF for x in range(rest)]))
    return rows


def short_rows():
    return [literal([(x ^ y) & 0xFF for x in range(72)]) for y in range(200)] + [run(0, 72)] * 520


def narrow_rows():
    rows = []
    for y in range(720):
        data = [(x * 11 + y) & 0xFF for x in range(13)]
        data[12] &= 0xF0  # 100 pixels: the last byte keeps its top 4 bits
        rows.append(literal(data) + bytes([(13 - 71) & 0xFF, 0x00]))
    return rows


def minus128_rows():
    rows = literal_rows()
    rows[300] = bytes([0x80, 0xFF])
    return rows


FILES = {
    "literal": literal_rows,
    "runs": run_rows,
    "short": short_rows,
    "narrow": narrow_rows,
    "minus128": minus128_rows,
}

for name, make in FILES.items():
    path = os.path.join(HERE, name + ".mac")
    with open(path, "wb") as f:
        f.write(page(make()))
    if name != "minus128":
        subprocess.run(["convert", path, "gray:" + os.path.join(HERE, name + ".gray")], check=True)
with open(os.path.join(HERE, "imagemagick.version"), "w") as f:
    f.write(subprocess.run(["convert", "-version"], capture_output=True, text=True).stdout.splitlines()[0] + "\n")
