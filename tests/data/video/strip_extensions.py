#!/usr/bin/env python3
"""Copies a movie file whose movie atom follows its media data, leaving out the 'fiel', 'pasp',
'clap' and 'colr' extensions of every video sample description. With --progressive it also
clears the interlace bit of every DV video source control pack (pack 0x61) in the media data.

Usage: strip_extensions.py IN OUT [--progressive]
"""
import struct
import sys

CONTAINERS = {b'moov', b'trak', b'mdia', b'minf', b'stbl'}
DROPPED = {b'fiel', b'pasp', b'clap', b'colr'}
VIDEO_ENTRY_FIXED = 86  # an image description's fixed part, header included


def atoms(data, start, end):
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack('>I4s', data[at:at + 8])
        if size < 8 or at + size > end:
            raise SystemExit(f'bad atom at {at}')
        yield kind, data[at:at + size]
        at += size


def atom(kind, body):
    return struct.pack('>I4s', 8 + len(body), kind) + body


def video_entry(entry):
    body = entry[8:VIDEO_ENTRY_FIXED]
    for kind, child in atoms(entry, VIDEO_ENTRY_FIXED, len(entry)):
        if kind not in DROPPED:
            body += child
    return atom(entry[4:8], body)


def rebuild(kind, whole, in_video):
    if kind == b'hdlr':
        return whole, whole[16:20] == b'vide'
    if kind == b'stsd' and in_video:
        body = whole[8:16]
        for _, entry in atoms(whole, 16, len(whole)):
            body += video_entry(entry)
        return atom(kind, body), in_video
    if kind not in CONTAINERS:
        return whole, in_video
    parts, video = [], False
    children = list(atoms(whole, 8, len(whole)))
    # The handler atom says whether the track is video; it comes before the sample table.
    for child_kind, child in children:
        if child_kind == b'mdia':
            video = any(k == b'hdlr' and c[16:20] == b'vide' for k, c in atoms(child, 8, len(child)))
    for child_kind, child in children:
        out, _ = rebuild(child_kind, child, in_video or video)
        parts.append(out)
    return atom(kind, b''.join(parts)), in_video


def progressive(mdat):
    body = bytearray(mdat)
    for block in range(8, len(body) - 79, 80):
        if body[block] >> 5 != 2:  # only VAUX blocks
            continue
        for pack in range(block + 3, block + 78, 5):
            if body[pack] == 0x61:
                body[pack + 3] &= ~0x10
    return bytes(body)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    make_progressive = '--progressive' in sys.argv[3:]
    data = open(src, 'rb').read()
    out, seen_mdat = b'', False
    for kind, whole in atoms(data, 0, len(data)):
        if kind == b'mdat':
            seen_mdat = True
            out += progressive(whole) if make_progressive else whole
        elif kind == b'moov':
            if not seen_mdat:
                raise SystemExit('the movie atom must follow the media data')
            out += rebuild(kind, whole, False)[0]
        else:
            out += whole
    open(dst, 'wb').write(out)


if __name__ == '__main__':
    main()
