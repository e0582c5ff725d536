#!/usr/bin/env python3
"""Writes the install-action test archives into OUTDIR.

Each archive NAME.arc holds 16 bytes of lead-in and then one 'file' parameter atom (so Init is given
offset 16); the sources its forks were made from are written beside it as NAME.data and NAME.rsrc.
Compressed payloads use python's zlib; an MLZ payload is wrapped from a stream the caller made
(--mlz STREAM SIZE) since python has no MLZ compressor.

Usage: make_archives.py OUTDIR [--mlz STREAM SIZE]
"""
import os
import struct
import sys
import zlib

LEAD = b"installer-arc\x00\x00\x00"
assert len(LEAD) == 16


def atom(kind, data):
    return struct.pack(">I4s", 8 + len(data), kind) + data


def u32(kind, value):
    return atom(kind, struct.pack(">I", value))


def resource_file(resources):
    """The host's resource-file format: header, data area, map (see host/files/resources.h)."""
    data = b""
    entries = b""
    for kind, rid, body in resources:
        entries += struct.pack(">4shBBII", kind, rid, 0, 0, len(data), 0xFFFFFFFF)
        data += struct.pack(">I", len(body)) + body
    res_map = struct.pack(">I", len(resources)) + entries
    header = struct.pack(">4sHHIIII", b"VYrf", 1, 0, 24, len(data), 24 + len(data), len(res_map))
    return header + data + res_map


def sample(size, seed):
    """Bytes that compress somewhat: text-like runs with a counter."""
    out = bytearray()
    n = seed
    while len(out) < size:
        n = (n * 1103515245 + 12345) & 0x7FFFFFFF
        out += b"entry %08x " % n
        out += bytes([(n >> 8) & 0xFF]) * ((n >> 16) % 24)
    return bytes(out[:size])


def entry(name, children, kind=b"file"):
    return LEAD + atom(kind, atom(b"fnam", name) + b"".join(children))


def common(ftyp=b"TEXT", fcrt=b"vyts", date=0, flags=0):
    return [atom(b"ftyp", ftyp), atom(b"fcrt", fcrt), u32(b"fmdt", date), u32(b"fflg", flags)]


def zlib_payload(data, level):
    return struct.pack(">I", len(data)) + zlib.compress(data, level)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {}

    def put(name, archive, data=None, rsrc=None):
        files[name + ".arc"] = archive
        if data is not None:
            files[name + ".data"] = data
        if rsrc is not None:
            files[name + ".rsrc"] = rsrc

    data = sample(200000, 7)  # several 32 KiB chunks and more than one 96 KiB output buffer
    date = 0xE0000000
    put("stored", entry(b"Stored File", common(date=date, flags=0x0500) + [atom(b"dfrk", data)]), data)
    for level in (0, 6, 9):
        put("zlib%d" % level,
            entry(b"Zlib File", common() + [atom(b"comp", b"zlib"), atom(b"dfrk", zlib_payload(data, level))]), data)
    rsrc = resource_file([(b"TEST", 128, b"hello resources"), (b"TEST", 129, sample(5000, 3))])
    put("rsrconly", entry(b"Resource File", common() + [atom(b"rfrk", rsrc)]), None, rsrc)
    small = sample(4000, 11)
    put("both", entry(b"Both Forks", common() + [atom(b"comp", b"zlib"), atom(b"dfrk", zlib_payload(small, 6)),
                                                 atom(b"rfrk", zlib_payload(rsrc, 9))]), small, rsrc)
    # Initialisation records: one naming a registered routine, one an unknown routine, one without
    # the run-at-post-install flag, one with resource type 0.
    nini = resource_file([
        (b"nini", 1, struct.pack(">I4sh", 0x8, b"INIT", 5)),
        (b"nini", 2, struct.pack(">I4sh", 0x8, b"INIT", 6)),
        (b"nini", 3, struct.pack(">I4sh", 0x0, b"INIT", 5)),
        (b"nini", 4, struct.pack(">I4sh", 0x8, b"\0\0\0\0", 5)),
        (b"INIT", 5, b"test.install.routine"),
        (b"INIT", 6, b"no.such.routine"),
    ])
    put("nini", entry(b"Init File", common() + [u32(b"iprc", 1), atom(b"dfrk", small), atom(b"rfrk", nini)]),
        small, nini)
    thng = resource_file([(b"thng", 128,
                           struct.pack(">4s4s4sIII", b"vyti", b"inst", b"vyts", 0, 0, 0x00010000) +
                           b"\x12test.install.entry" + b"\x0eInstalled Test" + b"\x00")])
    put("thng", entry(b"Component File", common() + [atom(b"rfrk", thng)]), None, thng)

    # Faulty entries.
    put("ftyp5", entry(b"Bad", [atom(b"ftyp", b"TEXT!")]))
    put("fold", entry(b"Folder", [], kind=b"fold"))
    put("dotdot", entry(b"../x", common() + [atom(b"dfrk", small)]))
    put("slash", entry(b"a/b", common() + [atom(b"dfrk", small)]))
    # A child that runs past the end of its 'file' atom.
    body = atom(b"fnam", b"Past") + struct.pack(">I4s", 64, b"dfrk") + b"12345678"
    put("pastparent", LEAD + struct.pack(">I4s", 8 + len(body), b"file") + body + b"\0" * 64)
    # A decompressed size above 2^31 - 1.
    put("huge", entry(b"Huge", common() + [atom(b"comp", b"zlib"), atom(b"dfrk", struct.pack(">I", 0x80000000) +
                                                                       zlib.compress(b"x"))]))
    # A damaged stream: the zlib payload cut short.
    put("truncated", entry(b"Cut", common() + [atom(b"comp", b"zlib"),
                                               atom(b"dfrk", zlib_payload(data, 6)[:20000])]))
    if len(sys.argv) >= 5 and sys.argv[2] == "--mlz":
        with open(sys.argv[3], "rb") as f:
            stream = f.read()
        size = int(sys.argv[4])
        put("mlz", entry(b"MLZ File", common() + [atom(b"comp", b"mlz "), atom(b"dfrk", struct.pack(">I", size) + stream)]))

    for name, blob in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(blob)


if __name__ == "__main__":
    main()
