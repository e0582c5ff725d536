#!/usr/bin/env python3
"""Writes fuzz/corpus/wired_cursor/: the controller's four stored colour cursors, taken from the
bytes of controller/resources/cursors_crsr.inc."""
import os
import re

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
text = open(os.path.join(root, "controller", "resources", "cursors_crsr.inc")).read()
out = os.path.join(root, "fuzz", "corpus", "wired_cursor")
os.makedirs(out, exist_ok=True)
for name, body in re.findall(r"constexpr UInt8 (kCursor\d+)\[\] = \{(.*?)\};", text, re.S):
    data = bytes(int(b, 16) for b in re.findall(r"0x([0-9A-Fa-f]{2})", body))
    with open(os.path.join(out, name[len("kCursor"):] + ".crsr"), "wb") as f:
        f.write(data)
