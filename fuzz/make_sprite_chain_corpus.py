#!/usr/bin/env python3
"""Writes sprite_chain into fuzz/corpus/character_edges/ (the display list) and
fuzz/corpus/swf_movie/ (the recording display, stepped, sought and reloaded): a movie of 40 DefineSprite characters of one
frame, each placing the next one 4 times (the last one a shape), the first placed on the stage;
and sprite_chain_at_20_depths into the first (the same chain placed at 20 depths of the stage).
Without a bound on what one placement's first frames place, the tree would hold about 4^40
objects."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
# The movie target's input leads with two bytes of its own: flags 0x07 (the header's length
# fixed up, the movie pushed whole) and the piece-size seed.
OUTS = [(os.path.join(HERE, "corpus", "character_edges", "sprite_chain"), b""),
        (os.path.join(HERE, "corpus", "swf_movie", "sprite_chain"), b"\x07\x00")]
SPRITES, PLACEMENTS = 40, 4


def tag(code, body):
    if len(body) >= 63:
        return struct.pack("<HI", code << 6 | 63, len(body)) + body
    return struct.pack("<H", code << 6 | len(body)) + body


def main():
    # The frame: an empty rectangle of 0-bit fields (one byte), 12 frames a second, one frame.
    body = bytes([0x00]) + struct.pack("<BBH", 0, 12, 1)
    tags = tag(2, bytes([1, 0, 0x78, 0x00, 0x03, 0x20, 0x00, 0x00, 0x0C, 0x80, 0, 0, 0]))
    for i in range(SPRITES):
        sid = 10 + i
        last = i + 1 == SPRITES
        child = 1 if last else sid + 1
        frame = b"".join(tag(26, struct.pack("<BHH", 0x02, d + 1, child)) for d in range(1 if last else PLACEMENTS))
        tags += tag(39, struct.pack("<HH", sid, 1) + frame + tag(1, b"") + tag(0, b""))
    head = tags
    tags = head + tag(26, struct.pack("<BHH", 0x02, 1, 10)) + tag(1, b"") + tag(0, b"")
    data = b"FWS" + bytes([6]) + struct.pack("<I", 8 + len(body) + len(tags)) + body + tags
    for out, lead in OUTS:
        with open(out, "wb") as f:
            f.write(lead + data)
    # The chain placed at 20 depths of one frame: each placement has its own budget, so only the
    # list's bound on the objects it holds stops it.
    tags = head + b"".join(tag(26, struct.pack("<BHH", 0x02, d + 1, 10)) for d in range(20)) + tag(1, b"") + tag(0, b"")
    data = b"FWS" + bytes([6]) + struct.pack("<I", 8 + len(body) + len(tags)) + body + tags
    with open(os.path.join(HERE, "corpus", "character_edges", "sprite_chain_at_20_depths"), "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
