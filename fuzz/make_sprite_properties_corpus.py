#!/usr/bin/env python3
"""Seeds of sprite_properties_fuzz: media property atoms (every property, defaults, short data) and the
sprite test images (tests/data/sprites/) as image inputs, one raw and one PNG, whole and truncated."""
import os
import struct

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
OUT = os.path.join(ROOT, 'fuzz', 'corpus', 'sprite_properties')
DATA = os.path.join(ROOT, 'tests', 'data', 'sprites')


def atom(type_, id_, data=b'', children=()):
    body = data if not children else b''.join(children)
    return struct.pack('>I4sIHHI', 20 + len(body), type_ if isinstance(type_, bytes) else struct.pack('>I', type_),
                       id_, 0, len(children), 0) + body


def container(children):
    return b'\0' * 12 + atom(b'sean', 1, children=children)


def main():
    os.makedirs(OUT, exist_ok=True)
    every = [atom(101, 1, bytes([0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC])), atom(102, 1, struct.pack('>h', 16)),
             atom(103, 1, struct.pack('>i', 4)), atom(104, 1, b'\1'), atom(105, 1, b'\1'), atom(106, 1, b'\0'),
             atom(107, 1, struct.pack('>i', 30)), atom(108, 1, struct.pack('>h', 1)),
             atom(109, 1, struct.pack('>h', 2)), atom(b'kedt', 1, b'\1')]
    seeds = {
        'props_every': b'\0' + container(every),
        'props_empty': b'\0' + container([]),
        'props_short': b'\0' + container([atom(101, 1, b'\1\2'), atom(103, 1, b'\4'), atom(107, 1, b'')]),
    }
    a = open(os.path.join(DATA, 'a.rgb'), 'rb').read()
    d = open(os.path.join(DATA, 'd.png'), 'rb').read()
    seeds['image_raw'] = b'\1' + b'raw ' + struct.pack('>hhh', 48, 32, 24) + a
    seeds['image_raw_short'] = b'\1' + b'raw ' + struct.pack('>hhh', 48, 32, 24) + a[:1000]
    seeds['image_png_alpha'] = b'\1' + b'png ' + struct.pack('>hhh', 32, 32, 32) + d
    seeds['image_png_cut'] = b'\1' + b'png ' + struct.pack('>hhh', 32, 32, 32) + d[:len(d) // 2]
    desc = struct.pack('>I4s6xh', 86, b'raw ', 1) + b'\0' * 16 + struct.pack('>hh', 48, 32) + b'\0' * 46 + \
        struct.pack('>hh', 24, -1)
    assert len(desc) == 86
    seeds['description_raw'] = b'\2' + struct.pack('>H', len(desc)) + desc + a
    for name, bytes_ in seeds.items():
        with open(os.path.join(OUT, name), 'wb') as f:
            f.write(bytes_)


if __name__ == '__main__':
    main()
