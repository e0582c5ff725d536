#!/usr/bin/env python3
"""Reads the class library movie (assembled again from flash/script/library/library.asm) with
yaswfp, as a black box, and checks what the player relies on: a version 5 movie of one frame, the
tags SetBackgroundColor, DoAction, ShowFrame and End, and a DoAction that starts with the constant
pool the assembler made. Prints "tags ..." and "pool N"; exit status 1 on a difference."""
import os
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "../../../.."))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import gen_flash_library  # noqa: E402
import yaswfp.swfparser as swfparser  # noqa: E402


def main():
    swf, pool = gen_flash_library.build()
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "library.swf")
        with open(path, "wb") as f:
            f.write(swf)
        parsed = swfparser.parsefile(path)
    h = parsed.header
    problems = []
    if h.Signature != "FWS" or h.Version != 5 or h.FrameCount != 1 or h.FileLength != len(swf):
        problems.append("header %r" % (h,))
    names = [t.name for t in parsed.tags]
    # yaswfp stops at the End tag without listing it; the movie's last two bytes are that tag.
    if swf[-2:] == b"\0\0":
        names.append("End")
    print("tags " + " ".join(names))
    if names != ["SetBackgroundColor", "DoAction", "ShowFrame", "End"]:
        problems.append("tags")
    actions = getattr(parsed.tags[1], "Actions", None) if len(parsed.tags) > 1 else None
    if not actions or actions[0].name != "ActionConstantPool":
        problems.append("no constant pool first")
    else:
        print("pool %d" % actions[0].Count)
        if list(actions[0].ConstantPool) != pool:
            problems.append("pool differs")
    for p in problems:
        print("difference: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
