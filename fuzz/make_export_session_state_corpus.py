#!/usr/bin/env python3
"""Writes the seed inputs of export_session_state_fuzz into fuzz/corpus/export_session_state/: serialized
export session states (XML property lists) naming the standard movie exporter, with the movie resource of
the ffmpeg movie tests/data/export/sources/jpeg10.mov, with and without an anchor, an only-track and
settings, and a few broken ones."""
import os
import plistlib
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "export_session_state")
os.makedirs(out, exist_ok=True)


def code(s):
    v = int.from_bytes(s.encode(), "big")
    return v - (1 << 32) if v >= 1 << 31 else v


def write(name, data):
    # The property list as the host writes it: no document type line.
    data = b"".join(line for line in data.splitlines(keepends=True) if not line.startswith(b"<!DOCTYPE"))
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


movie = open(os.path.join(here, "..", "tests", "data", "export", "sources", "jpeg10.mov"), "rb").read()
moov = b""
pos = 0
while pos + 8 <= len(movie):
    size, t = struct.unpack(">I4s", movie[pos:pos + 8])
    if t == b"moov":
        moov = movie[pos:pos + size]
    pos += max(size, 8)

base = {
    "ComponentType": code("spit"),
    "ComponentSubType": code("MooV"),
    "ComponentManufacturer": code("brnk"),
    "ComponentFlags": 0x98000,
    "ComponentFlagsMask": 0x98000,
    "Movie": moov,
    "TargetDataRef": b"file:///tmp/vistrel-export-session-seed.mov\0",
    "TargetDataRefType": code("url "),
    "Flags": -2147483642,
    "Creator": code("ZVRP"),
    "FileType": code("MooV"),
    "PreservePitch": 0,
}
write("plain.plist", plistlib.dumps(base))
anchored = dict(base, Anchor=b"file:///tmp/vistrel-export-session-source.mov\0", AnchorType=code("url "),
                OnlyTrackID=1, PreservePitch=1)
write("anchored.plist", plistlib.dumps(anchored))
# An empty settings container (a 12-byte header, no atoms) and a short one.
write("settings.plist", plistlib.dumps(dict(base, ComponentSettings=bytes(12))))
write("short_settings.plist", plistlib.dumps(dict(base, ComponentSettings=b"\0\0\0\1")))
write("pointer_anchor.plist", plistlib.dumps(dict(anchored, AnchorType=code("ptr "))))
write("missing_movie.plist", plistlib.dumps({k: v for k, v in base.items() if k != "Movie"}))
write("truncated_movie.plist", plistlib.dumps(dict(base, Movie=moov[:len(moov) // 2])))
write("not_a_list.txt", b"<plist version=\"1.0\"><dict><key>Movie</key>")
