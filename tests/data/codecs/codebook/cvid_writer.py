#!/usr/bin/env python3
"""Writes the codebook video ('cvid') movies of the codebook tests that ffmpeg's encoder does not make:
indexed codebooks with a palette, V1-only vector chunks, inter strips of a key frame that take the strip
above's codebooks through empty partial codebooks, strip top offsets, and strip counts of 0 and 4.

    python3 cvid_writer.py OUTDIR

Each movie is a movie file of one video track, every frame 1/10 s, made from the frames below."""
import struct
import sys


def be16(v):
    return struct.pack('>H', v & 0xFFFF)


def be24(v):
    return struct.pack('>I', v)[1:]


def be32(v):
    return struct.pack('>I', v & 0xFFFFFFFF)


def chunk(cid, payload):
    return bytes([cid]) + be24(4 + len(payload)) + payload


def flag_words(bits):
    """The bits as 32-bit flag words, the last padded with zeros."""
    out = b''
    for i in range(0, len(bits), 32):
        word = 0
        for j, b in enumerate(bits[i:i + 32]):
            word |= b << (31 - j)
        out += be32(word)
    return out


def intra_vectors(blocks):
    """0x30 payload: blocks are ('v4', a, b, c, d) or ('v1', i); a flag word is read when a bit is wanted."""
    out, bits, pending = b'', [], b''
    for blk in blocks:
        if len(bits) == 32:
            out += flag_words(bits) + pending
            bits, pending = [], b''
        bits.append(1 if blk[0] == 'v4' else 0)
        pending += bytes(blk[1:])
    return out + flag_words(bits) + pending


def inter_vectors(blocks):
    """0x31 payload: blocks are None (unchanged), ('v4', ...) or ('v1', i)."""
    out, word_bits, pending = b'', [], b''

    def bit(b):
        nonlocal out, word_bits, pending
        if len(word_bits) == 32:
            out += flag_words(word_bits) + pending
            word_bits, pending = [], b''
        word_bits.append(b)

    for blk in blocks:
        if blk is None:
            bit(0)
            continue
        bit(1)
        bit(1 if blk[0] == 'v4' else 0)
        pending += bytes(blk[1:])
    return out + flag_words(word_bits) + pending


def partial_codebook(entries, entry_bytes):
    """entries: {index: bytes}; all eight groups."""
    out = b''
    for g in range(8):
        word, data = 0, b''
        for i in range(32):
            if 32 * g + i in entries:
                word |= 1 << (31 - i)
                data += entries[32 * g + i]
        out += be32(word) + data
    return out


def strip(sid, top, left, bottom, right, chunks):
    body = b''.join(chunks)
    return bytes([sid]) + be24(12 + len(body)) + be16(top) + be16(left) + be16(bottom) + be16(right) + body


def frame(flags, width, height, strips, count=None):
    body = b''.join(strips)
    n = len(strips) if count is None else count
    return bytes([flags]) + be24(10 + len(body)) + be16(width) + be16(height) + be16(n) + body


# ---- Movie files ----

def atom(kind, *parts):
    body = b''.join(parts)
    return be32(8 + len(body)) + kind + body


def full(version_flags):
    return be32(version_flags)


MATRIX = b''.join(be32(v) for v in (0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000))


def sample_description(width, height, depth, palette):
    clut = 0 if palette else 0xFFFF
    entry = (b'\0' * 6 + be16(1) + be16(0) + be16(0) + b'brnk' + be32(0) + be32(512) + be16(width) +
             be16(height) + be32(72 << 16) + be32(72 << 16) + be32(0) + be16(1) +
             bytes([8]) + b'Codebook'.ljust(31, b'\0') + be16(depth) + be16(clut))
    if palette:
        entry += be32(0) + be16(0x8000) + be16(len(palette) - 1)
        for k, (r, g, b) in enumerate(palette):
            entry += be16(k) + be16(r * 0x101) + be16(g * 0x101) + be16(b * 0x101)
    return be32(8 + len(entry)) + b'cvid' + entry


