#!/usr/bin/env python3
"""Writes the seed inputs of the text decompressor's fuzz targets: fuzz/corpus/text_decompressor/
(a point, highlight records, then a frame; see fuzz/media/text/text_decompressor_fuzz.cpp) and
fuzz/corpus/codec_text/ (the same frames in the codec fuzz form of fuzz/codecs/codec_fuzz.h). The
frames are the text media handler's decompressor input: 'tovr', 'todr', 'tosd' and 'totd' atoms, with
the host's fixed font identifiers (1 DejaVu Sans, 2 its bold, 5 DejaVu Serif, 9 DejaVu Sans Mono,
13 Droid Sans Fallback), and a few that no handler writes (short atoms, counts past the style set, runs
past the text)."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def atom(t, data):
    return struct.pack(">I4s", 8 + len(data), t) + data


def box(l, t, r, b):
    return struct.pack(">iiii", l << 16, t << 16, r << 16, b << 16)


def run(start, end, font=1, size=16, bold=0, face=0, rgb=(0, 0, 0), alpha=0xFFFF):
    return struct.pack(">IIIIIHHH3H", start, end, font, size << 16, 0, bold, face, alpha, *rgb) + bytes(64)


IDENTITY = struct.pack(">9i", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)


def style_set(runs, flags=0, halign=1, valign=1, justify=0, vertical=0, back_alpha=0xFFFF, back=(0xFFFF,) * 3,
              shadow=None, borders=None, count=None, thickness=(1, 2, 1, 2)):
    head = struct.pack(">IhhhhH3H", flags, halign, valign, justify, vertical, back_alpha, *back)
    if shadow:
        dx, dy = shadow
        head += struct.pack(">H3H", 0xFFFF, 0x7FFF, 0x7FFF, 0x7FFF)
        head += struct.pack(">9i", 0x10000, 0, 0, 0, 0x10000, 0, dx << 16, dy << 16, 0x40000000)
    else:
        head += bytes(8) + IDENTITY
    if borders:
        head += struct.pack(">h4h4i", 0xF, 2, 2, 2, 2, *(t << 16 for t in thickness))
        head += b"\xff" * 32 + struct.pack(">16H", *([0, 0, 0, 0xFFFF] * 4))
    else:
        head += bytes(2 + 8 + 16 + 32 + 32)
    head += struct.pack(">I", len(runs) if count is None else count)
    assert len(head) == 158
    return head + b"".join(runs)


def text(s):
    return s.encode("utf-16-be")


def frame(s, runs, tbox=(0, 0, 240, 60), dbox=None, **kw):
    out = atom(b"tovr", box(*tbox))
    if dbox:
        out += atom(b"todr", box(*dbox))
    out += atom(b"tosd", style_set(runs, **kw))
    if s is not None:
        out += atom(b"totd", text(s))
    return out


def highlight(start, end, kind, rgb=(0, 0, 0), alpha=0xFFFF):
    return struct.pack(">IIIH3H", start, end, kind, alpha, *rgb)


def units(s):
    return len(s.encode("utf-16-be")) // 2


plain = "Vistrel plays media"
two = "The quick brown fox jumps over the lazy dog"
breaks = "first\rsecond\nthird\u2028fourth"
cjk = "\u6f22\u5b57\u3068\u304b\u306a"
frames = {
    "plain": (frame(plain, [run(0, units(plain))]), [], (10, 5)),
    "wrapped": (frame(two, [run(0, 16, rgb=(0xFFFF, 0, 0)), run(16, units(two), 2, 20)], tbox=(0, 0, 120, 80)),
                [highlight(4, 9, 1), highlight(10, 15, 8, (0, 0xFFFF, 0))], (30, 40)),
    "explicit": (frame(breaks, [run(0, units(breaks), 5, 14)], flags=1, halign=2, valign=2),
                 [highlight(0, 30, 2)], (20, 60)),
    "vertical": (frame(cjk, [run(0, units(cjk), 13, 20)], tbox=(0, 0, 60, 200), vertical=1), [], (50, 30)),
    "shadow_borders": (frame(plain, [run(0, 7, bold=1, face=0x02), run(7, units(plain), 9, 12, face=0x64)],
                             flags=2, shadow=(2, 2), borders=True, halign=3, valign=3),
                       [highlight(0, 5, 4, (0, 0x8000, 0)), highlight(3, 12, 2)], (20, 100)),
    "draw_box": (frame(two, [run(0, units(two))], dbox=(-20, 0, 300, 60), justify=1), [], (10, 10)),
    "no_text": (frame(None, [run(0, 0)]), [], (0, 0)),
    "runs_of_nothing": (frame(plain, [run(0, 0)]), [], (5, 5)),
    "final_return": (frame("ab\r", [run(0, 3)], flags=1), [highlight(0, 3, 1)], (40, 2)),
    # Hostile: counts past the atom, runs past the text, a short box, pens far thicker than a wide box.
    "count_past_set": (frame(plain, [run(0, 4)], count=1000), [], (0, 0)),
    "run_past_text": (frame("abc", [run(0, 50)]), [], (0, 0)),
    "thick_borders": (frame(plain, [run(0, units(plain))], tbox=(0, 0, 3584, 60), borders=True,
                            thickness=(19275, 19275, 19275, 19275)), [], (0, 0)),
    "short_box": (atom(b"tovr", bytes(4)) + atom(b"tosd", style_set([])), [], (0, 0)),
}

fuzz_out = os.path.join(here, "corpus", "text_decompressor")
codec_out = os.path.join(here, "corpus", "codec_text")
os.makedirs(fuzz_out, exist_ok=True)
os.makedirs(codec_out, exist_ok=True)
for name, (f, hl, (v, h)) in frames.items():
    with open(os.path.join(fuzz_out, name), "wb") as fh:
        fh.write(struct.pack(">hhB", v, h, len(hl)) + b"".join(hl) + f)
    l, t, r, b = struct.unpack(">iiii", f[8:24]) if len(f) >= 24 and f[4:8] == b"tovr" and f[0:4] == b"\0\0\0\x18" \
        else (0, 0, 64 << 16, 16 << 16)
    w = max(1, min(1024, (r - l) >> 16))
    hgt = max(1, min(1024, (b - t) >> 16))
    with open(os.path.join(codec_out, name), "wb") as fh:
        fh.write(struct.pack(">HHHH", w, hgt, 32, 0) + f)
