#!/usr/bin/env python3
"""Writes urls_movie.swf: a two-frame SWF 5 movie (actions by the kit, scripts/flash_swf.py, read
back by python3-yaswfp) for `vistrel swf --frames --urls`. Frame 0 asks for a page
(GetURL "http://127.0.0.1/a" into "_blank"); frame 1 sets x = 1 and v = "a b", sends them by GET
into "w" (GetURL2 1), loads an XML object (xml.load: a restricted request with the object as its
target), asks for a page of another domain with the variables loaded into the root
(GetURL2 0xC0: refused, nothing handed over) and stops the root.

Usage: make_urls_movie.py (writes beside itself; run with the python3 that has yaswfp)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "scripts"))
import flash_swf as swf  # noqa: E402


def main():
    m = swf.Movie(version=5)
    first = swf.Asm()
    first.get_url("http://127.0.0.1/a", "_blank")
    m.add(swf.do_action(first))
    m.add(swf.show_frame())
    second = swf.compile_expression("x = 1; v = 'a b'; xml = new XML(); xml.load('data.xml')")
    second.push("http://127.0.0.1/form", "w")
    second.get_url2(1)
    second.push("http://other.example/vars", "_root")
    second.get_url2(0xC0)
    second.op("Stop")
    m.add(swf.do_action(second))
    m.add(swf.show_frame())
    m.add(swf.end())
    m.write(os.path.join(HERE, "urls_movie.swf"))


if __name__ == "__main__":
    main()
