#!/usr/bin/env python3
"""Copies an H.264 movie whose movie atom follows its media data, adding a sample-dependency table
('sdtp') to its video track: one byte per sample, read from the sample's own NAL units (4-byte
length prefixes): an IDR picture depends on no other sample (0x20), any other on some (0x10); a
picture whose slices have nal_ref_idc 0 is one no other sample depends on (0x08), any other one
others may depend on (0x04). ffmpeg writes no such table.

Usage: add_sdtp.py IN OUT
"""
import os
import struct
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from strip_extensions import atom, atoms  # noqa: E402

CONTAINERS = {b'moov', b'trak', b'mdia', b'minf', b'stbl'}


def full_atom_entries(whole, fmt):
    count = struct.unpack('>I', whole[12:16])[0]
    step = struct.calcsize(fmt)
    return [struct.unpack(fmt, whole[16 + i * step:16 + (i + 1) * step]) for i in range(count)]


def sample_ranges(stbl):
    """(offset, size) of every sample from 'stsz', 'stsc' and 'stco'."""
    tables = {kind: whole for kind, whole in atoms(stbl, 8, len(stbl))}
    fixed, count = struct.unpack('>II', tables[b'stsz'][12:20])
    sizes = [fixed] * count if fixed else [struct.unpack('>I', tables[b'stsz'][20 + 4 * i:24 + 4 * i])[0]
                                           for i in range(count)]
    offsets = [o for (o,) in full_atom_entries(tables[b'stco'], '>I')]
    runs = full_atom_entries(tables[b'stsc'], '>III')
    out, sample = [], 0
    for chunk, offset in enumerate(offsets, start=1):
        per_chunk = [r for r in runs if r[0] <= chunk][-1][1]
        for _ in range(per_chunk):
            if sample == count:
                break
            out.append((offset, sizes[sample]))
            offset += sizes[sample]
            sample += 1
    if sample != count:
        raise SystemExit('the chunks do not hold every sample')
    return out


def dependency_byte(sample):
    idr, referenced, at = False, False, 0
    while at + 4 <= len(sample):
        length = struct.unpack('>I', sample[at:at + 4])[0]
        header = sample[at + 4]
        kind, ref_idc = header & 0x1F, (header >> 5) & 3
        if kind in (1, 5):
            idr = idr or kind == 5
            referenced = referenced or ref_idc != 0
        at += 4 + length
    return (0x20 if idr else 0x10) | (0x04 if referenced else 0x08)


def rebuild(data, kind, whole, in_video):
    if kind == b'hdlr':  # the media's handler, not the data handler of 'minf'
        return whole, in_video or whole[16:20] == b'vide'
    if kind not in CONTAINERS:
        return whole, in_video
    body, video = b'', in_video
    for child_kind, child in atoms(whole, 8, len(whole)):
        new, video = rebuild(data, child_kind, child, video)
        body += new
    if kind == b'stbl' and video:
        flags = bytes(dependency_byte(data[o:o + n]) for o, n in sample_ranges(whole))
        body += atom(b'sdtp', b'\0\0\0\0' + flags)
    return atom(kind, body), video if kind != b'trak' else False


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    data = open(sys.argv[1], 'rb').read()
    out, seen_moov = b'', False
    for kind, whole in atoms(data, 0, len(data)):
        if kind == b'moov':
            whole, _ = rebuild(data, kind, whole, False)
            seen_moov = True
        elif kind == b'mdat' and seen_moov:
            raise SystemExit('the movie atom must follow the media data')
        out += whole
    open(sys.argv[2], 'wb').write(out)


main()
