#!/usr/bin/env python3
"""Writes the seeds of cookie_walk_fuzz: magic cookies as clients hand them to the audio channel, plain
ones and atom lists ([u32 size][type][payload], big-endian) holding an 'esds' atom."""
import os
import struct
import sys


def atom(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


ESDS = atom(b"esds", b"\0\0\0\0" + bytes([0x03, 0x19, 0, 0, 0, 0x04, 0x11, 0x40, 0x15, 0, 2, 0]))
SEEDS = {
    "esds": ESDS + b"\0" * 8,
    "wave": atom(b"frma", b"mp4a") + atom(b"mp4a", b"\0" * 4) + ESDS + b"\0" * 8,
    "alac": atom(b"alac", b"\x07" * 28),
    "frma_other": atom(b"frma", b"alac") + ESDS + b"\0" * 8,
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "cookie_walk")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
