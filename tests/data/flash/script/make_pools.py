#!/usr/bin/env python3
"""Writes pools.swf (DoAction tags whose ConstantPool actions the kit, scripts/flash_swf.py, writes)
and pools.txt: for every ConstantPool action in file order, as Debian's python3-yaswfp decodes it,
a line "pool COUNT" then one line per string with its bytes in hexadecimal ("-" for an empty one).

Usage: make_pools.py (writes beside itself; needs python3-yaswfp)
"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "scripts"))
import flash_swf as swf  # noqa: E402
from yaswfp import swfparser  # noqa: E402

rng = random.Random(277)
pools = [
    ["a", "b"],
    [],
    ["", "", "x"],
    ["h\u00e9llo", "\u65e5\u672c", "tab\there"],
    ["name%d" % i for i in range(300)],
    ["".join(rng.choice("abcXYZ_0189 .") for _ in range(rng.randrange(0, 40))) for _ in range(64)],
]
m = swf.Movie(version=6)
for p in pools:
    a = swf.Asm()
    a.constant_pool(p)
    a.op("Play")
    m.add(swf.do_action(a))
m.add(swf.show_frame())
path = os.path.join(HERE, "pools.swf")
m.write(path)

lines = []
for t in swfparser.parsefile(path).tags:
    for action in getattr(t, "Actions", None) or []:
        if getattr(action, "name", "") != "ActionConstantPool":
            continue
        lines.append("pool %d" % action.Count)
        for s in action.ConstantPool:
            b = s.encode("utf-8")
            lines.append(b.hex() if b else "-")
with open(os.path.join(HERE, "pools.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
