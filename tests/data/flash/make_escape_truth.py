#!/usr/bin/env python3
"""Writes escape_truth.txt: python3's urllib.parse and int() on random texts, the outside truth of
the escape natives' tests.

Lines (tab-separated):
  unquote ENCODED HEX      -- unquote_plus(ENCODED) as latin-1 bytes, in hexadecimal
  query ENCODED PAIRS      -- parse_qsl(ENCODED, keep_blank_values=True) without empty names,
                              each pair as HEXNAME=HEXVALUE, joined by ','
  int TEXT RADIX VALUE     -- int(TEXT, RADIX)
"""
import random
import urllib.parse

# Engine strings end at a NUL, so no escape decodes to one.
rng = random.Random(283)
PLAIN = "abcXYZ019-_.!~*'() /:;@,$"
DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz"


def encoded_text(n, allow):
    out = []
    for _ in range(n):
        k = rng.random()
        if k < 0.3:
            out.append("%%%02X" % rng.randrange(1, 256) if rng.random() < 0.5 else "%%%02x" % rng.randrange(1, 256))
        elif k < 0.4:
            out.append("+")
        else:
            out.append(rng.choice(allow))
    return "".join(out)


def hexs(s):
    return s.encode("latin-1").hex()


lines = []
for _ in range(3000):
    t = encoded_text(rng.randrange(0, 24), PLAIN + "&=")
    lines.append("unquote\t%s\t%s" % (t, hexs(urllib.parse.unquote_plus(t, encoding="latin-1"))))
for _ in range(3000):
    pairs = []
    for _ in range(rng.randrange(1, 6)):
        name = encoded_text(rng.randrange(0, 6), PLAIN)
        if rng.random() < 0.2:
            pairs.append(name)
        else:
            pairs.append(name + "=" + encoded_text(rng.randrange(0, 8), PLAIN + "="))
    q = "&".join(pairs)
    got = urllib.parse.parse_qsl(q, keep_blank_values=True, encoding="latin-1")
    lines.append("query\t%s\t%s" % (q, ",".join("%s=%s" % (hexs(n), hexs(v)) for n, v in got if n)))
for _ in range(4000):
    radix = rng.randrange(2, 37)
    text = "".join(rng.choice(DIGITS[:radix]) for _ in range(rng.randrange(1, 11)))
    if rng.random() < 0.3:
        text = rng.choice("+-") + text
    lines.append("int\t%s\t%d\t%d" % (text, radix, int(text, radix)))
with open(__file__.replace("make_escape_truth.py", "escape_truth.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
