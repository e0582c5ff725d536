#!/usr/bin/env python3
"""Writes objects.swf with the fixture kit (scripts/flash_swf.py; read back by yaswfp as it is
written) and objects.txt, the geometry of each character for cairo to draw: its fills' closed
outlines (twips, the character's own space) with their colours, and its lines with their widths.

Characters (ids):
  1 DefineShape: a red square with one curved side, a blue line 70 twips wide round it (3.5 pixels: not moved onto the grid);
  2 DefineShape2, edge rule: a green and a yellow rectangle sharing an edge (fill 0 and fill 1 on it);
  3 and 4: one square, filled through fill 0 (3) and through fill 1 alone (4);
  5 DefineShape3: a half-transparent blue triangle over nothing, an opaque orange square;
  6 DefineShape: open lines of widths 0, 20, 100 and 200 twips, round-capped;
  7 DefineShape2: a red square, then new styles and a blue square;
  8 DefineMorphShape: a square (start) to a diamond (end), grey to black, a 40-twip line;
  9 DefineShape3: the morph's start shape with its start styles (ratio 0 must equal it);
  14 DefineMorphShape: 8's outline with its one fill on both sides of every edge and a line 0 wide
     at both ends (one-sided fill, no stroke);
  10 DefineFont2: DejaVu Sans's outlines for "Vistrel g" (fontTools, its 2048 em scaled to 1024,
     y turned down; quadratic as SWF's are), 16-bit offsets; 11 the same with 32-bit offsets;
  12 DefineText: "Vistrel" in font 10 at 480 twips, black, then "g" in font 11 at 240, red, on the
     next line (advances from fontTools' advance widths x height / 1024);
  13 DefineText2: a record without colour first (draws nothing), then a coloured one, then one that
     reuses that colour.
  15 DefineBitsLossless (format 5), 128 x 128 opaque pixels in 4 x 4 blocks (block (i, j): red
     40 i, green 60 j, blue 255 - 50 i); 16 DefineShape: an 800-twip square filled with it, clipped
     (not in objects.txt: its tests read the pixels);
  17 DefineShape: a rectangle with a linear gradient (red, green, blue) turned 30 degrees and
     narrower than the shape (padded past its ends);
  18 DefineShape3: a curved outline with a radial gradient of translucent stops, off centre;
  19 DefineShape: a rectangle tiled with bitmap 15, scaled and turned.
objects.txt lines: "char ID", then "fill RRGGBBAA" and its "path" lines (M x y, L x y, Q cx cy x y,
Z), "stroke WIDTH RRGGBBAA" and its path lines, "gradient linear|radial A B C D TX TY RATIO:RRGGBBAA..."
(a fill through the gradient square -16384..16384 under that matrix) and "bitmap ID tiled|clipped A
B C D TX TY" (a fill of bitmap ID's pixels under that matrix) with their path lines, "morph RATIO" blocks for character 8, "pen X Y" per
glyph of a text; "end".
Usage: make_shapes.py (writes beside itself; needs python3-yaswfp and python3-fonttools)
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "scripts"))
import flash_swf as swf  # noqa: E402

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def rgba_hex(c):
    c = tuple(c) + (255,) * (4 - len(c))
    return "%02X%02X%02X%02X" % c


class Geometry:
    def __init__(self):
        self.lines = []

    def char(self, cid):
        self.lines.append("char %d" % cid)

    def fill(self, color, outlines):
        self.lines.append("fill " + rgba_hex(color))
        self._paths(outlines)

    def stroke(self, width, color, outlines):
        self.lines.append("stroke %d %s" % (width, rgba_hex(color)))
        self._paths(outlines)

    def gradient(self, kind, matrix, stops, outlines):
        a, b, c, d, tx, ty = matrix.values()
        self.lines.append("gradient %s %.6f %.6f %.6f %.6f %d %d " % (kind, a / 65536.0, b / 65536.0, c / 65536.0,
                                                                    d / 65536.0, tx, ty) +
                          " ".join("%d:%s" % (r, rgba_hex(col)) for r, col in stops))
        self._paths(outlines)

    def bitmap(self, cid, tiled, matrix, outlines):
        a, b, c, d, tx, ty = matrix.values()
        self.lines.append("bitmap %d %s %.6f %.6f %.6f %.6f %d %d" % (cid, "tiled" if tiled else "clipped", a / 65536.0,
                                                                    b / 65536.0, c / 65536.0, d / 65536.0, tx, ty))
        self._paths(outlines)

    def _paths(self, outlines):
        for o in outlines:
            out = []
            for op in o:
                out.append(" ".join(str(v) for v in op))
            self.lines.append("path " + " ".join(out))

    def end(self):
        self.lines.append("end")


def records_of(start, segs, styles=None, move_styles=None):
    """An outline as kit records: segs of ("L", x, y) or ("Q", cx, cy, x, y) absolute points."""
    x, y = start
    recs = [("move", x, y) + (tuple(move_styles) if move_styles else ())]
    for s in segs:
        if s[0] == "L":
            recs.append(("line", s[1] - x, s[2] - y))
            x, y = s[1], s[2]
        else:
            recs.append(("curve", s[1] - x, s[2] - y, s[3] - s[1], s[4] - s[2]))
            x, y = s[3], s[4]
    return recs


def path_of(start, segs, close=True):
    p = [("M",) + tuple(start)] + [tuple(s) for s in segs]
    if close:
        p.append(("Z",))
    return p


def rect_segs(x0, y0, x1, y1):
    return (x0, y0), [("L", x1, y0), ("L", x1, y1), ("L", x0, y1), ("L", x0, y0)]


def glyph_outlines(font, name):
    """fontTools' outline of a glyph in a 1024 em with y down: a list of (start, segs) contours."""
    from fontTools.pens.basePen import decomposeQuadraticSegment
    from fontTools.pens.recordingPen import RecordingPen
    scale = 1024.0 / font["head"].unitsPerEm
    pen = RecordingPen()
    font.getGlyphSet()[name].draw(pen)

    def pt(p):
        return (int(round(p[0] * scale)), int(round(-p[1] * scale)))
    contours, cur, start, at = [], None, None, None
    for op, args in pen.value:
        if op == "moveTo":
            start = at = pt(args[0])
            cur = []
        elif op == "lineTo":
            at = pt(args[0])
            cur.append(("L",) + at)
        elif op == "qCurveTo":
            for c, p in decomposeQuadraticSegment(list(args)):
                c, p = pt(c), pt(p)
                cur.append(("Q",) + c + p)
                at = p
        elif op in ("closePath", "endPath"):
            if at != start:
                cur.append(("L",) + start)
            contours.append((start, cur))
            cur = None
    return contours


