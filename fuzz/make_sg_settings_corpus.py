#!/usr/bin/env python3
"""Writes the seeds of sg_settings_fuzz: flattened grabber settings (user data items as atoms,
[u32 size][type][payload], big-endian) over the fuzz target's test channels and panels."""
import os
import struct
import sys


def item(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def flat(*items):
    return b"".join(items)


def desc(kind, sub, manu):
    return struct.pack(">4s4s4sI", kind, sub, manu, 0)


def settings(data):
    return flat(item(b"tset", data))


def channel(sub, data, usage=1, play=0, panels=(), extra=b""):
    ctom = flat(item(b"cdsc", desc(b"sgch", sub, b"test")), item(b"cset", settings(data)))
    out = item(b"ctom", ctom) + item(b"use ", struct.pack(">I", usage)) + item(b"plyf", struct.pack(">I", play))
    for manu, pdata in panels:
        out += item(b"ptom", flat(item(b"pdsc", desc(b"sgpn", sub, manu)), item(b"pset", settings(pdata))))
    return out + extra


def name64(text):
    return bytes([len(text)]) + text + bytes(63 - len(text))


def video_channel(panel_items):
    ctom = flat(item(b"cdsc", desc(b"sgch", b"vide", b"brnk")), item(b"cset", panel_items))
    return item(b"ctom", ctom) + item(b"use ", struct.pack(">I", 2)) + item(b"plyf", struct.pack(">I", 0))


SEEDS = {
    "two_channels": flat(
        item(b"chan", channel(b"tchn", b"first", 3, 1, [(b"test", b"p1"), (b"othr", b"p2")], item(b"posn", bytes(range(16))))),
        item(b"chan", channel(b"tch2", b"second", 1, 0, [(b"test", b"q")])),
        item(b"shee", bytes(12))),
    "short_items": item(b"chan", flat(
        item(b"ctom", flat(item(b"cdsc", desc(b"sgch", b"tchn", b"test")[:12]))),
        item(b"use ", b"\x00\x01"), item(b"posn", b"short"))),
    "missing_manufacturer": item(b"chan", flat(
        item(b"ctom", flat(item(b"cdsc", desc(b"sgch", b"tchn", b"gone")), item(b"cset", settings(b"x")))),
        item(b"ptom", flat(item(b"pdsc", desc(b"sgpn", b"tchn", b"gone")), item(b"pset", b""))))),
    "hostile_nesting": item(b"chan", flat(
        item(b"ctom", flat(item(b"cdsc", desc(b"sgch", b"tchn", b"test")), item(b"cset", b"\x00\x00\x00\x40tset"))),
        item(b"ptom", b"\xff\xff\xff\xffjunk"))),
    "channel_list": channel(b"tchn", b"alone", 2, 5, [(b"test", b"p")]),
    # The video channel's own panel settings: its digitizer, names, rectangles, matrix and clip, then
    # the same with a name claiming more than it holds, a short rectangle item and a damaged clip.
    "video_channel": item(b"chan", video_channel(flat(
        item(b"vdig", desc(b"vdig", b"vvid", b"brnk") + struct.pack(">I", 0)),
        item(b"name", name64(b"pattern 64x48")), item(b"dnam", name64(b"Pattern camera 1")),
        item(b"vrct", struct.pack(">8h", 0, 0, 48, 64, 0, 0, 48, 64)),
        item(b"mtrx", struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 10 << 16, 0, 0x40000000)),
        item(b"clip", struct.pack(">5h", 10, 0, 0, 20, 30)), item(b"vchk", struct.pack(">I", 4096))))),
    "video_channel_damaged": item(b"chan", video_channel(flat(
        item(b"vdig", desc(b"vdig", bytes(4), bytes(4)) + bytes(4)), item(b"name", b"\xff" + bytes(63)),
        item(b"vrct", bytes(15)), item(b"mtrx", bytes(36)), item(b"clip", b"\x00\x0c\x7f\x00\x00\x00")))),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "sg_settings")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
