#!/usr/bin/env python3
"""Writes the seeds of audio_settings_fuzz: flattened audio channel settings (user data items as atoms,
[u32 size][type][payload], big-endian; strings UTF-16 with a byte-order mark; formats 40 bytes)."""
import os
import struct
import sys


def item(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def flat(*items):
    return b"".join(items)


def text(s):
    return b"\xfe\xff" + s.encode("utf-16-be")


def fmt(rate, channels, bits, flags=0x0E, ident=b"lpcm"):
    b = bits // 8 * channels
    return struct.pack(">d4s7I", rate, ident, flags, b, 1, b, channels, bits, 0)


CDST = (b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<array>\n'
        b"\t<string>quality=high</string>\n\t<dict>\n\t\t<key>n</key>\n\t\t<integer>3</integer>\n"
        b"\t</dict>\n</array>\n</plist>\n")


def settings(record_uid="MicB", name="MicB", out_format=None, extra_out=b""):
    audr = flat(item(b"uid ", text(record_uid)), item(b"name", text(name)), item(b"frmt", fmt(44100, 2, 32, 0x09)),
                item(b"inpt", b"vmic"), item(b"cmap", struct.pack(">2i", 1, 0)), item(b"mgan", struct.pack(">f", 1.0)),
                item(b"cgan", struct.pack(">2f", 0.5, 0.75)), item(b"lmet", b"\x01"))
    audp = flat(item(b"uid ", text("Speaker")), item(b"name", text("Speaker")), item(b"mgan", struct.pack(">f", 0.5)))
    audo = flat(item(b"clay", struct.pack(">3I", (101 << 16) | 2, 0, 0)), item(b"cdst", CDST),
                item(b"frmt", out_format if out_format is not None else fmt(44100, 2, 16)),
                item(b"mgan", struct.pack(">f", 0.25)), item(b"lmet", b"\x00"), extra_out)
    return flat(item(b"vers", struct.pack(">I", 0x00030000)), item(b"use ", struct.pack(">I", 3)),
                item(b"plyf", struct.pack(">I", 0x40)), item(b"audr", audr), item(b"audp", audp), item(b"audo", audo))


def panel(data):
    ctom = flat(item(b"cdsc", struct.pack(">4s4s4sI", b"sgch", b"audi", b"brnk", 0)), item(b"cset", data))
    return flat(item(b"use ", struct.pack(">I", 1)), item(b"plyf", struct.pack(">I", 0x10)), item(b"ctom", ctom))


def classic():
    def ptom(sub, *items):
        pdsc = struct.pack(">4s4s4sI", b"sgpn", sub, b"brnk", 0)
        return item(b"ptom", flat(item(b"pdsc", pdsc), item(b"pset", flat(*items))))
    cset = flat(item(b"name", b"\x04MicB"), item(b"gain", struct.pack(">I", 0x00018000)), item(b"volu", b"\x00\x80"),
                ptom(b"samp", item(b"srat", struct.pack(">I", 44100 << 16)), item(b"schn", b"\x00\x01"),
                     item(b"ssiz", b"\x00\x10")),
                ptom(b"sour", item(b"sinp", b"\x00\x01")),
                ptom(b"cmpr", item(b"scmp", b"in24"),
                     item(b"cdec", item(b"frma", b"in24") + item(b"enda", b"\x00\x01"))))
    ctom = flat(item(b"cdsc", struct.pack(">4s4s4sI", b"sgch", b"soun", b"brnk", 0)), item(b"cset", cset))
    return flat(item(b"use ", struct.pack(">I", 1)), item(b"plyf", struct.pack(">I", 0)), item(b"ctom", ctom))


SEEDS = {
    "classic": classic(),
    "full": settings(),
    "panel_form": panel(settings()),
    "name_only": settings(record_uid="Gone"),
    "aac_with_cookie": settings(out_format=struct.pack(">d4s7I", 44100, b"aac ", 0, 0, 1024, 0, 2, 0, 0),
                                extra_out=item(b"kuki", bytes(range(5)))),
    "descriptions_layout": settings(extra_out=item(b"clay", struct.pack(">3I", 0, 0, 2) + bytes(40))),
    "short_format": settings(out_format=fmt(48000, 1, 16)[:39]),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "audio_settings")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
