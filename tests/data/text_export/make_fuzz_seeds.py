#!/usr/bin/env python3
# Seeds of the text transcoders' fuzz targets (fuzz/corpus/text_to_tx3g_transcode/ and
# fuzz/corpus/tx3g_to_text_transcode/): a 16-bit description length, the description, then samples
# each with a 16-bit length. The 3GPP seeds are ffmpeg's description and samples of styled.mp4; the
# text seeds are laid out here from the text sample format.
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.normpath(os.path.join(here, '..', '..', '..'))


def atom(kind, payload):
    return struct.pack('>I', 8 + len(payload)) + kind + payload


def seed(description, samples):
    out = struct.pack('>H', len(description)) + description
    for s in samples:
        out += struct.pack('>H', len(s)) + s
    return out


def boxes(data, start, end):
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack('>I4s', data[pos:pos + 8])
        if size < 8 or pos + size > end:
            return
        yield kind, pos, size
        pos += size


def ffmpeg_timed_text(path):
    data = open(path, 'rb').read()
    # The one track: its 'stsd' entry, and its samples laid one after the other in 'mdat'.
    i = data.index(b'tx3g') - 4
    description = data[i:i + struct.unpack('>I', data[i:i + 4])[0]]
    m = data.index(b'mdat') - 4
    size = struct.unpack('>I', data[m:m + 4])[0]
    body, samples, pos = data[m + 8:m + size], [], 0
    while pos + 2 <= len(body):
        n = struct.unpack('>H', body[pos:pos + 2])[0]
        end = pos + 2 + n
        for kind, at, box in boxes(body, end, len(body)):
            if kind not in (b'styl', b'hlit', b'hclr', b'krok', b'href', b'dlay', b'blnk', b'tbox'):
                break
            end = at + box
        samples.append(body[pos:end])
        pos = end
    return description, samples


def style(start, font, face, size, rgb=(0, 0, 0)):
    return struct.pack('>IHHHBBH3H', start, 0, 0, font, face, 0, size, *rgb)


def text_description(extensions=b'', flags=0):
    d = b'\0' * 6 + struct.pack('>H', 1) + struct.pack('>Ii', flags, 0) + struct.pack('>3H', 0xFFFF, 0xFFFF, 0xFFFF)
    d += struct.pack('>4h', 0, 0, 60, 200) + style(0, 0, 0, 12) + bytes([11]) + b'DejaVu Sans' + extensions
    return struct.pack('>I4s', 8 + len(d), b'text') + d


def main():
    out = os.path.join(root, 'fuzz', 'corpus')
    tx3g = os.path.join(out, 'tx3g_to_text_transcode')
    text = os.path.join(out, 'text_to_tx3g_transcode')
    os.makedirs(tx3g, exist_ok=True)
    os.makedirs(text, exist_ok=True)
    description, samples = ffmpeg_timed_text(os.path.join(here, 'styled.mp4'))
    open(os.path.join(tx3g, 'styled'), 'wb').write(seed(description, samples))
    href = struct.pack('>HHB', 0, 3, 5) + b'a.org' + bytes([2]) + b'Go'
    linked = struct.pack('>H', 4) + b'abcd' + atom(b'href', href) + atom(b'hlit', struct.pack('>HH', 1, 2))
    open(os.path.join(tx3g, 'link'), 'wb').write(seed(description, [linked, struct.pack('>H', 4) + b'\xfe\xff\0h']))
    krok = struct.pack('>I', 2) + struct.pack('>IHH', 100, 0, 2) + struct.pack('>IHH', 200, 2, 2)
    styled = struct.pack('>H', 6) + b'abcdef' + atom(b'styl', struct.pack('>H', 2) + style(0, 3, 1, 12) + style(3, 22, 2, 14))
    styled += atom(b'ftab', struct.pack('>HB', 3, 5) + b'Times')
    styled += atom(b'krok', krok) + atom(b'hclr', struct.pack('>3H', 0xFFFF, 0, 0))
    styled += atom(b'tbox', struct.pack('>4h', 1, 2, 30, 40)) + atom(b'encd', struct.pack('>I', 0))
    dimn = atom(b'dimn', struct.pack('>4h', 200, 100, 400, 50)) + atom(b'tren', struct.pack('>I', 4))
    open(os.path.join(text, 'styled'), 'wb').write(seed(text_description(dimn, 0x8000), [styled, struct.pack('>H', 0)]))
    open(os.path.join(text, 'plain'), 'wb').write(seed(text_description(), [struct.pack('>H', 4) + b'caf\x8e']))
    return 0


if __name__ == '__main__':
    sys.exit(main())
