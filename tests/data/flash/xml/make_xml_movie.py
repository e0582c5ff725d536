#!/usr/bin/env python3
"""Writes xml_movie.swf: a one-frame SWF 5 movie whose actions (compiled by the kit,
scripts/flash_swf.py, read back by python3-yaswfp) use the class library's XML and String
classes, for `vistrel swf --frames --get`:
    x = new XML('<a k="v">b</a>'); r = x.firstChild.firstChild.nodeValue; s = x.toString();
    n = x.firstChild.attributes.k; c = 'a,b,,c'.split().length

Usage: make_xml_movie.py (writes beside itself; run with the python3 that has yaswfp)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "scripts"))
import flash_swf as swf  # noqa: E402

SOURCE = ("x = new XML('<a k=\"v\">b</a>'); r = x.firstChild.firstChild.nodeValue; s = x.toString(); "
          "n = x.firstChild.attributes.k; c = 'a,b,,c'.split().length")


def main():
    m = swf.Movie(version=5)
    m.add(swf.do_action(swf.compile_expression(SOURCE)))
    m.add(swf.show_frame())
    m.add(swf.end())
    m.write(os.path.join(HERE, "xml_movie.swf"))


if __name__ == "__main__":
    main()
