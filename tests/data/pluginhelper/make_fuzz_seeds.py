#!/usr/bin/env python3
"""Writes the seeds of the MIME preferences fuzz target into fuzz/corpus/mime_prefs/.

The first byte of a seed chooses its form: 0 a stored 'mima' atom container, 1 'mcfg', 2 'mgrp',
3 'mapl', 4 one configuration record, 5 an Internet-configuration "Mapping" table."""
import os
import struct
import sys

def pstr(s):
    b = s.encode()
    return bytes([len(b)]) + b

def pad(b):
    return b + b"\0" * (-len(b) % 4)

def atom(kind, children=None, data=b"", ident=1):
    if children is not None:
        body = b"".join(children)
        return struct.pack(">I4siHHI", 20 + len(body), kind, ident, 0, len(children), 0) + body
    return struct.pack(">I4siHHI", 20 + len(data), kind, ident, 0, 0, 0) + data

def container(children):
    return b"\0" * 12 + atom(b"sean", children)

def record(group=1, flags=0x24020000, exts="mov,avi", mimes=("video/x-a",), synonyms=("Film",), count=None):
    fixed = struct.pack(">9I", group, flags, 0x4D6F6F56, 0x54564F44, 0x65617420, 0x54535441, 0x62726E6B, 0, 0)
    fixed += b"\x11" * 8 + struct.pack(">i", len(mimes) if count is None else count)
    return fixed + b"".join(pstr(s) for s in ("Test", exts, "Player", "four", "five")) + \
        b"".join(pstr(m) for m in mimes) + b"".join(pstr(s) for s in synonyms)

def mima(records, version=4, flag=0x40):
    group = atom(b"mgrp", [atom(b"mnam", data=pstr("Video")), atom(b"mdsc", data=pstr("Movies"))] +
                 [atom(b"data", data=r, ident=i + 1) for i, r in enumerate(records)], ident=1)
    return container([atom(b"mima", [atom(b"vers", data=struct.pack(">I", version)),
                                     atom(b"flag", data=struct.pack(">I", flag)), group,
                                     atom(b"over", data=b"\1" * 16)])])

def mcfg(entries):
    out = struct.pack(">III", 2, 0, len(entries))
    for group, exts, mimes in entries:
        e = struct.pack(">9I", group, 0x24000000, 0, 0, 0x65617420, 0x54535441, 0x62726E6B, 0, 0) + b"\0" * 8
        e += struct.pack(">I", 1) + pstr("Syn")
        e = pad(out + e)[len(out):]
        out += e
        out = pad(out + b"".join(pstr(s) for s in ("Desc", exts, "App", "", "")))
        out = pad(out + struct.pack(">I", len(mimes)) + b"".join(pstr(m) for m in mimes))
    return out

def mgrp(groups):
    out = struct.pack(">III", 1, 0, len(groups))
    for gid, name in groups:
        out = pad(out + struct.pack(">I", gid) + pstr(name) + pstr("about " + name))
    return out

def mapl(claims):
    out = pad(struct.pack(">II", 1, 7) + pstr("App") + pstr("vyap")) + struct.pack(">I", len(claims))
    for exts, mimes in claims:
        out = pad(out + b"\2" * 12 + pstr("a") + pstr(exts) + pstr("c"))
        out = pad(out + struct.pack(">I", len(mimes)) + b"".join(pstr(m) for m in mimes))
    return out

def mapping(ext, mime, blocks=b"", total=None):
    body = b"".join(pstr(s) for s in (ext, "App", "Post", mime, "Name")) + blocks
    size = 22 + len(body) if total is None else total
    return struct.pack(">hHH4s4s4sI", size, 22, 0, b"MooV", b"OTHR", b"OTHR", 4) + body

def msft(kind, name):
    return b"msft" + struct.pack(">IHH", 50, 2, kind) + bytes([len(name)]) + name.encode().ljust(31, b"\0") + \
        struct.pack(">HI", 0, 2)

seeds = {
    "mapping": b"\5" + mapping(".mov,.avi", "video/x-a", b"pre1" + struct.pack(">I", 8) + msft(3, "Other") +
                                b"post" + struct.pack(">I", 10) + b"zz") + mapping(".avi", "video/x-a", msft(2, "Vistrel Plugin")),
    "mapping_hostile": b"\5" + mapping(".mov", "video/x-a") + mapping(".avi", "video/x-a", total=500),
    "stored_current": b"\0" + mima([record(), record(exts="snd", mimes=("audio/x-a",))]),
    "stored_old_version": b"\0" + mima([record()], version=3),
    "stored_bad_record": b"\0" + mima([record(count=1000), record()[:50], record()]),
    "stored_cut": b"\0" + mima([record()])[:90],
    "config": b"\1" + mcfg([(1, "mov,avi", ["video/x-a", "video/x-b"]), (2, "snd", ["audio/x-a"])]),
    "config_cut": b"\1" + mcfg([(1, "mov", ["video/x-a"])])[:70],
    "groups": b"\2" + mgrp([(1, "Video"), (3, "Other")]),
    "claims": b"\3" + mapl([("avi", ["video/x-b"]), ("", [""])]),
    "record": b"\4" + record(),
    "record_negative_count": b"\4" + record(count=-1),
}

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../../fuzz/corpus/mime_prefs")
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
