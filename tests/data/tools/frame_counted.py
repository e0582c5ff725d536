#!/usr/bin/env python3
# Rewrites the sound track of a movie whose moov atom comes before its data (ffmpeg -movflags
# +faststart) from packets to the classic layout of sample frames: each packet of F frames becomes F
# table samples of duration 1 and size 1 ('stts' one entry, 'stsz' one size, 'stsc' counts in frames),
# the chunks' offsets moved by the change in the moov atom's size. The data is left as it is.
#   frame_counted.py IN OUT FRAMES_PER_PACKET
import struct
import sys

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl"}


def atoms(data, at, end):
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        yield at, size, kind
        at += size


def rewrite(data, at, end, frames, shift, sound):
    out = b""
    for pos, size, kind in atoms(data, at, end):
        body = data[pos + 8:pos + size]
        if kind in CONTAINERS:
            # A track is a sound track when its media has a sound media header.
            inner = (b"smhd" in body) if kind == b"trak" else sound
            body = rewrite(data, pos + 8, pos + size, frames, shift, inner)
        elif sound and kind == b"stts":
            total = 0
            count, = struct.unpack(">I", body[4:8])
            for i in range(count):
                n, d = struct.unpack(">II", body[8 + 8 * i:16 + 8 * i])
                total += n * d
            body = body[:4] + struct.pack(">III", 1, total, 1)
        elif sound and kind == b"stsz":
            packets, = struct.unpack(">I", body[8:12])
            body = body[:4] + struct.pack(">II", 1, packets * frames)
        elif sound and kind == b"stsc":
            count, = struct.unpack(">I", body[4:8])
            entries = b""
            for i in range(count):
                first, per, desc = struct.unpack(">III", body[8 + 12 * i:20 + 12 * i])
                entries += struct.pack(">III", first, per * frames, desc)
            body = body[:8] + entries
        elif kind == b"stco" and shift is not None:
            count, = struct.unpack(">I", body[4:8])
            offsets = struct.unpack(">%dI" % count, body[8:8 + 4 * count])
            body = body[:8] + struct.pack(">%dI" % count, *(o + shift for o in offsets))
        out += struct.pack(">I4s", len(body) + 8, kind) + body
    return out


def main():
    data = open(sys.argv[1], "rb").read()
    frames = int(sys.argv[3])
    moov = next((p, s) for p, s, k in atoms(data, 0, len(data)) if k == b"moov")
    old = data[moov[0]:moov[0] + moov[1]]
    new = rewrite(data, moov[0], moov[0] + moov[1], frames, None, False)
    new = rewrite(data, moov[0], moov[0] + moov[1], frames, len(new) - len(old), False)
    open(sys.argv[2], "wb").write(data[:moov[0]] + new + data[moov[0] + moov[1]:])


main()
