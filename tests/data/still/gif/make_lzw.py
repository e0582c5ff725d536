#!/usr/bin/env python3
"""Writes GIF files whose LZW streams show the decoder's edge cases:
  code1.gif      2 colours, 12x5, minimum code size 1 (codes start 2 bits wide and grow to 3 at once)
  fulltable.gif  256 colours, 96x64 of noise: the table fills to 4095 codes, then a clear code follows
  noend.gif      8x6, its last code followed by no end code (the sub-blocks end after the last pixel)
  cut.gif        16x16, the file cut inside its image data (no terminating sub-block, no trailer)
Run from this folder: python3 make_lzw.py
"""
import struct


def lzw(indices, min_size, end_code=True):
    """GIF LZW, least significant bit first. A full table (4096 codes) takes one more code, then a clear."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, bits, nbits = bytearray(), 0, 0

    def put(code, width):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    width = min_size + 1
    table, next_free = {}, clear + 2
    put(clear, width)
    prefix = None
    for px in indices:
        if prefix is None:
            prefix = (px,)
            continue
        cand = prefix + (px,)
        if cand in table:
            prefix = cand
            continue
        put(table[prefix] if len(prefix) > 1 else prefix[0], width)
        if next_free < 4096:
            table[cand] = next_free
            next_free += 1
            # The decoder adds its entry one code later: it widens its codes when it reaches 2^width.
            if next_free > (1 << width) and width < 12:
                width += 1
        else:
            put(clear, width)
            table, next_free, width = {}, clear + 2, min_size + 1
        prefix = (px,)
    put(table[prefix] if len(prefix) > 1 else prefix[0], width)
    if end_code:
        if next_free >= (1 << width) and width < 12:
            width += 1
        put(end, width)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    return bytes(out + b"\0")


def gif(width, height, palette, indices, min_size, **kw):
    bits = max(1, (len(palette) - 1).bit_length()) - 1
    head = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80 | bits, 0, 0)
    table = b"".join(bytes(c) for c in palette)
    table += b"\0" * (3 * (2 << bits) - len(table))
    image = b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + bytes([min_size])
    return head + table + image + sub_blocks(lzw(indices, min_size, **kw)) + b";"


def noise(n, seed=1):
    out = []
    for _ in range(n):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((seed >> 16) & 0xFF)
    return out


if __name__ == "__main__":
    two = [(0, 0, 0), (255, 255, 255)]
    with open("code1.gif", "wb") as f:
        f.write(gif(12, 5, two, [(x * 7 + y * 3) % 5 // 3 for y in range(5) for x in range(12)], 1))
    grey = [(i, 255 - i, (i * 3) & 255) for i in range(256)]
    with open("fulltable.gif", "wb") as f:
        f.write(gif(96, 64, grey, noise(96 * 64), 8))
    four = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)]
    with open("noend.gif", "wb") as f:
        f.write(gif(8, 6, four, [(x + y) % 4 for y in range(6) for x in range(8)], 2, end_code=False))
    whole = gif(16, 16, grey, noise(256, 7), 8)
    with open("cut.gif", "wb") as f:
        f.write(whole[:len(whole) - 40])
