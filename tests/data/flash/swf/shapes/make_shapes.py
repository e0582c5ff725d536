#!/usr/bin/python3
"""Writes the shape reader's fixture beside itself through the fixture kit (scripts/flash_swf.py),
and shapes.txt: yaswfp's decode of every DefineShape, DefineShape2 and DefineShape3 of shapes.swf and
of ../av.swf (ffmpeg's bitmap fill), the records summed to absolute points.

shapes.swf: a 2 x 2 lossless bitmap (id 1); shape 2 (DefineShape: solid, linear gradient, tiled
bitmap of id 1, clipped bitmap of a missing id 99, two lines; moves, general, horizontal and
vertical lines, curves, style changes); shape 3 (DefineShape2: a new-styles record in the middle
that keeps the index widths); shape 4 (DefineShape2: 300 fills, the 255 escape of the count);
shape 5 (DefineShape3: colours with alpha, a radial gradient with one transparent entry).

shapes.txt, per shape: `shape FILE ID CODE`, then `fill I TYPE ...` (solid: R G B A; gradient:
the matrix A B C D TX TY, the count, then RATIO R G B A each; bitmap: ID and the matrix),
`line I WIDTH R G B A`, and the records: `move X Y`, `style FILL0 FILL1 LINE` (- when unchanged),
`newstyles` (the new tables follow as fill and line lines), `line AX AY BX BY`, `curve AX AY CX CY
BX BY`, `end`. Matrices are 16.16 scale and rotation, translations in twips.

Usage: make_shapes.py (needs python3-yaswfp)
"""
import io
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "..", "scripts"))
import flash_swf as swf  # noqa: E402
from yaswfp import swfparser  # noqa: E402


def build():
    m = swf.Movie(version=6, frame=(0, 4000, 0, 4000))
    m.add(swf.define_bits_lossless(1, 5, 2, 2, [[(255, 1, 2, 3), (255, 4, 5, 6)], [(255, 7, 8, 9), (255, 10, 11, 12)]],
                                   alpha=True))
    g = swf.Matrix(scale=(0.05, 0.025), translate=(100, -100))
    r = swf.Matrix(scale=(1.5, 0.5), rotate=(0.25, -0.125), translate=(-30, 40))
    m.add(swf.define_shape(2, (-1000, 1000, -1000, 1000),
                           [("solid", (255, 0, 0)), ("gradient", 0x10, g, [(0, (0, 0, 0)), (128, (1, 2, 3)), (255, (255, 255, 255))]),
                            ("bitmap", 0x40, 1, r), ("bitmap", 0x41, 99, swf.Matrix())],
                           [(20, (0, 0, 0)), (65535, (7, 8, 9))],
                           [("move", 10, -20, 1, 2, 1), ("line", 200, 0), ("line", 0, 150), ("line", -37, 61),
                            ("curve", 10, 10, -10, 190), ("style", 3, 0, 2), ("move", -500, 400), ("curve", -1, 2, 3, -4),
                            ("style", 4, None, None), ("line", -200, -300)]))
    m.add(swf.define_shape(3, (-400, 400, -400, 400), [("solid", (255, 0, 0)), ("solid", (0, 9, 0))], [(10, (5, 5, 5))],
                           [("move", 0, 0, None, 1, None), ("line", 100, 0), ("line", 0, 100),
                            ("newstyles", [("solid", (0, 255, 0)), ("solid", (0, 0, 255)), ("bitmap", 0x41, 1, swf.Matrix())],
                             [(40, (9, 9, 9))]),
                            ("style", None, 3, 1), ("move", 50, 50), ("line", 10, 10), ("style", 1, None, None),
                            ("line", -10, 0)], version=2))
    many = [("solid", (i % 256, (i * 7) % 256, (i * 13) % 256)) for i in range(300)]
    m.add(swf.define_shape(4, (0, 100, 0, 100), many, [],
                           [("move", 0, 0, 300, 257, None), ("line", 50, 50), ("style", 1, None, None), ("line", -50, 0)],
                           version=2))
    m.add(swf.define_shape(5, (0, 400, 0, 400),
                           [("solid", (200, 100, 50, 80)),
                            ("gradient", 0x12, g, [(0, (10, 20, 30, 255)), (100, (9, 9, 9, 0)), (255, (1, 1, 1, 255))])],
                           [(10, (0, 0, 0, 64))],
                           [("move", 0, 0, 1, 2, 1), ("line", 100, 100), ("curve", 3, 4, 5, 6)], version=3))
    m.add(swf.show_frame())
    m.write(os.path.join(HERE, "shapes.swf"))


