#!/usr/bin/env python3
"""Writes the chained-character movies of the display list's fuzz corpora. Each is a movie of 40
characters of one frame or state, each placing the next one 4 times (the last one a shape), the
first placed on the stage; without the display's bounds the tree would hold about 4^40 objects.
- fuzz/corpus/character_edges/button_chain: DefineButton characters (what one button update places);
- sprite_chain into fuzz/corpus/character_edges/ (the display list) and fuzz/corpus/swf_movie/ (the
  recording display, stepped, sought and reloaded): DefineSprite characters (what one placement's
  first frames place);
- fuzz/corpus/character_edges/sprite_chain_at_20_depths: the sprite chain placed at 20 depths of the
  stage (each placement with a budget of its own: only the list's bound on the objects it holds
  stops it)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CHARACTER_EDGES = os.path.join(HERE, "corpus", "character_edges")
# The movie target's input leads with two bytes of its own: flags 0x07 (the header's length
# fixed up, the movie pushed whole) and the piece-size seed.
SWF_MOVIE = os.path.join(HERE, "corpus", "swf_movie")
CHAIN, PLACEMENTS = 40, 4


def tag(code, body):
    if len(body) >= 63:
        return struct.pack("<HI", code << 6 | 63, len(body)) + body
    return struct.pack("<H", code << 6 | len(body)) + body


def movie(definitions, tops):
    """The shape, the definitions, then the first one placed at depths 1..tops of one frame."""
    # The frame: an empty rectangle of 0-bit fields (one byte), 12 frames a second, one frame.
    body = bytes([0x00]) + struct.pack("<BBH", 0, 12, 1)
    tags = tag(2, bytes([1, 0, 0x78, 0x00, 0x03, 0x20, 0x00, 0x00, 0x0C, 0x80, 0, 0, 0]))
    tags += definitions
    tags += b"".join(tag(26, struct.pack("<BHH", 0x02, d + 1, 10)) for d in range(tops))
    tags += tag(1, b"") + tag(0, b"")
    return b"FWS" + bytes([6]) + struct.pack("<I", 8 + len(body) + len(tags)) + body + tags


def links(build):
    """build(id, child, count) for each character of the chain."""
    out = b""
    for i in range(CHAIN):
        cid = 10 + i
        last = i + 1 == CHAIN
        out += build(cid, 1 if last else cid + 1, 1 if last else PLACEMENTS)
    return out


def button(bid, child, count):
    records = b"".join(bytes([0x01]) + struct.pack("<HH", child, r + 1) + b"\x00" for r in range(count))
    return tag(7, struct.pack("<H", bid) + records + b"\x00\x00")


def sprite(sid, child, count):
    frame = b"".join(tag(26, struct.pack("<BHH", 0x02, d + 1, child)) for d in range(count))
    return tag(39, struct.pack("<HH", sid, 1) + frame + tag(1, b"") + tag(0, b""))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    write(os.path.join(CHARACTER_EDGES, "button_chain"), movie(links(button), 1))
    sprites = links(sprite)
    write(os.path.join(CHARACTER_EDGES, "sprite_chain"), movie(sprites, 1))
    write(os.path.join(SWF_MOVIE, "sprite_chain"), b"\x07\x00" + movie(sprites, 1))
    write(os.path.join(CHARACTER_EDGES, "sprite_chain_at_20_depths"), movie(sprites, 20))


if __name__ == "__main__":
    main()
