#!/usr/bin/env python3
"""Writes native_cases.swf: one DoAction tag per line of ../native_cases.txt, compiled as
make_script_cases.py compiles script_cases.txt (the kit, scripts/flash_swf.py, with the read-back
by python3-yaswfp).

Usage: make_native_cases.py (writes beside itself; needs python3-yaswfp)
"""
import os

import make_script_cases as cases

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    lines = cases.read_cases(os.path.join(HERE, "..", "native_cases.txt"))
    m = cases.swf.Movie(version=5)
    for mode, source in lines:
        m.add(cases.swf.do_action(cases.compile_case(mode, source)))
    m.add(cases.swf.show_frame())
    path = os.path.join(HERE, "native_cases.swf")
    m.write(path, check=False)
    cases.check(path, m)
    print("%d cases" % len(lines))


if __name__ == "__main__":
    main()
