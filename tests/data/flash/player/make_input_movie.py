#!/usr/bin/env python3
"""Writes input.swf with the fixture kit (scripts/flash_swf.py), read back by yaswfp as it is
written: a 2000 x 1000 twip rectangle (id 1) shown by two DefineButton2 buttons, "ok" (id 2, at
1000, 1000, with a condition for key 13 that sets /:key to "enter") and "no" (id 3, at 4000, 1000),
and a sprite "form" (id 4) holding a DefineButton "inner" (id 5) at 0, 3000 (the sprite at 1000,
0). The root's one frame stops.

    python3 make_input_movie.py [OUTDIR]
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "scripts"))
import flash_swf as swf  # noqa: E402


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    m = swf.Movie(version=6)
    m.add(swf.define_shape(1, (0, 2000, 0, 1000), [("solid", (0, 128, 255))], [],
                           [("move", 0, 0, 1, None, None), ("line", 2000, 0), ("line", 0, 1000),
                            ("line", -2000, 0), ("line", 0, -1000)]))
    cx = swf.cxform((256, 256, 256, 256), None, alpha=True)
    record = swf.button_record(15, 1, 1, swf.Matrix(), cx)
    m.add(swf.define_button2(2, [record], [(13 << 9, swf.assemble("push '/:key', 'enter'\nsetvariable"))]))
    m.add(swf.define_button2(3, [record], [(0x08, swf.assemble("push '/:no', 1\nsetvariable"))]))
    m.add(swf.define_button(5, [swf.button_record(15, 1, 1, swf.Matrix())], swf.assemble("play")))
    m.add(swf.define_sprite(4, 1, [swf.place_object2(1, char=5, matrix=swf.Matrix(translate=(0, 3000)),
                                                     name="inner"), swf.show_frame()]))
    m.add(swf.place_object2(1, char=2, matrix=swf.Matrix(translate=(1000, 1000)), name="ok"))
    m.add(swf.place_object2(2, char=3, matrix=swf.Matrix(translate=(4000, 1000)), name="no"))
    m.add(swf.place_object2(3, char=4, matrix=swf.Matrix(translate=(1000, 0)), name="form"))
    m.add(swf.do_action(swf.assemble("stop")))
    m.add(swf.show_frame())
    m.write(os.path.join(out, "input.swf"))


if __name__ == "__main__":
    main()
