#!/usr/bin/env python3
"""Cuts the seeds of user_data_metadata_fuzz out of tests/data/metadata/: the payload of each
'moov'/'udta' child of tags.m4a and tags.mov (the 'meta' item and the classic text items)."""
import os
import struct

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
OUT = os.path.join(ROOT, 'fuzz', 'corpus', 'user_data_metadata')


def children(b, start, end):
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack('>I4s', b[pos:pos + 8])
        if size < 8 or pos + size > end:
            return
        yield kind, pos + 8, pos + size
        pos += size


def main():
    os.makedirs(OUT, exist_ok=True)
    for name in ('tags.m4a', 'tags.mov'):
        b = open(os.path.join(ROOT, 'tests', 'data', 'metadata', name), 'rb').read()
        for kind, start, end in children(b, 0, len(b)):
            if kind != b'moov':
                continue
            for k, s, e in children(b, start, end):
                if k != b'udta':
                    continue
                for n, (ik, i_s, i_e) in enumerate(children(b, s, e)):
                    tag = ik.decode('latin-1').replace('\xa9', 'c').strip()
                    with open(os.path.join(OUT, '%s-%d-%s' % (name.replace('.', '_'), n, tag)), 'wb') as f:
                        f.write(b[i_s:i_e])


if __name__ == '__main__':
    main()
