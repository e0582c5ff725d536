#!/usr/bin/env python3
"""Writes flc.flc (an FLC animation, 64x9) and fli.fli (an FLI animation, 212x6) from the format's
description: every chunk the FLC decompressor reads, in frames that build on one another.

flc.flc: 1 colour map (chunk 4, 256 entries) + BYTE_RUN; 2 DELTA_FLC with line skips, last-pixel words,
copied and repeated pairs; 3 a partial colour map (skips, a set count) + FLI_COPY; 4 DELTA_FLC; 5 BLACK;
6 BYTE_RUN; 7 DELTA_FLC again. ffmpeg keeps palette indices and shows a frame through the palette of the
moment, where a direct-colour destination keeps the colours drawn: the palette changes only with frames
drawn whole. ffmpeg writes a line's last-pixel value at the end of its padded line, which is the line's
last pixel only when the width fills the padding: the FLC file is 64 pixels wide.
fli.fli: 1 64-level colour map (chunk 11) + BYTE_RUN; 2 DELTA_FLI with a line of 200 packets; 3 DELTA_FLI
with repeated pixels; 4 FLI_COPY.
"""
import random
import struct


def chunk(kind, data):
    return struct.pack('<IH', 6 + len(data), kind) + data


def frame(chunks):
    body = b''.join(chunks)
    return struct.pack('<IHH8x', 16 + len(body), 0xF1FA, len(chunks)) + body


def header(magic, frames, width, height):
    h = bytearray(128)
    struct.pack_into('<IHHHHHHI', h, 0, 0, magic, len(frames), width, height, 8, 3, 5)
    if magic == 0xAF12:
        struct.pack_into('<II', h, 80, 128, 128 + len(frames[0]))
    size = 128 + sum(len(f) for f in frames)
    struct.pack_into('<I', h, 0, size)
    return bytes(h)


def colour_map(packets):
    out = struct.pack('<H', len(packets))
    for skip, colours in packets:
        out += struct.pack('BB', skip, len(colours) & 0xFF)
        for c in colours:
            out += bytes(c)
    return out


def byte_run(rows, width):
    """Each row as runs: alternating repeated runs and literal copies."""
    out = b''
    for row in rows:
        out += b'\x00'
        x = 0
        toggle = True
        while x < width:
            n = min(width - x, 5 if toggle else 3)
            if toggle and all(v == row[x] for v in row[x:x + n]):
                out += struct.pack('bB', n, row[x])
            else:
                out += struct.pack('b', -n) + bytes(row[x:x + n])
            x += n
            toggle = not toggle
    return out


def delta_flc(lines):
    """lines: (skip before, last pixel or None, [(column skip, 'copy', pixels) | (column skip, 'rep', pair, n)])"""
    out = struct.pack('<H', len(lines))
    for skip, last, packets in lines:
        if skip:
            out += struct.pack('<h', -skip)
        if last is not None:
            out += struct.pack('<H', 0x8000 | last)
        out += struct.pack('<H', len(packets))
        for p in packets:
            if p[1] == 'copy':
                out += struct.pack('Bb', p[0], len(p[2]) // 2) + bytes(p[2])
            else:
                out += struct.pack('Bb', p[0], -p[3]) + bytes(p[2])
    return out


def delta_fli(first, lines):
    out = struct.pack('<HH', first, len(lines))
    for packets in lines:
        out += struct.pack('B', len(packets))
        for p in packets:
            if p[1] == 'copy':
                out += struct.pack('Bb', p[0], len(p[2])) + bytes(p[2])
            else:
                out += struct.pack('Bb', p[0], -p[3]) + bytes([p[2]])
    return out


def main():
    rnd = random.Random(79)
    # FLC, 64x9 (ffmpeg reads FLI_COPY rows of whole words of 4).
    w, h = 64, 9
    palette = [(0, 0, 0)] + [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(255)]
    rows = [[(x * 7 + y * 13) % 40 if (x // 3) % 2 else (y * 3) % 256 for x in range(w)] for y in range(h)]
    frames = [frame([chunk(4, colour_map([(0, palette)])), chunk(15, byte_run(rows, w))])]
    frames.append(frame([chunk(7, delta_flc([
        (0, None, [(1, 'copy', [200, 201, 202, 203]), (2, 'rep', [17, 18], 3)]),
        (2, 21, [(0, 'rep', [5, 6], 2), (4, 'copy', [90, 91])]),
        (0, 33, []),
        (1, None, [(10, 'copy', [7, 8, 9, 10, 11, 12])]),
    ]))]))
    new = [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(12)]
    copy = [(x * 11 + y * 5) % 256 for y in range(h) for x in range(w)]
    frames.append(frame([chunk(4, colour_map([(5, new[:4]), (10, new[4:12])])), chunk(16, bytes(copy))]))
    frames.append(frame([chunk(7, delta_flc([
        (3, None, [(0, 'copy', [5, 6, 7, 8, 9, 10, 11, 12, 13, 14]), (3, 'rep', [19, 20], 4)]),
    ]))]))
    frames.append(frame([chunk(13, b'')]))
    rows = [[(x + y) % 9 + 30 for x in range(w)] for y in range(h)]
    frames.append(frame([chunk(15, byte_run(rows, w))]))
    frames.append(frame([chunk(7, delta_flc([
        (1, 100, [(0, 'rep', [1, 2], 5), (1, 'copy', [3, 4])]),
        (4, None, [(20, 'copy', [50, 51]), (30, 'rep', [60, 61], 3)]),
    ]))]))
    with open('flc.flc', 'wb') as f:
        f.write(header(0xAF12, frames, w, h) + b''.join(frames))

    # FLI, 212x6, 64-level colours.
    w, h = 212, 6
    palette = [(0, 0, 0)] + [(rnd.randrange(64), rnd.randrange(64), rnd.randrange(64)) for _ in range(255)]
    palette[63] = (63, 32, 1)
    rows = [[(x // 4 + y * 20) % 256 for x in range(w)] for y in range(h)]
    frames = [frame([chunk(11, colour_map([(0, palette)])), chunk(15, byte_run(rows, w))])]
    frames.append(frame([chunk(12, delta_fli(1, [
        [(0, 'copy', [(k * 3) % 256]) for k in range(200)],
        [],
        [(5, 'copy', [1, 2, 3]), (7, 'rep', 63, 9)],
    ]))]))
    frames.append(frame([chunk(12, delta_fli(4, [
        [(0, 'rep', 77, 100), (10, 'rep', 78, 90)],
        [(200, 'copy', [9, 9, 9, 9, 9])],
    ]))]))
    copy = [(x * 3 + y * 17) % 256 for y in range(h) for x in range(w)]
    frames.append(frame([chunk(16, bytes(copy))]))
    with open('fli.fli', 'wb') as f:
        f.write(header(0xAF11, frames, w, h) + b''.join(frames))


if __name__ == '__main__':
    main()
