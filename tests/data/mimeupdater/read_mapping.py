#!/usr/bin/env python3
"""Prints an Internet-configuration "Mapping" table (the file's bytes) one entry a line:

    EXT|CREATORAPP|POSTAPP|MIME|NAME type=T creator=C post=P flags=F [blocks]

where each block is msft(kind=K name=N namelen=L tail=W) or TYPE(LEN). The table's layout: a 16-bit
total length, 16-bit fixed length 22, 16-bit version, file type, creator, post-processing creator,
32-bit flags, five length-prefixed strings, then blocks (type, 32-bit length with its header, data)
up to the total length; the 'msft' block is 50 bytes. Anything else in the bytes is an error.
Each file's lines follow a line "table"."""
import struct
import sys

def show(data):
  pos = 0
  while pos < len(data):
    total, fixed, version = struct.unpack_from(">hHH", data, pos)
    assert fixed == 22 and version == 0 and total >= 27 and pos + total <= len(data), (pos, total, fixed)
    ftype, creator, post, flags = struct.unpack_from(">4s4s4sI", data, pos + 6)
    at, strings = pos + 22, []
    for _ in range(5):
        n = data[at]
        strings.append(data[at + 1:at + 1 + n].decode("latin-1"))
        at += 1 + n
    blocks = []
    while at < pos + total:
        kind, length = struct.unpack_from(">4sI", data, at)
        assert length >= 8 and at + length <= pos + total
        if kind == b"msft":
            assert length == 50
            two, handler = struct.unpack_from(">HH", data, at + 8)
            namelen = data[at + 12]
            name = data[at + 13:at + 44].rstrip(b"\0").decode("latin-1")
            zero, tail = struct.unpack_from(">HI", data, at + 44)
            assert two == 2 and zero == 0
            blocks.append("msft(kind=%d name=%s namelen=%d tail=%d)" % (handler, name, namelen, tail))
        else:
            blocks.append("%s(%d)" % (kind.decode("latin-1"), length))
        at += length
    assert at == pos + total
    print("%s type=%s creator=%s post=%s flags=%d %s" % ("|".join(strings), ftype.decode(), creator.decode(),
                                                          post.decode(), flags, " ".join(blocks)))
    pos += total

for path in sys.argv[1:]:
    print("table")
    show(open(path, "rb").read())
