#!/usr/bin/env python3
"""Writes the edit_text_fuzz seeds (fuzz/corpus/edit_text/): each DefineEditText record of
tests/data/flash/text/edit_text.swf (after its id and bounds), a one-glyph font body with layout
data (the code 'a', advance 512) and a short script of editing steps, as the target splits them.

Usage: python3 fuzz/make_edit_text_corpus.py (from the repository's top)"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)


def records(path):
    data = open(path, "rb").read()
    assert data[:3] == b"FWS"
    nbits = data[8] >> 3
    pos = 8 + (5 + 4 * nbits + 7) // 8 + 4
    while pos + 2 <= len(data):
        code_len = struct.unpack_from("<H", data, pos)[0]
        pos += 2
        code, n = code_len >> 6, code_len & 63
        if n == 63:
            n = struct.unpack_from("<I", data, pos)[0]
            pos += 4
        body = data[pos:pos + n]
        pos += n
        if code == 37:
            rlen = (5 + 4 * (body[2] >> 3) + 7) // 8
            yield body[2 + rlen:]
        if code == 0:
            return


def main():
    out = os.path.join(HERE, "corpus", "edit_text")
    os.makedirs(out, exist_ok=True)
    # Glyph count 1; offsets: glyph 0 at 4, the code table at 5; an empty glyph; the code 'a'; the
    # layout record: ascent 900, descent 200, leading 0, advance 512.
    font = struct.pack("<HHH", 1, 4, 5) + b"\x00" + b"a" + struct.pack("<HHhh", 900, 200, 0, 512)
    script = bytes([0, 5]) + b"ab\ncd" + bytes([1, 3, 7, 1, 0x61, 0, 10, 0, 0, 8, 3, 2, 0, 9, 0, 0, 4, 16, 0, 20,
                                               0, 8, 0, 30, 8, 5, 2, 0, 1, 0, 6, 0, 0, 3, 0x41, 1, 7])
    for i, rec in enumerate(records(os.path.join(TOP, "tests", "data", "flash", "text", "edit_text.swf"))):
        with open(os.path.join(out, "kit-%02d" % i), "wb") as f:
            f.write(bytes([len(rec), len(font), 0x80 | (0x04 if i % 3 == 0 else 0)]) + rec + font + script)


if __name__ == "__main__":
    main()
