#!/usr/bin/env python3
"""Writes fuzz/corpus/button_records: the button characters of tests/data/flash/display/display.swf
(the fixture kit's), each as the fuzz target reads them: a mode byte (bit 0: DefineButton2, bit 1:
track-as-menu), the lengths of the sound and colour-transform data, then the record data (after
the id, and for DefineButton2 its flags byte), the DefineButtonSound data and the
DefineButtonCxform data (after their ids)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SWF = os.path.join(HERE, "..", "tests", "data", "flash", "display", "display.swf")
OUT = os.path.join(HERE, "corpus", "button_records")


def tags(data):
    nbits = data[8] >> 3
    pos = 8 + (5 + 4 * nbits + 7) // 8 + 4
    while pos + 2 <= len(data):
        head = struct.unpack_from("<H", data, pos)[0]
        code, length = head >> 6, head & 63
        pos += 2
        if length == 63:
            length = struct.unpack_from("<I", data, pos)[0]
            pos += 4
        yield code, data[pos:pos + length]
        pos += length
        if code == 0:
            break


def main():
    data = open(SWF, "rb").read()
    buttons, sounds, cxforms = {}, {}, {}
    for code, body in tags(data):
        cid = struct.unpack_from("<H", body, 0)[0] if len(body) >= 2 else None
        if code == 7:
            buttons[cid] = (0, body[2:])
        elif code == 34:
            buttons[cid] = (1 | (2 if body[2] & 1 else 0), body[3:])
        elif code == 17:
            sounds[cid] = body[2:]
        elif code == 23:
            cxforms[cid] = body[2:]
    os.makedirs(OUT, exist_ok=True)
    for cid, (mode, records) in sorted(buttons.items()):
        s, c = sounds.get(cid, b""), cxforms.get(cid, b"")
        with open(os.path.join(OUT, "button%d" % cid), "wb") as f:
            f.write(bytes([mode, len(s), len(c)]) + records + s + c)


if __name__ == "__main__":
    main()
