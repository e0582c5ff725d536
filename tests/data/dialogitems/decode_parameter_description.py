#!/usr/bin/env python3
"""Decodes a flattened atom container holding an effect's parameter description, straight from its
bytes, and prints one line per parameter item in the form the dialog item readers' test prints.

Usage: decode_parameter_description.py CONTAINER_FILE...  (each file's lines after a line "== FILE")

Container: a 12-byte header, then the root atom; an atom is a 20-byte header (u32 size, type, i32 ID,
u16 0, u16 child count, u32 0) followed by its data (no children) or its children. Every number is
big-endian. Records shorter than their layout are padded with zeros; texts are cut to the bytes there.
"""
import struct
import sys


def atoms(buf, start, end):
    """The atoms one after another in buf[start:end]: (type, id, data_start, data_end, children)."""
    out = []
    pos = start
    while pos + 20 <= end:
        size, typ, aid, _, count, _ = struct.unpack('>IIiHHI', buf[pos:pos + 20])
        if size < 20 or pos + size > end:
            break
        out.append((typ, aid, pos + 20, pos + size, count))
        pos += size
    return out


def children(buf, atom):
    return atoms(buf, atom[2], atom[3]) if atom[4] else []


def padded(b, n):
    return b[:n] + bytes(max(0, n - len(b)))


def text(b, field=256):
    if not b:
        return b''
    room = max(min(len(b), field) - 1, 0)
    n = min(b[0], room)
    return b[1:1 + n]


def data(buf, atom):
    return b'' if atom[4] else buf[atom[2]:atom[3]]


def word(b, off=0, signed=False):
    return struct.unpack('>i' if signed else '>I', padded(b[off:off + 4], 4))[0]


def enumeration(b):
    if len(b) < 4:
        return []
    count = word(b, 0, True)
    pos, out = 4, []
    while len(out) < count and len(b) - pos >= 5:
        value = word(b, pos, True)
        ln = b[pos + 4]
        if ln > len(b) - pos - 5:
            break
        out.append((value, b[pos + 5:pos + 5 + ln]))
        pos += 5 + ln
    return out


def decode(path):
    buf = open(path, 'rb').read()
    root = atoms(buf, 12, len(buf))[0]
    top = children(buf, root)
    enums = {a[1]: a for a in top if a[0] == 0x656E756D}
    lines = []

    def find(level, typ, aid):
        for a in level:
            if a[0] == typ and a[1] == aid:
                return a
        return None

    def walk(level, depth):
        types = [a for a in level if a[0] == 0x74797065]  # 'type' in order
        for t in types:
            aid = t[1]
            tb = data(buf, t)
            name = text(tb[12:]) if len(tb) > 12 else b''
            line = 'item %d %d type %08x %d %08x %s' % (depth, aid, word(tb, 0), word(tb, 4, True), word(tb, 8),
                                                       name.hex())
            d = find(level, 0x64617461, aid)
            group = d is not None and d[4] > 0
            dtype = 0
            if d is not None and not group:
                dtype = word(data(buf, d))
            line += ' data %s' % ('group' if group else '%08x' % dtype if d is not None else '-')
            di = find(level, 0x6469746C, aid)
            if di is not None:
                b = padded(data(buf, di), 24)
                line += ' ditl %08x %08x %d %d %08x %08x' % (word(b, 0), word(b, 4), word(b, 8, True),
                                                          word(b, 12, True), word(b, 16), word(b, 20))
            r = find(level, 0x72616E67, aid)
            if r is not None:
                b = data(buf, r)
                if dtype in (2, 3):
                    line += ' rang %d %d %d %d' % tuple(word(b, i * 4, True) for i in range(4))
                elif dtype == 11:
                    p = padded(b, 28)
                    line += ' rang %s %s %s %d' % (p[0:8].hex(), p[8:16].hex(), p[16:24].hex(), word(p, 24, True))
                elif dtype == 8:
                    line += ' rang ' + ' '.join('%d' % v for v in struct.unpack('>6H', padded(b, 12)))
                elif dtype == 0x656E756D:
                    eid = word(b, 0, True)
                    line += ' rang %d enum' % eid
                    e = enums.get(eid)
                    for value, nm in (enumeration(data(buf, e)) if e is not None else []):
                        line += ' %d:%s' % (value, nm.hex())
                elif dtype == 0x626F6F6C:
                    line += ' rang %08x' % word(b)
                elif dtype == 0x74657874:
                    line += ' rang %d %d' % (word(b, 0, True), word(b, 4, True))
                elif dtype == 0x696D6167:
                    line += ' rang %08x %08x %d' % (word(b, 0), word(b, 4), word(b, 8, True))
            u = find(level, 0x75736520, aid)
            if u is not None:
                line += ' use %08x' % word(data(buf, u))
            lines.append(line)
            if group and depth + 1 < 32:
                walk(children(buf, d), depth + 1)

    walk(top, 0)
    return lines


for path in sys.argv[1:]:
    sys.stdout.write('== %s\n' % path + ''.join(line + '\n' for line in decode(path)))
