#!/usr/bin/env python3
"""Writes script_cases.swf: one DoAction tag per line of ../script_cases.txt, in order, each the
line's source compiled by the kit (scripts/flash_swf.py) into actions that store its value in r
(after a StrictMode 1 action for the strict modes). The movie is read back by python3-yaswfp as it
is written; the tests give each tag its own one-frame movie of the line's version.

Beside it, from python3-yaswfp: yaswfp_actions.txt, its table of action codes and names ("CODE
NAME", code in hexadecimal), and script_cases_listing.txt, for each DoAction tag in order, the
codes of the actions yaswfp decodes from it (one entry per Push value, as yaswfp lists them), or
"-" when yaswfp cannot read the tag.

Usage: make_script_cases.py (writes beside itself; needs python3-yaswfp)
"""
import codecs
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "scripts"))
import flash_swf as swf  # noqa: E402

_push_value = swf.push_value


def push_value(v):
    # Strings written with \\xNN escapes are bytes (the double-byte cases are not UTF-8).
    if isinstance(v, str) and "\\x" in v:
        v = codecs.escape_decode(v.encode("ascii"))[0]
    # Integers past 32 bits are doubles.
    if isinstance(v, int) and not isinstance(v, bool) and not -2**31 <= v < 2**31:
        v = float(v)
    return _push_value(v)


swf.push_value = push_value


def read_cases(path):
    cases = []
    with open(path) as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            head, _, source = line.partition(" :: ")
            mode = head.split()[0]
            cases.append((mode, source.strip()))
    return cases


def compile_case(mode, source):
    a = swf.Asm()
    if "s" in mode:
        a.strict_mode(1)
    if source.startswith("asm:"):
        a.push("r")
        a.extend(swf.assemble("\n".join(part.strip() for part in source[4:].split(";"))))
        a.op("SetVariable")
        return a
    before, _, last = source.rpartition(";")
    a.extend(swf.compile_expression((before + ";" if before else "") + "r = " + last.strip()))
    return a


def main():
    cases = read_cases(os.path.join(HERE, "..", "script_cases.txt"))
    m = swf.Movie(version=5)
    for mode, source in cases:
        m.add(swf.do_action(compile_case(mode, source)))
    m.add(swf.show_frame())
    path = os.path.join(HERE, "script_cases.swf")
    m.write(path, check=False)
    check(path, m)
    listings(path)
    print("%d cases" % len(cases))


def listings(path):
    from yaswfp import swfparser
    with open(os.path.join(HERE, "yaswfp_actions.txt"), "w") as f:
        for code, name in sorted(swfparser.ACTION_NAMES.items()):
            f.write("%02X %s\n" % (code, name))
    codes = {v: k for k, v in swfparser.ACTION_NAMES.items()}
    lines = []
    for t in swfparser.parsefile(path).tags:
        if getattr(t, "name", None) != "DoAction":
            continue
        if type(t).__name__ == "FailingObject":
            lines.append("-")
            continue
        lines.append(" ".join("%02X" % codes[a.name] for a in t.Actions))
    with open(os.path.join(HERE, "script_cases_listing.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def check(path, m):
    """The kit's read-back, except that yaswfp cannot read a Push of bytes that are not UTF-8, one
    of undefined, nor StrictMode: such tags are compared byte for byte."""
    y = swf.readback(path)  # puts Debian's python3-yaswfp on the path
    from yaswfp import swfparser
    written = [t for t, _ in m.offsets if t.code != swf.END]
    if len(y.tags) != len(written):
        raise swf.KitError("tag count %d, yaswfp %d" % (len(written), len(y.tags)))
    for i, (t, yt) in enumerate(zip(written, y.tags)):
        if t.code != swf.DO_ACTION:
            continue
        what = "tag %d" % i
        if type(yt).__name__ == "FailingObject":
            records = t.asm.records()
            odd = (t.asm.has_undefined() or any(code == 0x89 for code, _ in records) or
                   any(not utf8(body) for code, body in records if code == 0x96))
            if not odd or yt.raw_payload != t.body:
                raise swf.KitError("%s: yaswfp could not read it" % what)
            continue
        swf._check_actions(path, what, t.asm, yt, swfparser.ACTION_NAMES)


def utf8(b):
    try:
        b.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


if __name__ == "__main__":
    main()
