#!/usr/bin/env python3
"""Writes the zlib fixtures of the data codec tests with python3's zlib module (Debian's zlib):

  source.bin             the bytes every stream holds (text lines, a ramp, runs and seeded noise)
  level0.zlib..level9    zlib streams of source.bin at levels 0 to 9
  dictionary.bin         a preset dictionary
  preset_dictionary.zlib source.bin compressed against dictionary.bin (the stream asks for it)
  raw.deflate            a deflate stream without the zlib header and trailer (wbits -15)
  truncated.zlib         level6.zlib without its last 7 bytes
  streams.json           what python reports of each file: its size, and for the zlib streams the
                         two header bytes and the Adler-32 of source.bin

Run from anywhere: python3 tests/data/data_codecs/make_zlib_streams.py
"""
import json
import os
import random
import zlib

here = os.path.dirname(os.path.abspath(__file__))


def source_bytes():
    rng = random.Random(73)
    out = bytearray()
    for i in range(120):
        out += ("line %d of the sample, value %d\n" % (i, (i * 7919) % 1000)).encode()
    out += bytes(range(256)) * 4
    for v in (0x00, 0xFF, 0x41):
        out += bytes([v]) * 300
    out += bytes(rng.getrandbits(8) for _ in range(1500))
    return bytes(out)


def write(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


def main():
    src = source_bytes()
    write("source.bin", src)
    report = {"source": {"size": len(src), "adler32": zlib.adler32(src)}, "streams": {}}
    for level in range(10):
        data = zlib.compress(src, level)
        name = "level%d.zlib" % level
        write(name, data)
        report["streams"][name] = {"size": len(data), "header": [data[0], data[1]]}
    dictionary = b"line of the sample, value " * 8
    write("dictionary.bin", dictionary)
    c = zlib.compressobj(6, zlib.DEFLATED, 15, 8, zlib.Z_DEFAULT_STRATEGY, dictionary)
    data = c.compress(src) + c.flush()
    write("preset_dictionary.zlib", data)
    report["streams"]["preset_dictionary.zlib"] = {"size": len(data), "header": [data[0], data[1]],
                                                   "dictid": zlib.adler32(dictionary)}
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    data = c.compress(src) + c.flush()
    write("raw.deflate", data)
    report["streams"]["raw.deflate"] = {"size": len(data)}
    data = zlib.compress(src, 6)[:-7]
    write("truncated.zlib", data)
    report["streams"]["truncated.zlib"] = {"size": len(data), "header": [data[0], data[1]]}
    with open(os.path.join(here, "streams.json"), "w") as f:
        json.dump(report, f, indent=1, sort_keys=True)
        f.write("\n")


main()
