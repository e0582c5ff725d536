#!/usr/bin/env python3
"""Seeds for cmov_fuzz: the movie atoms of movies exported with a compressed movie atom, and damaged
forms of one of them (sizes that lie, another compressor, a 'cmov' inside the inflated atom).

    vistrel export tests/data/export/sources/jpeg10.mov /tmp/v.mov --video-path copy --compress-movie
    vistrel export tests/data/export/sources/pcm16_48k.mov /tmp/s.mov --compress-movie
    fuzz/make_cmov_corpus.py /tmp/v.mov /tmp/s.mov
"""
import os
import struct
import sys
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "cmov")


def top_moov(data):
    at = 0
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
        if size == 0:
            size = len(data) - at
        if kind == b"moov":
            return data[at:at + size]
        at += size
    raise SystemExit("no moov")


def atom(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def cmov(inner, stated=None, compressor=b"zlib", packed=None):
    packed = zlib.compress(inner) if packed is None else packed
    stated = len(inner) if stated is None else stated
    return atom(b"moov", atom(b"cmov", atom(b"dcom", compressor) + atom(b"cmvd", struct.pack(">I", stated) + packed)))


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {}
    plain = None
    for i, path in enumerate(sys.argv[1:]):
        moov = top_moov(open(path, "rb").read())
        seeds["movie%d.mov" % i] = moov
        # The inflated atom of the first, for the damaged forms.
        if plain is None:
            cmvd = moov.find(b"cmvd")
            plain = zlib.decompress(moov[cmvd + 8:])
    packed = zlib.compress(plain)
    seeds["stated_huge.mov"] = cmov(plain, stated=0xFFFFFFF0)
    seeds["stated_short.mov"] = cmov(plain, stated=len(plain) // 2)
    seeds["truncated.mov"] = cmov(plain, packed=packed[: len(packed) // 2])
    seeds["other_compressor.mov"] = cmov(plain, compressor=b"lzss")
    seeds["nested.mov"] = cmov(cmov(plain))
    seeds["not_moov.mov"] = cmov(b"\x00\x00\x00\x10free" + b"\x00" * 8)
    seeds["no_cmvd.mov"] = atom(b"moov", atom(b"cmov", atom(b"dcom", b"zlib")))
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
