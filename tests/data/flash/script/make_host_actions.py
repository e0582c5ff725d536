#!/usr/bin/env python3
"""Writes host_actions.swf: one DoAction block with a HostActions record (0xAA) whose operands are
a host atom container of three wired actions written by the kit (scripts/flash_swf.py): 'actn' 1
(set rate 0), 'actn' 2 (go to time 300), 'actn' 3 (a page URL), each a 'whic' leaf with the action
kind and a 'parm' leaf, then Stop.

Usage: make_host_actions.py (writes beside itself)
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "scripts"))
import flash_swf as swf  # noqa: E402


def action(n, kind, parm):
    return swf.atom("actn", n, children=[swf.atom("whic", 1, struct.pack(">i", kind)), swf.atom("parm", 1, parm)])


container = swf.atom_container([
    action(1, 1025, struct.pack(">i", 0)),
    action(2, 1027, struct.pack(">i", 300)),
    action(3, 6146, b"http://a.example/ T_blank\0"),
])
a = swf.Asm()
a.host_actions(container)
a.op("Stop")
m = swf.Movie(version=6)
m.add(swf.do_action(a))
m.add(swf.show_frame())
# python3-yaswfp does not know the HostActions record, so the movie is not read back with it.
m.write(os.path.join(HERE, "host_actions.swf"), check=False)
