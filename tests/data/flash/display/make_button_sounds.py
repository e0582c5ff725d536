#!/usr/bin/env python3
"""Writes button_sounds.swf with the kit (scripts/flash_swf.py) and button_sounds.txt from
yaswfp's reading of it.

button_sounds.swf (one frame, 400 x 100 pixels): two DefineSounds (30, 31), a 400-twip square
shape (1) and three buttons, each showing and hit on the square:
  40, DefineButton2 at depth 1, x 0: sounds for press (over-to-down: 30 looping twice) and
    release (down-to-over: 31 from sample 4), none for the pointer entering or leaving;
  41, DefineButton2 at depth 2, x 1000 twips: no DefineButtonSound;
  (both DefineButton2s with one empty block for the release);
  42, DefineButton at depth 3, x 2000 twips: its entering slot names a missing character (99),
    its press slot names the square, its release slot sound 30.
button_sounds.txt: "sound ID" for every DefineSound, then "button ID depth D x X" for each button
placed and "button ID slot N sound S loops L" for every DefineButtonSound slot (L 0 when the
slot gives no loop count; slots in the tag's order: leaving, entering, press, release), all read
from yaswfp's tags (the sound and button-sound tags from their raw payloads).

Usage: make_button_sounds.py (writes beside itself; needs python3-yaswfp)
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "scripts"))
import flash_swf as swf  # noqa: E402


def movie():
    m = swf.Movie(version=5, frame=(0, 8000, 0, 2000))
    m.add(swf.define_sound(30, swf.sound_format(3, 0, True, False), 64, bytes(128)))
    m.add(swf.define_sound(31, swf.sound_format(3, 0, True, False), 32, bytes(64)))
    m.add(swf.define_shape(1, (0, 400, 0, 400), [("solid", (255, 0, 0))], [],
                           [("move", 0, 0, 1, None, None), ("line", 400, 0), ("line", 0, 400),
                            ("line", -400, 0), ("line", 0, -400)]))
    plain = swf.cxform(alpha=True)
    shows = swf.BUTTON_UP | swf.BUTTON_OVER | swf.BUTTON_DOWN | swf.BUTTON_HIT
    for char in (40, 41):
        m.add(swf.define_button2(char, [swf.button_record(shows, 1, 1, swf.Matrix(), plain)],
                                     [(8, b"\x00")]))
    m.add(swf.define_button(42, [swf.button_record(shows, 1, 1, swf.Matrix())], b""))
    m.add(swf.define_button_sound(40, [(0, None), (0, None), (30, swf.sound_info(loops=2)),
                                       (31, swf.sound_info(in_point=4))]))
    m.add(swf.define_button_sound(42, [(0, None), (99, swf.sound_info(in_point=5)),
                                       (1, swf.sound_info(loops=3)), (30, swf.sound_info())]))
    for depth, char in enumerate((40, 41, 42), 1):
        m.add(swf.place_object2(depth, char=char, matrix=swf.Matrix(translate=((depth - 1) * 1000, 0))))
    m.add(swf.show_frame())
    m.write(os.path.join(HERE, "button_sounds.swf"))


def slots(payload):
    """The button id and (sound id, loops) of each slot of a DefineButtonSound payload."""
    button, = struct.unpack_from("<H", payload, 0)
    at, out = 2, []
    for _ in range(4):
        sound, = struct.unpack_from("<H", payload, at)
        at += 2
        loops = 0
        if sound:
            flags = payload[at]
            at += 1
            if flags & 0x01: at += 4
            if flags & 0x02: at += 4
            if flags & 0x04:
                loops, = struct.unpack_from("<H", payload, at)
                at += 2
            if flags & 0x08: at += 1 + 8 * payload[at]
        out.append((sound, loops))
    return button, out


def truth():
    from yaswfp import swfparser
    parsed = swfparser.parsefile(os.path.join(HERE, "button_sounds.swf"))
    lines = ["# sound ID; button ID depth D x X; button ID slot N sound S loops L (yaswfp's tags of button_sounds.swf)"]
    for t in parsed.tags:
        if t.name == "DefineSound":
            lines.append("sound %d" % struct.unpack_from("<H", t.raw_payload, 0))
        elif t.name == "DefineButtonSound":
            button, found = slots(t.raw_payload)
            for n, (sound, loops) in enumerate(found):
                lines.append("button %d slot %d sound %d loops %d" % (button, n, sound, loops))
        elif t.name == "PlaceObject2":
            lines.append("button %d depth %d x %d" % (t.CharacterId, t.Depth, t.Matrix.TranslateX or 0))
    with open(os.path.join(HERE, "button_sounds.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    movie()
    truth()
