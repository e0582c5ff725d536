#!/usr/bin/env python3
"""Seeds of the Flash readers' fuzz targets, cut from the committed fixtures (tests/data/flash):
fuzz/corpus/swf_records (tag data of records.swf, and its tag stream), fuzz/corpus/flash_sound_decomp
(format byte, seek count, chunk seed, then the first bytes of each sound's data) and
fuzz/corpus/flash_xml (documents of the tokenizer's tests)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "data", "flash")


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def tags(swf):
    pos = 8 + ((5 + 4 * (swf[8] >> 3) + 7) // 8) + 4
    while pos + 2 <= len(swf):
        word = swf[pos] | swf[pos + 1] << 8
        code, length, head = word >> 6, word & 63, 2
        if length == 63:
            length = struct.unpack_from("<I", swf, pos + 2)[0]
            head = 6
        yield pos, code, swf[pos + head:pos + head + length]
        pos += head + length
        if code == 0:
            break


def main():
    swf = open(os.path.join(DATA, "swf", "records.swf"), "rb").read()
    seen = set()
    for pos, code, body in tags(swf):
        if code in seen:
            continue
        seen.add(code)
        write("swf_records", "tag%d" % code, bytes([code]) + body)
    first = next(tags(swf))[0]
    write("swf_records", "tag_stream", bytes([0]) + swf[first:first + 600])
    for name in ("adpcm-ff-stereo", "adpcm-kit-2b-mono-4096", "adpcm-kit-5b-stereo-9000", "mp3-mono"):
        s = open(os.path.join(DATA, "sound", name + ".swf"), "rb").read()
        for pos, code, body in tags(s):
            if code == 14:
                fmt = body[2]
                data = body[7:]
                seek = b"\0\0"
                if fmt >> 4 == 2:
                    seek, data = data[:2], data[2:]
                write("flash_sound_decomp", name, bytes([fmt]) + seek + b"\x11\x22\x33\x44" + data[:1500])
    write("flash_sound_decomp", "pcm-le16-stereo", bytes([0x3F, 0, 0, 1, 2, 3, 4]) + bytes(range(256)))
    write("flash_sound_decomp", "pcm-8-mono", bytes([0x00, 0, 0, 9, 9, 9, 9]) + bytes(range(100)))
    docs = [
        b"\x01<?xml version='1.0'?><!DOCTYPE r [<!ELEMENT r ANY>]><r a='1' b=\"&lt;&#65;\">t&amp;x<![CDATA[c]]><!-- n --></r>",
        b"\x02  <a/>  </a>&#9731;&AMP;&nope;&#0;",
        b"\x00<a b='x\ny'><c d=e><f g='h<'>",
    ]
    for i, d in enumerate(docs):
        write("flash_xml", "doc%d" % i, d)


if __name__ == "__main__":
    main()
