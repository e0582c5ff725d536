#!/usr/bin/env python3
"""Reads the sections of a version 1 Photoshop document and prints what they hold on one line:
channels, height, width, mode, the colour mode data's length (and "grey" when its palette is the grey
ramp from white down), the image resources' length, the profile's size when resource 1039 is there, and
the compression field. Exits 1 when a section does not parse."""
import struct
import sys


def main(path):
    data = open(path, 'rb').read()
    sig, version = data[0:4], struct.unpack('>H', data[4:6])[0]
    if sig != b'8BPS' or version != 1 or data[6:12] != b'\0' * 6:
        sys.exit('not a version 1 document')
    channels, height, width, bits, mode = struct.unpack('>HIIHH', data[12:26])
    if bits != 8:
        sys.exit('bits per channel %d' % bits)
    pos = 26
    colours = struct.unpack('>I', data[pos:pos + 4])[0]
    pos += 4
    words = ['channels %d' % channels, 'height %d' % height, 'width %d' % width, 'mode %d' % mode,
             'colours %d' % colours]
    if colours:
        if colours != 768:
            sys.exit('colour data of %d bytes' % colours)
        r, g, b = data[pos:pos + 256], data[pos + 256:pos + 512], data[pos + 512:pos + 768]
        if r == g == b and list(r) == list(range(255, -1, -1)):
            words.append('grey')
    pos += colours
    length = struct.unpack('>I', data[pos:pos + 4])[0]
    pos += 4
    words.append('resources %d' % length)
    end = pos + length
    while pos < end:
        if data[pos:pos + 4] != b'8BIM':
            sys.exit('resource without 8BIM')
        rid = struct.unpack('>H', data[pos + 4:pos + 6])[0]
        name = data[pos + 6]
        pos += 6 + ((name + 2) & ~1)
        size = struct.unpack('>I', data[pos:pos + 4])[0]
        pos += 4
        if pos + size > end:
            sys.exit('resource %d past the section' % rid)
        if rid == 1005:
            h, hu, wu, v, vu, heu = struct.unpack('>IHHIHH', data[pos:pos + 16])
            if size != 16 or (hu, wu, vu, heu) != (1, 1, 1, 1):
                sys.exit('resolution resource')
        elif rid == 1039:
            words.append('profile %d' % size)
        pos += size
        if pos < end and size % 2:
            pos += 1
    if pos != end:
        sys.exit('resources end at %d, not %d' % (pos, end))
    layers = struct.unpack('>I', data[pos:pos + 4])[0]
    if layers != 0:
        sys.exit('layer section of %d bytes' % layers)
    pos += 4
    words.append('compression %d' % struct.unpack('>H', data[pos:pos + 2])[0])
    print(' '.join(words))


if __name__ == '__main__':
    main(sys.argv[1])
