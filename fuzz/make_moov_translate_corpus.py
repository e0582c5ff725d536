#!/usr/bin/env python3
"""Seeds of moov_translate_fuzz: the top-level 'moov' atom of every MPEG-4 test file and movie
file under tests/data/mpeg4/ (the translators' fixtures and the MPEG-4 structures')."""
import glob
import os
import struct

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
OUT = os.path.join(ROOT, 'fuzz', 'corpus', 'moov_translate')


def moov(data):
    pos = 0
    while pos + 8 <= len(data):
        size, kind = struct.unpack('>I4s', data[pos:pos + 8])
        if size < 8:
            return None
        if kind == b'moov':
            return data[pos:pos + size]
        pos += size
    return None


def main():
    os.makedirs(OUT, exist_ok=True)
    for path in sorted(glob.glob(os.path.join(ROOT, 'tests/data/mpeg4/**/*'), recursive=True)):
        if not path.endswith(('.mov', '.mp4', '.m4a', '.3gp')):
            continue
        atom = moov(open(path, 'rb').read())
        if atom:
            name = os.path.relpath(path, os.path.join(ROOT, 'tests/data/mpeg4')).replace('/', '_')
            open(os.path.join(OUT, name + '.moov'), 'wb').write(atom)


main()
