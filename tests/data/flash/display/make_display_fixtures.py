#!/usr/bin/env python3
"""Writes the display list's fixtures with the kit (scripts/flash_swf.py), each movie read back by
yaswfp as it is written.

display.swf: four frames over shapes, sprites and buttons (version 5: 16-bit clip-event flags).
  frame 0: a sprite (id 10, two frames, a shape inside) at depth 1 with load and unload clip
    events, the same sprite unnamed at depth 2 and at depth 4, a shape at depth 3, a shape at depth
    16384; DefineButton2 (id 20: up, over, down and hit records, a colour transform each, three
    condition actions) at depth 5, DefineButton (id 21: its block for the release, a button sound
    in every slot and a DefineButtonCxform) at depth 6, a track-as-menu DefineButton2 (id 22) at
    depth 7.
  frame 1: the shape at depth 3 moved, the sprite at depth 2 removed.
  frame 2: the sprite at depth 1 removed (its unload handler keeps it), the sprite at depth 4
    moved.
  frame 3: a new shape at depth 8.
display.txt: yaswfp's decode of the DefineButton2 condition actions: for every button its action
offset (from the offset field), then for every record the button,
the condition bits (the transition codes 0-8 as bit numbers, from yaswfp's Cond fields), the
record's size field and yaswfp's names of its actions.

Usage: make_display_fixtures.py (writes beside itself; needs python3-yaswfp)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "scripts"))
import flash_swf as swf  # noqa: E402

# yaswfp's names of the condition bits, by transition code.
CONDITIONS = ["CondIdleToOverUp", "CondOverUpToIdle", "CondOverUpToOverDown", "CondOverDownToOverUp",
              "CondOverDownToOutDown", "CondOutDownToOverDown", "CondOutDownToIdle", "CondIdleToOverDown",
              "CondOverDownToIdle"]


def square(char, size, colour):
    return swf.define_shape(char, (0, size, 0, size), [("solid", colour)], [],
                            [("move", 0, 0, 1, None, None), ("line", size, 0), ("line", 0, size),
                             ("line", -size, 0), ("line", 0, -size)])


def display_movie():
    m = swf.Movie(version=5)
    m.add(square(1, 200, (255, 0, 0)))
    m.add(square(2, 400, (0, 0, 255)))
    m.add(square(3, 100, (0, 255, 0)))
    m.add(swf.define_sound(30, swf.sound_format(3, 0, True, False), 64, bytes(128)))
    m.add(swf.define_sound(31, swf.sound_format(3, 0, True, False), 32, bytes(64)))
    m.add(swf.define_sprite(10, 2, [swf.place_object2(1, char=1, matrix=swf.Matrix()), swf.show_frame(),
                                    swf.show_frame()]))
    half = swf.cxform((128, 128, 128, 256), None, alpha=True)
    plain = swf.cxform(None, None, alpha=True)
    m.add(swf.define_button2(20, [
        swf.button_record(swf.BUTTON_UP, 1, 1, swf.Matrix(), plain),
        swf.button_record(swf.BUTTON_OVER, 2, 2, swf.Matrix(translate=(20, 0)), half),
        swf.button_record(swf.BUTTON_DOWN, 3, 3, swf.Matrix(), plain),
        swf.button_record(swf.BUTTON_OVER | swf.BUTTON_DOWN, 1, 4, swf.Matrix(translate=(0, 40)), half),
        swf.button_record(swf.BUTTON_HIT, 2, 5, swf.Matrix(), plain)],
        [(0x0008, swf.compile_expression("clicks = clicks + 1")),
         (0x0001 | 0x0002, swf.assemble("play")),
         (0x0008 | 0x0040, swf.assemble("stop"))]))
    m.add(swf.define_button(21, [swf.button_record(swf.BUTTON_UP | swf.BUTTON_HIT, 1, 1, swf.Matrix()),
                                 swf.button_record(swf.BUTTON_OVER, 3, 2, swf.Matrix())],
                            swf.assemble("play\nstop")))
    m.add(swf.define_button_sound(21, [(30, swf.sound_info(loops=1)), (31, swf.sound_info(in_point=10)),
                                       (30, swf.sound_info()), (31, swf.sound_info(loops=3))]))
    m.add(swf.define_button_cxform(21, swf.cxform((128, 256, 256), (10, 0, 0))))
    m.add(swf.define_button2(22, [swf.button_record(swf.BUTTON_UP | swf.BUTTON_HIT, 1, 1, swf.Matrix(), plain),
                                  swf.button_record(swf.BUTTON_DOWN, 3, 2, swf.Matrix(), plain)],
                             [(0x0080, swf.assemble("play"))], menu=True))
    m.add(swf.place_object2(1, char=10, matrix=swf.Matrix(translate=(100, 100)), name="clip",
                            clip=swf.clip_actions([(0x01, swf.assemble("play")), (0x04, swf.assemble("stop"))],
                                                  version=5)))
    m.add(swf.place_object2(2, char=10, matrix=swf.Matrix(translate=(300, 100))))
    m.add(swf.place_object2(3, char=2, matrix=swf.Matrix(translate=(1000, 1000))))
    m.add(swf.place_object2(4, char=10, matrix=swf.Matrix(translate=(500, 500))))
    m.add(swf.place_object2(16384, char=3, matrix=swf.Matrix()))
    m.add(swf.place_object2(5, char=20, matrix=swf.Matrix(translate=(2000, 0)), name="b2"))
    m.add(swf.place_object2(6, char=21, matrix=swf.Matrix(translate=(4000, 0))))
    m.add(swf.place_object2(7, char=22, matrix=swf.Matrix(translate=(6000, 0))))
    m.add(swf.show_frame())
    m.add(swf.place_object2(3, matrix=swf.Matrix(translate=(1200, 1000)), move=True))
    m.add(swf.remove_object2(2))
    m.add(swf.show_frame())
    m.add(swf.remove_object2(1))
    m.add(swf.place_object2(4, matrix=swf.Matrix(translate=(700, 500)), move=True))
    m.add(swf.show_frame())
    m.add(swf.place_object2(8, char=3, matrix=swf.Matrix(translate=(0, 3000))))
    m.add(swf.show_frame())
    m.write(os.path.join(HERE, "display.swf"))


def condition_truth():
    from yaswfp import swfparser
    parsed = swfparser.parsefile(os.path.join(HERE, "display.swf"))
    lines = ["# button ID offset N; button ID conditions BITS size SIZE actions NAMES (yaswfp's decode of display.swf)"]
    for t in parsed.tags:
        if t.name != "DefineButton2":
            continue
        lines.append("button %d offset %d" % (t.ButtonId, t.ActionOffset))
        for c in t.Actions:
            bits = sum(1 << i for i, name in enumerate(CONDITIONS) if getattr(c, name))
            names = ",".join(a.name for a in c.Actions) or "-"
            lines.append("button %d conditions %d size %d actions %s" % (t.ButtonId, bits, c.CondActionSize, names))
    with open(os.path.join(HERE, "display.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    display_movie()
    condition_truth()
