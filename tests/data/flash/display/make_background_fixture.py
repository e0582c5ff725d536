#!/usr/bin/env python3
"""Writes background.swf with the kit (scripts/flash_swf.py), read back by yaswfp as it is written,
and background.txt, yaswfp's decode of it: the frame rectangle, the frame count, the
SetBackgroundColor colour, the square's fill colour and, per frame, the placements (depth, character, translation) and
removals, with each DefineShape's bounds.

background.swf: a 200 x 100 pixel stage (4000 x 2000 twips), background 336699, three frames:
  frame 0: a 20-pixel square (shape 1) at depth 1 at (400, 400) twips;
  frame 1: moved to (2000, 1000);
  frame 2: removed.

Usage: make_background_fixture.py (writes beside itself; needs python3-yaswfp)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "scripts"))
import flash_swf as swf  # noqa: E402


def movie():
    m = swf.Movie(version=5, frame=(0, 4000, 0, 2000))
    m.add(swf.set_background_color((0x33, 0x66, 0x99)))
    m.add(swf.define_shape(1, (0, 400, 0, 400), [("solid", (255, 0, 0))], [],
                           [("move", 0, 0, 1, None, None), ("line", 400, 0), ("line", 0, 400),
                            ("line", -400, 0), ("line", 0, -400)]))
    m.add(swf.place_object2(1, char=1, matrix=swf.Matrix(translate=(400, 400))))
    m.add(swf.show_frame())
    m.add(swf.place_object2(1, matrix=swf.Matrix(translate=(2000, 1000)), move=True))
    m.add(swf.show_frame())
    m.add(swf.remove_object2(1))
    m.add(swf.show_frame())
    m.write(os.path.join(HERE, "background.swf"))


def truth():
    from yaswfp import swfparser
    parsed = swfparser.parsefile(os.path.join(HERE, "background.swf"))
    h = parsed.header
    lines = ["# yaswfp's decode of background.swf (twips; rectangles xmin xmax ymin ymax)",
             "stage %d %d %d %d" % tuple(h.FrameSize), "frames %d" % h.FrameCount]
    frame = 0
    for t in parsed.tags:
        if t.name == "SetBackgroundColor":
            lines.append("background %02x%02x%02x" % tuple(t.BackgroundColor))
        elif t.name == "DefineShape":
            lines.append("shape %d bounds %d %d %d %d" % ((t.ShapeId,) + tuple(t.ShapeBounds)))
            lines.append("fill %02x%02x%02x" % tuple(t.Shapes.FillStyles.FillStyles[0].Color))
        elif t.name == "PlaceObject2":
            m = t.Matrix
            lines.append("frame %d place %d %s %d %d" % (frame, t.Depth, t.CharacterId if t.PlaceFlagHasCharacter
                                                           else "-", m.TranslateX, m.TranslateY))
        elif t.name == "RemoveObject2":
            lines.append("frame %d remove %d" % (frame, t.Depth))
        elif t.name == "ShowFrame":
            frame += 1
    with open(os.path.join(HERE, "background.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    movie()
    truth()