def main():
    from fontTools.ttLib import TTFont
    g = Geometry()
    m = swf.Movie(version=6, frame=(0, 8000, 0, 6000))

    # 1: square with a curved right side, line round it.
    start, segs = (100, 100), [("L", 900, 100), ("Q", 1100, 500, 900, 900), ("L", 100, 900), ("L", 100, 100)]
    m.add(swf.define_shape(1, (-100, 1200, -100, 1100), [("solid", (255, 0, 0))], [(70, (0, 0, 255))],
                           records_of(start, segs, move_styles=(1, None, 1))))
    g.char(1)
    g.fill((255, 0, 0), [path_of(start, segs)])
    g.stroke(70, (0, 0, 255), [path_of(start, segs, close=False)])
    g.end()

    # 2: edge rule.
    recs = [("move", 0, 0, 1, None, None), ("line", 500, 0), ("style", 1, 2, None), ("line", 0, 600),
            ("style", 1, 0, None), ("line", -500, 0), ("line", 0, -600),
            ("move", 500, 0, 0, 2, None), ("line", 500, 0), ("line", 0, 600), ("line", -500, 0)]
    m.add(swf.define_shape(2, (0, 1000, 0, 600), [("solid", (0, 160, 0)), ("solid", (255, 220, 0))], [], recs,
                           version=2))
    g.char(2)
    g.fill((0, 160, 0), [path_of(*rect_segs(0, 0, 500, 600))])
    g.fill((255, 220, 0), [path_of(*rect_segs(500, 0, 1000, 600))])
    g.end()

    # 3 and 4: fill 0 against fill 1 alone.
    start, segs = (50, 50), [("L", 650, 80), ("Q", 700, 400, 600, 700), ("L", 80, 600), ("L", 50, 50)]
    for cid, styles in ((3, (1, None, None)), (4, (None, 1, None))):
        m.add(swf.define_shape(cid, (0, 750, 0, 750), [("solid", (120, 40, 200))], [],
                               records_of(start, segs, move_styles=styles)))
        g.char(cid)
        g.fill((120, 40, 200), [path_of(start, segs)])
        g.end()

    # 5: alpha.
    tri = ((100, 900), [("L", 500, 100), ("L", 900, 900), ("L", 100, 900)])
    sq = rect_segs(300, 300, 1100, 1100)
    recs = records_of(*sq, move_styles=(2, None, None)) + records_of(*tri, move_styles=(1, None, None))
    m.add(swf.define_shape(5, (100, 1100, 100, 1100), [("solid", (0, 0, 255, 128)), ("solid", (255, 128, 0, 255))],
                           [], recs, version=3))
    g.char(5)
    g.fill((0, 0, 255, 128), [path_of(*tri)])
    g.fill((255, 128, 0, 255), [path_of(*sq)])
    g.end()

    # 6: lines of several widths.
    widths = [0, 20, 100, 200]
    recs, strokes = [], []
    for i, w in enumerate(widths):
        y = 200 + 300 * i
        st, sg = (200, y), [("L", 1400, y + 100), ("Q", 1700, y, 1900, y + 200)]
        recs += records_of(st, sg, move_styles=(None, None, i + 1))
        strokes.append((w, path_of(st, sg, close=False)))
    m.add(swf.define_shape(6, (0, 2100, 0, 1500), [], [(w, (0, 0, 0)) for w in widths], recs))
    g.char(6)
    for w, p in strokes:
        g.stroke(w, (0, 0, 0), [p])
    g.end()

    # 7: new styles in mid-shape.
    a, b = rect_segs(100, 100, 600, 600), rect_segs(700, 100, 1200, 600)
    recs = records_of(*a, move_styles=(1, None, None))
    recs.append(("newstyles", [("solid", (0, 0, 255))], [], None, None, None))
    recs += records_of(*b, move_styles=(1, None, None))
    m.add(swf.define_shape(7, (100, 1200, 100, 600), [("solid", (255, 0, 0))], [], recs, version=2))
    g.char(7)
    g.fill((255, 0, 0), [path_of(*a)])
    g.fill((0, 0, 255), [path_of(*b)])
    g.end()

    # 8: morph square -> diamond; 9: its start as a DefineShape3.
    s0 = ((100, 100), [("L", 1100, 100), ("L", 1100, 1100), ("L", 100, 1100), ("L", 100, 100)])
    s1 = ((600, 0), [("L", 1200, 600), ("L", 600, 1200), ("L", 0, 600), ("L", 600, 0)])
    c0, c1 = (128, 128, 128, 255), (0, 0, 0, 255)
    start_recs = records_of(*s0, move_styles=(1, None, 1))
    end_recs = records_of(*s1)
    m.add(swf.define_morph_shape(8, (60, 1140, 60, 1140), (-40, 1240, -40, 1240), [("solid", c0, c1)],
                                 [(40, (0, 0, 0, 255), 40, (0, 0, 0, 255))], start_recs, end_recs))
    m.add(swf.define_shape(9, (60, 1140, 60, 1140), [("solid", c0)], [(40, (0, 0, 0, 255))], start_recs, version=3))
    g.char(8)
    for ratio in (0, 32768, 65535):
        t = ratio / 65536.0

        def lerp(p, q):
            return (int(round(p[0] + (q[0] - p[0]) * t)), int(round(p[1] + (q[1] - p[1]) * t)))
        st = lerp(s0[0], s1[0])
        sg = [("L",) + lerp(p[1:], q[1:]) for p, q in zip(s0[1], s1[1])]
        col = tuple(int(round(x + (y - x) * t)) for x, y in zip(c0, c1))
        g.lines.append("morph %d" % ratio)
        g.fill(col, [path_of(st, sg)])
        g.stroke(40, (0, 0, 0, 255), [path_of(st, sg, close=False)])
    g.end()
    # 14: the same morph with its one fill on both sides of every edge and a line 0 wide at both
    # ends: one-sided fill, no stroke.
    m.add(swf.define_morph_shape(14, (60, 1140, 60, 1140), (-40, 1240, -40, 1240), [("solid", c0, c1)],
                                 [(0, (255, 0, 0, 255), 0, (255, 0, 0, 255))], records_of(*s0, move_styles=(1, 1, 1)),
                                 end_recs))
    g.char(14)
    for ratio in (0, 32768, 65535):
        t = ratio / 65536.0

        def lerp(p, q):
            return (int(round(p[0] + (q[0] - p[0]) * t)), int(round(p[1] + (q[1] - p[1]) * t)))
        st = lerp(s0[0], s1[0])
        sg = [("L",) + lerp(p[1:], q[1:]) for p, q in zip(s0[1], s1[1])]
        g.lines.append("morph %d" % ratio)
        g.fill(tuple(int(round(x + (y - x) * t)) for x, y in zip(c0, c1)), [path_of(st, sg)])
    g.end()
    g.char(9)
    g.fill(c0, [path_of(*s0)])
    g.stroke(40, (0, 0, 0, 255), [path_of(*s0, close=False)])
    g.end()

    # 10, 11: fonts; 12, 13: texts.
    font = TTFont(FONT)
    cmap = font.getBestCmap()
    chars = "Vistrel g"
    names = [cmap[ord(ch)] for ch in chars]
    outlines = [glyph_outlines(font, n) for n in names]
    glyph_records = []
    for contours in outlines:
        recs = []
        for i, (st, sg) in enumerate(contours):
            recs += records_of(st, sg, move_styles=(1, None, None) if i == 0 else None)
        glyph_records.append(recs)
    units = font["head"].unitsPerEm
    advance = [font["hmtx"][n][0] * 1024.0 / units for n in names]
    m.add(swf.define_font2(10, "DejaVu Sans", glyph_records, codes=[ord(ch) for ch in chars]))
    m.add(swf.define_font2(11, "DejaVu Sans", glyph_records, codes=[ord(ch) for ch in chars], wide_offsets=True))

    def text_line(idx, height):
        return [(i, int(round(advance[i] * height / 1024.0))) for i in idx]
    line1 = text_line(range(7), 480)
    line2 = text_line([8], 240)
    recs = [(10, (0, 0, 0), 100, 600, 480, line1), (11, (255, 0, 0), 100, 1100, 240, line2)]
    m.add(swf.define_text(12, (0, 4000, 0, 1400), swf.Matrix(), recs))
    recs2 = [(10, None, 100, 600, 480, text_line([0, 1], 480)), (None, (0, 0, 200, 255), 100, 1100, None, text_line([2, 3], 480)),
             (None, None, 1100, 1100, None, text_line([4], 480))]
    m.add(swf.define_text(13, (0, 4000, 0, 1400), swf.Matrix(translate=(0, 0)), recs2, version=2))

    def text_geometry(cid, records):
        g.char(cid)
        height = None
        color = None
        for font_id, col, x, y, h, glyphs in records:
            if h is not None:
                height = h
            if col is not None:
                color = col
            pen_x = x
            outs = []
            for gi, adv in glyphs:
                s = height / 1024.0
                g.lines.append("pen %d %d" % (pen_x, y))
                for st, sg in outlines[gi]:
                    def tr(p):
                        return (round(pen_x + p[0] * s, 3), round(y + p[1] * s, 3))
                    p = [("M",) + tr(st)]
                    for seg in sg:
                        if seg[0] == "L":
                            p.append(("L",) + tr(seg[1:3]))
                        else:
                            p.append(("Q",) + tr(seg[1:3]) + tr(seg[3:5]))
                    p.append(("Z",))
                    outs.append(p)
                pen_x += adv
            if color is not None and outs:
                g.fill(color, outs)
        g.end()
    text_geometry(12, recs)
    text_geometry(13, recs2)
    # 15: a 128 x 128 lossless bitmap (32-bit, opaque) of 4 x 4 blocks 32 pixels a side (64 KB
    # decoded: more than a pool's chunk); 16: an 800-twip square filled with it, clipped (a bitmap
    # pixel 6.25 twips).
    pix = [[(255, 40 * (x // 32), 60 * (y // 32), 255 - 50 * (x // 32)) for x in range(128)] for y in range(128)]
    m.add(swf.define_bits_lossless(15, 5, 128, 128, pix))
    m.add(swf.define_shape(16, (0, 800, 0, 800), [("bitmap", 0x41, 15, swf.Matrix(scale=(6.25, 6.25)))], [],
                           records_of(*rect_segs(0, 0, 800, 800), move_styles=(1, None, None))))
    # 17: a linear gradient turned 30 degrees, 1200 twips long (the square's 32768 units), centred
    # in a 1600 x 1000 rectangle.
    cs, sn = math.cos(math.pi / 6), math.sin(math.pi / 6)
    k = 1200.0 / 32768
    lin = swf.Matrix(scale=(k * cs, k * cs), rotate=(k * sn, -k * sn), translate=(800, 500))
    stops = [(0, (255, 0, 0)), (128, (0, 200, 0)), (255, (0, 0, 255))]
    box = rect_segs(0, 0, 1600, 1000)
    m.add(swf.define_shape(17, (0, 1600, 0, 1000), [("gradient", 0x10, lin, stops)], [],
                           records_of(*box, move_styles=(1, None, None))))
    g.char(17)
    g.gradient("linear", lin, stops, [path_of(*box)])
    g.end()
    # 18: a radial gradient of translucent stops, radius 700 x 500 twips, off centre in a curved
    # outline.
    rad = swf.Matrix(scale=(700.0 / 16384, 500.0 / 16384), translate=(650, 550))
    stops = [(0, (255, 255, 0, 255)), (150, (200, 0, 100, 200)), (255, (0, 0, 255, 60))]
    blob = ((100, 500), [("Q", 100, 100, 700, 100), ("Q", 1300, 100, 1300, 600), ("Q", 1300, 1100, 700, 1100),
                         ("Q", 100, 1100, 100, 500)])
    m.add(swf.define_shape(18, (100, 1300, 100, 1100), [("gradient", 0x12, rad, stops)], [],
                           records_of(*blob, move_styles=(1, None, None)), version=3))
    g.char(18)
    g.gradient("radial", rad, stops, [path_of(*blob)])
    g.end()
    # 19: bitmap 15 tiled, 3 twips a pixel, turned 20 degrees (a tile 384 twips a side).
    cs, sn = math.cos(math.pi / 9), math.sin(math.pi / 9)
    tile = swf.Matrix(scale=(3 * cs, 3 * cs), rotate=(3 * sn, -3 * sn), translate=(130, 70))
    box = rect_segs(0, 0, 1500, 1100)
    m.add(swf.define_shape(19, (0, 1500, 0, 1100), [("bitmap", 0x40, 15, tile)], [],
                           records_of(*box, move_styles=(1, None, None))))
    g.char(19)
    g.bitmap(15, True, tile, [path_of(*box)])
    g.end()
    m.add(swf.show_frame())
    m.write(os.path.join(HERE, "objects.swf"))
    with open(os.path.join(HERE, "objects.txt"), "w") as f:
        f.write("# the characters of objects.swf for cairo (twips, the character's space; see make_shapes.py)\n")
        f.write("\n".join(g.lines) + "\n")


if __name__ == "__main__":
    main()
