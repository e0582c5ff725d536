#!/usr/bin/env python3
"""Writes msvc8.avi: three 8-bit Microsoft Video 1 frames (16x12, a 256-colour palette) in an AVI file for
ffmpeg, and msvc8.frames, the same frames each after its 32-bit big-endian size, for the tests.

Frame 1 codes every block (one, two and eight colours, among them b1 = 0x90 and 0x8F); frame 2 skips
blocks (a skip across a block-row end) and changes some; frame 3 is one long skip. (No skip of 0: ffmpeg
skips the rest of the frame for one.)"""
import random
import struct

W, H = 16, 12


def one(index, b1=0x80):
    return struct.pack('BB', index, b1)


def two(flags, c0, c1):
    assert flags < 0x8000
    return struct.pack('<HBB', flags, c0, c1)


def eight(flags, colours):
    assert flags >> 8 >= 0x90
    return struct.pack('<H', flags) + bytes(colours)


def skip(n):
    return struct.pack('BB', n & 0xFF, 0x84 + (n >> 8))


def riff(kind, body):
    if len(body) % 2:
        body += b'\0'
    return kind + struct.pack('<I', len(body)) + body


def lst(kind, body):
    return riff(b'LIST', kind + body)


def main():
    rnd = random.Random(791)
    frames = []
    f = b''
    for k in range(12):
        kind = k % 4
        if kind == 0:
            f += one(rnd.randrange(256), 0x80 + (k % 4))
        elif kind == 1:
            f += two(rnd.randrange(0x8000), rnd.randrange(256), rnd.randrange(256))
        elif kind == 2:
            f += eight(0x9000 | rnd.randrange(0x1000), [rnd.randrange(256) for _ in range(8)])
        else:
            f += one(rnd.randrange(256), 0x8F)
    frames.append(f)
    frames.append(skip(2) + two(0x1234, 7, 9) + skip(3) + eight(0xF00F, range(40, 48)) + skip(4) +
                  one(200, 0x88))
    frames.append(skip(12))

    palette = b''.join(struct.pack('BBBB', rnd.randrange(256), rnd.randrange(256), rnd.randrange(256), 0)
                       for _ in range(256))
    bih = struct.pack('<IiiHH4sIiiII', 40, W, H, 1, 8, b'MSVC', W * H, 0, 0, 256, 0) + palette
    avih = struct.pack('<IIIIIIIIII16x', 100000, 0, 0, 0x10, len(frames), 0, 1, 0, W, H)
    strh = struct.pack('<4s4sIHHIIIIIIIIhhhh', b'vids', b'MSVC', 0, 0, 0, 0, 1, 10, 0, len(frames), 0, 0, 0,
                       0, 0, W, H)
    hdrl = lst(b'hdrl', riff(b'avih', avih) + lst(b'strl', riff(b'strh', strh) + riff(b'strf', bih)))
    movi_body = b''
    index = b''
    for fr in frames:
        index += struct.pack('<4sIII', b'00dc', 0x10, len(movi_body) + 4, len(fr))
        movi_body += riff(b'00dc', fr)
    avi = riff(b'RIFF', b'AVI ' + hdrl + lst(b'movi', movi_body) + riff(b'idx1', index))
    with open('msvc8.avi', 'wb') as out:
        out.write(avi)
    with open('msvc8.frames', 'wb') as out:
        for fr in frames:
            out.write(struct.pack('>I', len(fr)) + fr)


if __name__ == '__main__':
    main()
