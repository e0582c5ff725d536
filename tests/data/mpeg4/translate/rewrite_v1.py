#!/usr/bin/env python3
"""Rewrites a movie file's 'mvhd', 'tkhd', 'mdhd' and 'elst' atoms as version 1 (64-bit times and
durations), growing every container around them; the file's 'moov' is moved to the end (the old
one made 'free'), so chunk offsets stay valid. Usage: rewrite_v1.py IN OUT"""
import struct
import sys

CONTAINERS = {b'moov', b'trak', b'mdia', b'edts', b'minf'}


def v1(kind, body):
    # body: the atom after its 8-byte header (version and flags first).
    if body[0] != 0:
        return body
    flags = body[1:4]
    if kind == b'mvhd':
        c, m, scale, dur = struct.unpack('>IIII', body[4:20])
        return b'\x01' + flags + struct.pack('>QQIQ', c, m, scale, dur) + body[20:]
    if kind == b'tkhd':
        c, m, tid, res, dur = struct.unpack('>IIIII', body[4:24])
        return b'\x01' + flags + struct.pack('>QQIIQ', c, m, tid, res, dur) + body[24:]
    if kind == b'mdhd':
        c, m, scale, dur = struct.unpack('>IIII', body[4:20])
        return b'\x01' + flags + struct.pack('>QQIQ', c, m, scale, dur) + body[20:]
    if kind == b'elst':
        (count,) = struct.unpack('>I', body[4:8])
        out = b'\x01' + flags + body[4:8]
        for i in range(count):
            d, t, r = struct.unpack('>IiI', body[8 + 12 * i:20 + 12 * i])
            out += struct.pack('>QqI', d, t, r)
        return out
    return body


def walk(data):
    out = b''
    pos = 0
    while pos + 8 <= len(data):
        size, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + size]
        body = walk(body) if kind in CONTAINERS else v1(kind, body)
        out += struct.pack('>I4s', len(body) + 8, kind) + body
        pos += size
    return out + data[pos:]


def main():
    data = open(sys.argv[1], 'rb').read()
    pos = 0
    while pos + 8 <= len(data):
        size, kind = struct.unpack('>I4s', data[pos:pos + 8])
        if kind == b'moov':
            moov = walk(data[pos:pos + size])
            out = data[:pos + 4] + b'free' + data[pos + 8:] + moov
            open(sys.argv[2], 'wb').write(out)
            return
        pos += size
    sys.exit('no moov')


main()