def signed(v, n):
    if v is None:
        return 0
    return v - (1 << n) if n and v >= 1 << (n - 1) else v


def matrix(y):
    a = d = 65536
    b = c = 0
    if y.HasScale:
        a, d = signed(y.ScaleX, y.NScaleBits), signed(y.ScaleY, y.NScaleBits)
    if y.HasRotate:
        b, c = signed(y.RotateSkew0, y.NRotateBits), signed(y.RotateSkew1, y.NRotateBits)
    tx = signed(getattr(y, "TranslateX", 0), y.NTranslateBits)
    ty = signed(getattr(y, "TranslateY", 0), y.NTranslateBits)
    return "%d %d %d %d %d %d" % (a, b, c, d, tx, ty)


def color(c):
    c = list(c)
    return "%d %d %d %d" % tuple(c + [255] * (4 - len(c)))


def styles(out, fills, lines):
    for i, f in enumerate(fills.FillStyles if fills.FillStyleCount else [], 1):
        t = f.FillStyleType
        if t == 0:
            out.append("fill %d 0 %s" % (i, color(f.Color)))
        elif t in (0x10, 0x12):
            recs = f.Gradient.GradientRecords
            out.append("fill %d %d %s %d %s" % (i, t, matrix(f.GradientMatrix), len(recs),
                                                " ".join("%d %s" % (g.Ratio, color(g.Color)) for g in recs)))
        else:
            out.append("fill %d %d %d %s" % (i, t, f.BitmapId, matrix(f.BitmapMatrix)))
    for i, l in enumerate(lines.LineStyles if lines.LineStyleCount else [], 1):
        out.append("line %d %d %s" % (i, l.Width, color(l.Color)))


def records(out, recs):
    x = y = 0
    for r in recs:
        if r.name == "StyleChangeRecord":
            if r.StateMoveTo:
                x, y = signed(r.MoveDeltaX, r.MoveBits), signed(r.MoveDeltaY, r.MoveBits)
                out.append("move %d %d" % (x, y))
            if r.StateFillStyle0 or r.StateFillStyle1 or r.StateLineStyle:
                pick = lambda on, v: str(v) if on else "-"
                out.append("style %s %s %s" % (pick(r.StateFillStyle0, getattr(r, "FillStyle0", 0)),
                                                pick(r.StateFillStyle1, getattr(r, "FillStyle1", 0)),
                                                pick(r.StateLineStyle, getattr(r, "LineStyle", 0))))
            if r.StateNewStyles:
                out.append("newstyles")
                styles(out, r.FillStyles, r.LineStyles)
        elif r.name == "StraightEdgeRecord":
            n = r.NumBits + 2
            dx = signed(getattr(r, "DeltaX", 0), n)
            dy = signed(getattr(r, "DeltaY", 0), n)
            out.append("line %d %d %d %d" % (x, y, x + dx, y + dy))
            x, y = x + dx, y + dy
        elif r.name == "CurvedEdgeRecord":
            n = r.NumBits + 2
            cx, cy = x + signed(r.ControlDeltaX, n), y + signed(r.ControlDeltaY, n)
            ax, ay = cx + signed(r.AnchorDeltaX, n), cy + signed(r.AnchorDeltaY, n)
            out.append("curve %d %d %d %d %d %d" % (x, y, cx, cy, ax, ay))
            x, y = ax, ay
    out.append("end")


def decode(name, out):
    y = swfparser.SWFParser(io.BytesIO(open(os.path.join(HERE, name), "rb").read()))
    codes = {"DefineShape": 2, "DefineShape2": 22, "DefineShape3": 32}
    for t in y.tags:
        if t.name not in codes:
            continue
        out.append("shape %s %d %d" % (name, t.ShapeId, codes[t.name]))
        styles(out, t.Shapes.FillStyles, t.Shapes.LineStyles)
        records(out, t.Shapes.ShapeRecords)


def main():
    build()
    out = []
    decode("shapes.swf", out)
    decode("../av.swf", out)
    with open(os.path.join(HERE, "shapes.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
