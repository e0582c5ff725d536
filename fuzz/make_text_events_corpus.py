#!/usr/bin/env python3
"""Writes the seeds of text_events_fuzz to fuzz/corpus/text_events/: text samples (plain, styled,
with hypertext links and behaviour styles, with track events) followed by runs of operations that
click, drag, type, cut and paste, hit-test links and set and read text and component properties."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "text_events")


def atom(kind, payload):
    return struct.pack(">I4s", len(payload) + 8, kind) + payload


def container(children):
    # An atom container: the 12-byte header, then the root ('sean', ID 1) holding the children.
    def node(kind, atom_id, data=b"", kids=()):
        body = b"".join(kids) if kids else data
        return struct.pack(">I4sIHHI", len(body) + 20, kind, atom_id, 0, len(kids), 0) + body
    return b"\0" * 10 + b"\0\0" + node(b"sean", 1, kids=children), node


def sample(text, atoms=b""):
    data = text.encode("mac_roman")
    return struct.pack(">H", len(data)) + data + atoms


def links():
    _, node = container([])
    words = struct.pack(">5i", 0, 1, 2, 1, 2)
    action = node(b"actn", 1, kids=[node(b"whic", 1, struct.pack(">I", 0x406))])
    items = []
    for i, (s, e) in enumerate([(0, 5), (6, 11)]):
        items.append(node(b"htxt", i + 1, kids=[node(b"strt", 1, struct.pack(">I", s)),
                                                 node(b"end ", 1, struct.pack(">I", e)),
                                                 node(b"evnt", 0x636C696B, kids=[action]),
                                                 node(b"beha", 1, words)]))
    styles = node(b"bstl", 1, kids=[node(b"styl", k + 1, kids=[node(b"hfac", 1, struct.pack(">I", f)),
                                                                 node(b"hcol", 1, b"\0" * 6)])
                                     for k, f in enumerate([1, 2])])
    flags = node(b"bflg", 1, struct.pack(">I", 3))
    root, _ = container([node(b"wtxt", 1, kids=items + [styles, flags])])
    return atom(b"wtxt", root)


def op(kind, selector, args=b""):
    return bytes([kind, selector]) + (args + b"\0" * 6)[:6]


def event(index, v, h, char=0, command=False, at_target=False):
    return op(0, index | (0x80 if at_target else 0), struct.pack(">hhBB", v, h, char, 1 if command else 0))


CLICK, UP, MOVE, KEY, ENTER, EXIT = 0, 1, 2, 3, 4, 5


def main():
    os.makedirs(OUT, exist_ok=True)
    style = struct.pack(">H", 2) + struct.pack(">IhhhBBhHHH", 0, 20, 16, 0, 1, 0, 18, 0, 0, 0) \
        + struct.pack(">IhhhBBhHHH", 5, 20, 16, 0, 2, 0, 24, 0xFFFF, 0, 0)
    seeds = {
        "plain_typing": (sample("Hello world"), [event(CLICK, 10, 40), event(UP, 10, 40), event(KEY, 0, 0, ord("X")),
                                                 event(KEY, 0, 0, 8), event(KEY, 0, 0, 0x1C), event(KEY, 0, 0, 0x1F),
                                                 event(KEY, 0, 0, ord("a"), True), event(KEY, 0, 0, ord("x"), True),
                                                 event(KEY, 0, 0, ord("v"), True), event(KEY, 0, 0, 0x82)]),
        "styled_drag": (sample("Styled text here", atom(b"styl", style)),
                        [event(CLICK, 10, 5), event(MOVE, 10, 90), event(UP, 10, 90), event(CLICK, 10, 92),
                         op(2, 7, struct.pack(">h", 1)), op(2, 9, struct.pack(">h", 30)), op(3, 3), op(3, 6),
                         op(2, 4, struct.pack(">II", 20, 2)[:6]), op(2, 15, struct.pack(">hh", -5, -30))]),
        "links": (sample("Hello world link", links()),
                  [op(1, 0, struct.pack(">hh", 10, 10)), event(ENTER, 10, 10, at_target=True),
                   event(CLICK, 10, 10, at_target=True), event(EXIT, 10, 10, at_target=True),
                   event(UP, 10, 10, at_target=True), op(3, 23), op(3, 24), op(3, 16, struct.pack(">h", 1)),
                   op(2, 17, struct.pack(">hHH", 2, 0xFFFF, 0)), op(1, 1), op(1, 1)]),
        "properties": (sample("Props"), [op(4, i, bytes([i % 2, 1, 2, 3, 4, 5])) for i in range(22)]
                       + [op(2, n, b"\1\2\3\4\5\6") for n in range(26)] + [op(3, n) for n in range(26)]),
        "empty": (sample(""), [event(KEY, 0, 0, ord("a")), event(KEY, 0, 0, 8), op(4, 5, b"\0abc")]),
    }
    for name, (s, ops) in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(struct.pack(">H", len(s)) + s + b"".join(ops))


if __name__ == "__main__":
    main()
