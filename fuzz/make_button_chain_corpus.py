#!/usr/bin/env python3
"""Writes fuzz/corpus/character_edges/button_chain: a movie of 40 DefineButton characters, each
placing the next one 4 times (the last one a shape), the first placed on the stage. Without a
bound on what one button update places, the tree would hold about 4^40 objects."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "character_edges", "button_chain")
BUTTONS, RECORDS = 40, 4


def tag(code, body):
    if len(body) >= 63:
        return struct.pack("<HI", code << 6 | 63, len(body)) + body
    return struct.pack("<H", code << 6 | len(body)) + body


def main():
    # The frame: an empty rectangle of 0-bit fields (one byte), 12 frames a second, one frame.
    body = bytes([0x00]) + struct.pack("<BBH", 0, 12, 1)
    tags = tag(2, bytes([1, 0, 0x78, 0x00, 0x03, 0x20, 0x00, 0x00, 0x0C, 0x80, 0, 0, 0]))
    for i in range(BUTTONS):
        bid = 10 + i
        last = i + 1 == BUTTONS
        child = 1 if last else bid + 1
        records = b"".join(bytes([0x01]) + struct.pack("<HH", child, r + 1) + b"\x00"
                           for r in range(1 if last else RECORDS))
        tags += tag(7, struct.pack("<H", bid) + records + b"\x00\x00")
    tags += tag(26, bytes([0x02, 1, 0, 10, 0])) + tag(1, b"") + tag(0, b"")
    data = b"FWS" + bytes([6]) + struct.pack("<I", 8 + len(body) + len(tags)) + body + tags
    with open(OUT, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
