#!/usr/bin/python3
# Makes image_info.fpx, a FlashPix view whose image object holds an image-info set with every property of
# the nine image-info groups, and image_info_report.tsv, what olefile reads of it.
#
# The values are chosen: range-checked numbers above their limits, at their limits and negative; arrays of
# numbers and of wide strings (one with an empty element); the three sizes; the spatial frequency response,
# CFA pattern and OECF blocks; one property of each group left out. 'Data Object Store 000002' holds a
# second image object whose image-info set stores numbers where strings, arrays and blocks belong (and a
# string where numbers belong): its values must read as absent.
#
# olefile (python3-olefile) is the outside truth of what it decodes: the 32-bit numbers (it reads VT_I4 as
# unsigned: the report holds the 32-bit pattern), bytes and 16-bit numbers, wide strings (hex of their
# UTF-16LE units) and FILETIMEs (as its datetime's isoformat, to the microsecond). It returns nothing for floats,
# doubles and vectors; for those the report holds the values this script stored, marked "script".
#
# Run with Debian's own python3: /usr/bin/python3 make_image_info.py
import os
import struct
import tempfile

import olefile

from make_fixtures import HERE, property_set
from make_views import FMTID, STORE, image_object, view, wide, write


def f32(v):
    return '%.9g' % struct.unpack('<f', struct.pack('<f', v))[0]


def hexw(text):
    return text.encode('utf-16-le').hex()


def wides(texts):
    return (0x101F, [wide(t) for t in texts])


def variants(*items):
    return (0x100C, list(items))


FT1, FT2, FT3, FT4 = 0x01D9ABCD12345677, 0x01C0000000989681, 0x01DA000000000001, 0x0000000100000000
SFR = ((19, 2), (19, 3), ['f', 'h', 'v'], [0.5, 1.0, 1.5, 0.25, 0.75, 0.125])
OECF = ((2, 2), (2, 2), ['log', 'out'], [-1.5, 0.0, 2.5, 1.0])
CFA = ((18, 2), (18, 2), [0, 1, 1, 2])

# (id, VT, stored value, the report's text of what was stored for the types olefile does not decode)
PROPS = [
    # File source: a source of 9 (above 5), a negative scene type; the name or release left out.
    (0x21000000, 19, 9), (0x21000001, 3, -2), (0x21000002, 0x1003, [1, -2, 70000]),
    (0x21000004, 31, wide('ID-42')), (0x21000005, 4, 0.75),
    # Intellectual property: the notes left out; the copyright empty.
    (0x22000000, 31, wide('')), (0x22000001, 31, wide('Broker A')), (0x22000002, 31, wide('Broker D')),
    (0x22000003, 31, wide('Ann Author \u00e9')),
    # Content description: the caption text left out; the events with an empty name.
    (0x23000000, 3, 3), (0x23000002, 31, wide('Group caption')), (0x23000004, *wides(['Ann', 'Bob \u00e9'])),
    (0x23000007, *wides(['tree'])), (0x2300000A, 64, FT1), (0x2300000B, *wides(['Fair', '', 'Show'])),
    (0x2300000C, *wides(['Paris'])), (0x2300000F, 31, wide('Notes')),
    # Camera information: the model left out.
    (0x24000000, 31, wide('Maker Co')), (0x24000002, 31, wide('SN 123')),
    # Per-picture settings: programme 9 (above 8), metering -1, illuminant 10 (the limit), flash 3 (above 2),
    # flash return 2 (the limit), back light 4 (above 3); the maximum aperture left out.
    (0x25000000, 64, FT2), (0x25000001, 4, 0.004), (0x25000002, 4, 2.8), (0x25000003, 3, 9),
    (0x25000004, 0x1004, [1.5, -0.5]), (0x25000005, 4, -1.0), (0x25000006, 0x1004, [3.0]),
    (0x25000007, 3, -1), (0x25000008, 3, 10), (0x25000009, 4, 50.0), (0x2500000B, 3, 3),
    (0x2500000C, 4, 12.5), (0x2500000D, 3, 2), (0x2500000E, 3, 4), (0x2500000F, 0x1004, [10.0, 20.0]),
    (0x25000010, 4, 100.0), (0x25000011, 0x1003, [7, 8, 9]), (0x25000012, 31, wide('Per picture notes')),
    # Digital camera: sensing 9 (above 8), a unit with no check; the spectral sensitivity left out.
    (0x26000000, 3, 9), (0x26000001, 4, 300.5), (0x26000002, 4, 200.25), (0x26000003, 3, 1000000),
    (0x26000004, *variants(SFR[0], SFR[1], wides(SFR[2]), (0x1004, SFR[3]))),
    (0x26000005, *variants(CFA[0], CFA[1], (0x1011, CFA[2]))),
    (0x26000007, 0x1002, [100, 200, 400]),
    (0x26000008, *variants(OECF[0], OECF[1], wides(OECF[2]), (0x1004, OECF[3]))),
    # Film: category 8 (above 7), a frame number of 300 (kept in 8 bits); the brand left out.
    (0x27000001, 3, 8), (0x27000002, *variants((4, 35.0), (4, 24.0), (19, 4))), (0x27000003, 17, 12),
    (0x27000004, 2, 300),
    # Scan device: the operator left out.
    (0x28000000, 31, wide('Scanner Co')), (0x28000001, 31, wide('Scan 1')), (0x28000002, 31, wide('S-9')),
    (0x28000003, 31, wide('ScanSoft')), (0x28000004, 5, 44927.5), (0x28000005, 31, wide('Bureau')),
    (0x28000008, 64, FT3), (0x28000009, 64, FT4), (0x2800000A, 4, 0.0125),
    # Original document: medium 4 (above 3), type 4 (the limit); the document size left out.
    (0x29000000, *variants((4, 8.5), (4, 11.0), (19, 0x00010002))), (0x29000002, 3, 4), (0x29000003, 3, 4),
]

