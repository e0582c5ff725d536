#!/usr/bin/env python3
"""Renames the handler of a movie file's 'sbtl' media to 'text' in place (the same size): its
3GPP text samples then belong to a movie text track."""
import sys

path = sys.argv[1]
data = bytearray(open(path, "rb").read())
# hdlr: size, 'hdlr', version and flags, component type 'mhlr', component subtype.
at = data.find(b"hdlr\0\0\0\0mhlrsbtl")
if at < 0 or data.find(b"hdlr\0\0\0\0mhlrsbtl", at + 1) >= 0:
    sys.exit("expected one 'sbtl' handler")
data[at + 12:at + 16] = b"text"
open(path, "wb").write(data)
