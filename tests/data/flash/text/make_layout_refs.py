#!/usr/bin/env python3
"""Writes layout_refs.txt: where a word-wrapped device-font field breaks each text of TEXTS and
where each line ends, from hb-shape's advances of the same face and size.

The host measures a run of text as HarfBuzz's advances summed in 1/64 pixel and rounded to whole
pixels ((sum + 32) // 64), so the x of column c of a line is that width of the line's first c
characters (hb-shape at --font-size SIZE*64 gives the 1/64-pixel advances). The breaker, over a
line at x 0 with limit = the field's width (no margins):
  - the line fits when the width of all of it is below the limit;
  - otherwise c = the first column whose x reaches the limit (binary search, at most length - 1),
    moved left while its x still reaches it; the line breaks after the last space or hyphen at a
    column from c - 1 down to 1 (the next line starts after it); with none, a word longer than the
    line is cut at column c when c >= 2, else the line is left too long.
Each case: "case FACE SIZE WIDTH TEXT", then one "line START LENGTH XEND" a line.

Usage: make_layout_refs.py (writes beside itself; needs hb-shape, fonts-dejavu-core)
"""
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FONTS = {"sans": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
         "serif": "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"}
TEXTS = [
    "hello world",
    "The quick brown fox jumps over the lazy dog again and again",
    "well-known co-operative self-evident re-entry",
    "abcdefghijklmnopqrstuvwxyzabcd",
    "AV To WA Ty kerning pairs: AWAY Toyota VAVAVA LT",
    "a  b   c    spaces and  double  spaces end ",
]
SIZES = [10, 12, 18, 24]
WIDTHS = [40, 90, 160, 300]


def widths(face, size, strings):
    """The whole-pixel width of each string."""
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write("\n".join(strings) + "\n")
        name = f.name
    try:
        out = subprocess.run(["hb-shape", FONTS[face], "--font-size=%d" % (size * 64), "--text-file=" + name,
                              "--no-glyph-names", "--no-clusters"], check=True, capture_output=True,
                             text=True).stdout.splitlines()
    finally:
        os.unlink(name)
    assert len(out) == len(strings), (len(out), len(strings))
    result = []
    for line in out:
        total = 0
        body = line.strip()[1:-1]
        for g in body.split("|") if body else []:
            adv = g.split("+", 1)[1]
            total += int(adv.split("@")[0].split(",")[0])
        result.append((total + 32) // 64)
    return result


def lines_of(face, size, width, text):
    out = []
    start = 0
    while True:
        line = text[start:]
        xs = [0] + widths(face, size, [line[:c] for c in range(1, len(line) + 1)])
        n = len(line)
        if n == 0 or xs[n] < width:
            out.append((start, n, xs[n]))
            return out
        lo, hi = 0, n
        while lo < hi:
            mid = (lo + hi) // 2
            if xs[mid] < width:
                lo = mid + 1
            else:
                hi = mid
        c = min(lo, n - 1)
        while c > 0 and xs[c] >= width:
            c -= 1
        at = None
        for k in range(c - 1, 0, -1):
            if line[k] in " -":
                at = k + 1
                break
        if at is None and c >= 2:
            at = c
        if at is None:
            out.append((start, n, xs[n]))
            return out
        out.append((start, at, xs[at]))
        start += at


def main():
    rows = ["# make_layout_refs.py: breaks and line ends from hb-shape advances (see its docstring)"]
    for face in FONTS:
        for size in SIZES:
            for width in WIDTHS:
                for text in TEXTS:
                    rows.append("case %s %d %d %s" % (face, size, width, text))
                    for s, n, x in lines_of(face, size, width, text):
                        rows.append("line %d %d %d" % (s, n, x))
    with open(os.path.join(HERE, "layout_refs.txt"), "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