# The second image object: a wrong type for each kind of value that points at memory.
WRONG = [
    (0x21000002, 31, wide('not numbers')), (0x21000004, 3, 5), (0x23000004, 3, 7), (0x25000004, 3, 1),
    (0x26000004, 0x1003, [1, 2, 3, 4]), (0x26000005, 3, 2), (0x26000007, 31, wide('iso')),
    (0x26000008, 0x101F, [wide('a'), wide('b'), wide('c'), wide('d')]), (0x27000002, 0x1004, [1.0, 2.0, 3.0]),
    (0x28000004, 31, wide('date')), (0x2800000A, 0x1004, [1.0]), (0x2300000A, 3, 1),
]


def script_text(vt, v):
    """The report's text of a stored value olefile does not decode."""
    if vt == 4:
        return f32(v)
    if vt == 5:
        return '%.17g' % v
    if vt == 0x1003:
        return ' '.join(str(x & 0xFFFFFFFF) for x in v)
    if vt == 0x1002:
        return ' '.join(str(x & 0xFFFF) for x in v)
    if vt == 0x1004:
        return ' '.join(f32(x) for x in v)
    if vt == 0x101F:
        return ','.join(x[:-2].hex() for x in v)
    if vt == 0x100C:
        kinds = [e[0] for e in v]
        if kinds == [4, 4, 19]:  # a size: width, height, unit (16 bits)
            return '%s %s %d' % (f32(v[0][1]), f32(v[1][1]), v[2][1] & 0xFFFF)
        if len(v) == 4:  # spatial frequency response or OECF
            return '%d %d;%s;%s' % (v[0][1], v[1][1], script_text(0x101F, v[2][1]), script_text(0x1004, v[3][1]))
        return '%d %d;%s' % (v[0][1], v[1][1], bytes(v[2][1]).hex())  # CFA pattern
    raise ValueError(vt)


def report(path):
    ole = olefile.OleFileIO(path)
    props = ole.getproperties([STORE % 1, '\x05Image Info'], convert_time=True)
    lines = []
    for pid, vt, v in PROPS:
        got = props.get(pid)
        if got is None:
            lines.append('value\t%08X\tscript\t%s' % (pid, script_text(vt, v)))
        elif vt == 64:
            lines.append('value\t%08X\tolefile\t%s' % (pid, got.isoformat()))
        elif vt == 31:
            lines.append('value\t%08X\tolefile\t%s' % (pid, hexw(got.rstrip('\0'))))
        else:
            lines.append('value\t%08X\tolefile\t%d' % (pid, got & 0xFFFFFFFF))
    listed = {p[0] for p in PROPS}
    for pid in sorted(set(range(0x21000000, 0x21000006)) | set(range(0x22000000, 0x22000005)) |
                      {0x23000000, 0x23000002, 0x23000003, 0x23000004, 0x23000007, 0x2300000A, 0x2300000B,
                       0x2300000C, 0x2300000F} | set(range(0x24000000, 0x24000003)) |
                      set(range(0x25000000, 0x25000013)) | set(range(0x26000000, 0x26000009)) |
                      set(range(0x27000000, 0x27000005)) | set(range(0x28000000, 0x28000007)) |
                      {0x28000008, 0x28000009, 0x2800000A} | set(range(0x29000000, 0x29000004))):
        if pid not in listed:
            assert props.get(pid) is None
            lines.append('value\t%08X\tmissing\t-' % pid)
    open(os.path.join(HERE, 'image_info_report.tsv'), 'w').write('\n'.join(lines) + '\n')


def main():
    with tempfile.TemporaryDirectory() as tmp:
        store, _ = image_object(tmp, 100, 80, 2, single=0x00306090)
        wrong, _ = image_object(tmp, 100, 80, 2, single=0x00306090)
    store['\x05Image Info'] = property_set(FMTID, PROPS)
    wrong['\x05Image Info'] = property_set(FMTID, WRONG)
    path = os.path.join(HERE, 'image_info.fpx')
    write('image_info.fpx', dict(view(), **{STORE % 1: store, STORE % 2: wrong}))
    report(path)


if __name__ == '__main__':
    main()
