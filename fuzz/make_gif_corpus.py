#!/usr/bin/env python3
"""Writes seed inputs of the GIF decompressor's fuzz target (fuzz/corpus/gif_frames/) from the GIF
fixtures in tests/data/still/gif: each file whole, and each later frame of an animation without the file
header (its extensions and image), as the frames of an animation reach the decompressor."""
import glob
import os

from movie_atoms import corpus_dir, here


def frames(d):
    """The file's frames: the first from the file's start, each later one from the end of the image before."""
    at = 13 + (3 * (2 << (d[10] & 7)) if d[10] & 0x80 else 0)
    start, out = 0, []

    def skip(pos):
        while pos < len(d) and d[pos]:
            pos += d[pos] + 1
        return pos + 1

    while at < len(d) and d[at] != 0x3B:
        if d[at] == 0x21:
            at = skip(at + 2)
        elif d[at] == 0x2C:
            flags = d[at + 9]
            at = skip(at + 10 + (3 * (2 << (flags & 7)) if flags & 0x80 else 0) + 1)
            out.append(d[start:at])
            start = at
        else:
            break
    return out


out = corpus_dir("gif_frames")
for path in sorted(glob.glob(os.path.join(here, "..", "tests", "data", "still", "gif", "*.gif"))):
    name = os.path.splitext(os.path.basename(path))[0]
    d = open(path, "rb").read()
    with open(os.path.join(out, name), "wb") as f:
        f.write(d)
    if name == "cut":
        continue
    for k, frame in enumerate(frames(d)[1:], start=2):
        with open(os.path.join(out, "%s_frame%d" % (name, k)), "wb") as f:
            f.write(frame)