def movie(frames, width, height, depth=24, palette=None, keys=None):
    scale, per = 600, 60
    duration = per * len(frames)
    ftyp = atom(b'ftyp', b'qt  ', be32(0x200), b'qt  ')
    mdat_start = len(ftyp) + 8
    offsets, at = [], mdat_start
    for f in frames:
        offsets.append(at)
        at += len(f)
    mdat = atom(b'mdat', *frames)
    keys = list(range(len(frames))) if keys is None else keys
    stbl = atom(b'stbl',
                atom(b'stsd', full(0), be32(1), sample_description(width, height, depth, palette)),
                atom(b'stts', full(0), be32(1), be32(len(frames)), be32(per)),
                atom(b'stss', full(0), be32(len(keys)), *[be32(k + 1) for k in keys]),
                atom(b'stsc', full(0), be32(1), be32(1), be32(len(frames)), be32(1)),
                atom(b'stsz', full(0), be32(0), be32(len(frames)), *[be32(len(f)) for f in frames]),
                atom(b'stco', full(0), be32(1), be32(offsets[0])))
    minf = atom(b'minf', atom(b'vmhd', full(1), be16(0x40), be16(0x8000) * 3),
                atom(b'hdlr', full(0), b'dhlr', b'alis', be32(0), be32(0), be32(0), b'\0'),
                atom(b'dinf', atom(b'dref', full(0), be32(1), atom(b'alis', full(1)))), stbl)
    mdia = atom(b'mdia', atom(b'mdhd', full(0), be32(0), be32(0), be32(scale), be32(duration), be16(0), be16(0)),
                atom(b'hdlr', full(0), b'mhlr', b'vide', be32(0), be32(0), be32(0), b'\0'), minf)
    tkhd = atom(b'tkhd', full(0xF), be32(0), be32(0), be32(1), be32(0), be32(duration), b'\0' * 8, be16(0),
                be16(0), be16(0), be16(0), MATRIX, be32(width << 16), be32(height << 16))
    mvhd = atom(b'mvhd', full(0), be32(0), be32(0), be32(scale), be32(duration), be32(0x10000), be16(0x100),
                b'\0' * 10, MATRIX, b'\0' * 24, be32(2))
    moov = atom(b'moov', mvhd, atom(b'trak', tkhd, mdia))
    return ftyp + mdat + moov


# ---- The movies ----

def colour(y0, y1, y2, y3, u, v):
    return bytes([y0, y1, y2, y3, u & 0xFF, v & 0xFF])


def gradient_book(seed):
    """256 colour entries of varied luminance and chroma."""
    return [colour((i * 7 + seed) & 0xFF, (i * 11 + seed) & 0xFF, (i * 13 + 3 * seed) & 0xFF,
                   (i * 17 + seed) & 0xFF, ((i * 5) & 0xFF) - 128, ((i * 3 + seed) & 0xFF) - 128)
            for i in range(256)]


def blocks_of(w, h, pick):
    return [pick(bx, by) for by in range(h // 4) for bx in range(w // 4)]


def palette_movie():
    """32x24, depth 8 with a 256-colour palette: indexed V4 and V1 codebooks (0x24, 0x26), intra vectors,
    then a difference frame with partial indexed codebooks (0x25, 0x27) and inter vectors."""
    w, h = 32, 24
    palette = [((k * 37) & 0xFF, (k * 91) & 0xFF, (255 - k) & 0xFF) for k in range(256)]
    v4 = b''.join(bytes([(i + j * 64) & 0xFF for j in range(4)]) for i in range(256))
    v1 = b''.join(bytes([(255 - i + 16 * j) & 0xFF for j in range(4)]) for i in range(256))
    vec = intra_vectors(blocks_of(w, h, lambda x, y: ('v4', x * 8 + y, 17 + x, 40 + y, 200 - x) if (x + y) % 2
                                  else ('v1', x * 16 + y)))
    key = frame(0, w, h, [strip(0x10, 0, 0, h, w, [chunk(0x24, v4), chunk(0x26, v1), chunk(0x30, vec)])])
    pv4 = partial_codebook({0: bytes([1, 2, 3, 4]), 31: bytes([250, 251, 252, 253])}, 4)
    pv1 = partial_codebook({5: bytes([9, 9, 9, 9])}, 4)
    inter = inter_vectors(blocks_of(w, h, lambda x, y: None if (x * y) % 3 else
                                    (('v4', 0, 31, 0, 31) if x % 2 else ('v1', 5))))
    diff = frame(1, w, h, [strip(0x10 if False else 0x11, 0, 0, h, w, [chunk(0x25, pv4), chunk(0x27, pv1),
                                                                       chunk(0x31, inter)])])
    return movie([key, diff], w, h, depth=8, palette=palette, keys=[0])


def strips_movie():
    """48x24 colour, three strips of 8 rows: a key frame whose strips 1 and 2 are inter strips with empty
    partial codebooks (they paint with strip 0's codebooks), strip 2 with V1-only vectors (0x32); then a
    difference frame whose strips keep their own codebooks."""
    w, h = 48, 24
    book4, book1 = gradient_book(0), gradient_book(90)
    v4 = b''.join(book4)
    v1 = b''.join(book1)
    vec = intra_vectors(blocks_of(w, 8, lambda x, y: ('v4', x, x + 1, x + 2, x + 3) if x % 2 else ('v1', x * 3)))
    v1only = bytes(range(100, 100 + (w // 4) * 2))
    s0 = strip(0x10, 0, 0, 8, w, [chunk(0x20, v4), chunk(0x22, v1), chunk(0x30, vec)])
    s1 = strip(0x11, 0, 0, 8, w, [chunk(0x21, b''), chunk(0x23, b''), chunk(0x30, vec)])
    s2 = strip(0x11, 0, 0, 8, w, [chunk(0x21, b''), chunk(0x23, b''), chunk(0x32, v1only)])
    key = frame(0, w, h, [s0, s1, s2])
    # Strip 0 changes its entries 0-3 and V1 entry 0; strips 1 and 2 keep theirs and repaint every block.
    new4 = partial_codebook({i: colour(250, 10, 250, 10, 60, -60) for i in range(4)}, 6)
    new1 = partial_codebook({0: colour(30, 30, 30, 30, -100, 100)}, 6)
    redo = inter_vectors(blocks_of(w, 8, lambda x, y: ('v4', 0, 1, 2, 3) if x < 6 else ('v1', 0)))
    d0 = strip(0x11, 0, 0, 8, w, [chunk(0x21, new4), chunk(0x23, new1), chunk(0x31, redo)])
    d1 = strip(0x11, 0, 0, 8, w, [chunk(0x21, b''), chunk(0x23, b''), chunk(0x31, redo)])
    d2 = strip(0x11, 0, 0, 8, w, [chunk(0x21, b''), chunk(0x23, b''), chunk(0x31, redo)])
    diff = frame(1, w, h, [d0, d1, d2])
    return movie([key, diff], w, h, keys=[0])


def counts_movie():
    """32x16 colour: a key frame of two strips, a frame of strip count 0 (paints nothing), and a frame of
    four strips (the first three are drawn)."""
    w, h = 32, 16
    v4, v1 = b''.join(gradient_book(5)), b''.join(gradient_book(200))
    vec = intra_vectors(blocks_of(w, 4, lambda x, y: ('v4', 4 * x, 4 * x + 1, 4 * x + 2, 4 * x + 3)))
    vec1 = intra_vectors(blocks_of(w, 4, lambda x, y: ('v1', 30 + x)))

    def key_strip(vectors):
        return strip(0x10, 0, 0, 4, w, [chunk(0x20, v4), chunk(0x22, v1), chunk(0x30, vectors)])

    f0 = frame(0, w, h, [key_strip(vec), key_strip(vec1)])
    f1 = frame(1, w, h, [], count=0)
    f2 = frame(0, w, h, [key_strip(vec1), key_strip(vec), key_strip(vec1), key_strip(vec)], count=4)
    return movie([f0, f1, f2], w, h, keys=[0, 2])


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else '.'
    for name, data in (('palette_32x24.mov', palette_movie()), ('strips_48x24.mov', strips_movie()),
                       ('counts_32x16.mov', counts_movie())):
        with open(f'{out}/{name}', 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
