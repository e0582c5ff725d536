#!/usr/bin/python3
# Makes the compound-file fixtures of the FlashPix reader's tests and olefile's report of them.
#
# Folder trees are written here, `gsf createole` (libgsf-bin) turns each into a compound file, and this script
# patches what the writer does not choose: the root's class identifier (byte 80 of directory entry 0), a
# storage's times, the early signature, a name whose first code unit is stored 00 05, sibling links that form
# a cycle, chains that run past the FAT or back on themselves. The large file (a stream of about 15 MB, so
# that the FAT has more than 236 sectors and two DIFAT sectors locate them) is kept gzipped.
#
# olefile (python3-olefile) is the outside truth: olefile_report.tsv holds, per fixture it reads, one line per storage
# and stream (path, type, size, class identifier, creation and modification times, the MD5 of olefile's read of
# its bytes), the root's class identifier, and the byte offsets of the file's structures (for the tests'
# truncations).
#
# Run with Debian's own python3, where python3-olefile installs: /usr/bin/python3 make_fixtures.py
import gzip
import hashlib
import os
import shutil
import struct
import subprocess
import tempfile

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXED_TIME = 1798761600  # 2027-01-01 00:00:00 UTC, every file's modification time
# The FlashPix image view's class identifier, 56616700-C154-11CE-8553-00AA00A1F95B, as stored.
VIEW_CLSID = struct.pack('<IHH', 0x56616700, 0xC154, 0x11CE) + bytes.fromhex('855300AA00A1F95B')


def pattern(size, seed):
    """Bytes that differ at every position of a stream and between streams."""
    return bytes(((i * 31 + (i >> 8) * 7 + seed * 101) & 0xFF) for i in range(size))


def stamped(size):
    """A large stream whose every 512-byte piece starts with its own number."""
    b = bytearray(size)
    for s in range(0, size, 512):
        b[s:s + 4] = struct.pack('<I', s // 512)
    return bytes(b)


def write_tree(root, tree):
    for name, value in tree.items():
        path = os.path.join(root, name)
        if isinstance(value, dict):
            os.mkdir(path)
            write_tree(path, value)
        else:
            with open(path, 'wb') as f:
                f.write(value)
    for dirpath, dirs, files in os.walk(root):
        for n in dirs + files:
            os.utime(os.path.join(dirpath, n), (FIXED_TIME, FIXED_TIME))


def createole(out, tree):
    with tempfile.TemporaryDirectory() as tmp:
        write_tree(tmp, tree)
        members = sorted(os.listdir(tmp))
        subprocess.run(['gsf', 'createole', out] + members, cwd=tmp, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def dir_entry_offsets(data):
    """File offsets of every directory entry, by number, following the directory chain through the FAT."""
    ole = olefile.OleFileIO(data)
    size = ole.sectorsize
    chain = []
    s = ole.first_dir_sector
    while s not in (olefile.ENDOFCHAIN, olefile.FREESECT) and len(chain) < 10000:
        chain.append(s)
        s = ole.fat[s]
    offsets = []
    for s in chain:
        base = 512 + s * size
        offsets += [base + i * 128 for i in range(size // 128)]
    return ole, offsets


def entry_by_name(ole, offsets, name):
    for sid, d in enumerate(ole.direntries):
        if d is not None and d.name == name:
            return sid, offsets[sid]
    raise KeyError(name)


def patch_root_and_times(path):
    data = bytearray(open(path, 'rb').read())
    ole, offsets = dir_entry_offsets(bytes(data))
    data[offsets[0] + 80:offsets[0] + 96] = VIEW_CLSID
    # A storage with both times (microseconds that olefile shows).
    _, off = entry_by_name(ole, offsets, 'Data Object Store 000001')
    data[off + 80:off + 96] = bytes(range(0x10, 0x20))
    data[off + 100:off + 108] = struct.pack('<Q', 133800000001234560)
    data[off + 108:off + 116] = struct.pack('<Q', 133800000009876540)
    open(path, 'wb').write(data)


def show(name):
    """A name as the tool shows it: control characters and the backslash escaped."""
    out = ''
    for c in name:
        if c == '\\':
            out += '\\\\'
        elif ord(c) < 0x20 or ord(c) == 0x7F:
            out += '\\x%02X' % ord(c)
        else:
            out += c
    return out


def olefile_listing(fixture, path):
    """Report lines: the root's class identifier, each entry olefile lists, the header's structures."""
    ole = olefile.OleFileIO(path)
    lines = ['root\t%s\t%s' % (fixture, ole.root.clsid or '-')]
    for e in sorted(ole.listdir(streams=True, storages=True)):
        kind = ole.get_type(e)
        c, m = ole.getctime(e), ole.getmtime(e)
        size, md5 = '-', '-'
        if kind == olefile.STGTY_STREAM:
            size = str(ole.get_size(e))
            md5 = hashlib.md5(ole.openstream(e).read()).hexdigest()
        lines.append('\t'.join(['entry', fixture, '/'.join(show(n) for n in e), str(kind), size,
                                 ole.getclsid(e) or '-', c.isoformat() if c else '-',
                                 m.isoformat() if m else '-', md5]))
    structures = [('sector_size', ole.sectorsize),
                  ('first_dir_sector_offset', 512 + ole.first_dir_sector * ole.sectorsize),
                  ('num_fat_sectors', ole.num_fat_sectors), ('num_difat_sectors', ole.num_difat_sectors),
                  ('mini_stream_cutoff', ole.mini_stream_cutoff_size)]
    if ole.num_mini_fat_sectors:
        structures.append(('first_minifat_sector_offset', 512 + ole.first_mini_fat_sector * ole.sectorsize))
    with open(path, 'rb') as f:
        first_fat = struct.unpack_from('<I', f.read(512), 76)[0]
    structures.append(('first_fat_sector_offset', 512 + first_fat * ole.sectorsize))
    lines += ['structure\t%s\t%s\t%d' % (fixture, k, v) for k, v in structures]
    return lines


# ---- Property sets ----
# Each property: (id, VT code, value, how it is stored, the reader's text of it (the tool's form), whether
# olefile's own reading stands for it). The value's stored form is written here; what olefile reads back of
# the types it knows is checked against the text below when the report is written.
def pad4(b):
    return b + b'\0' * ((4 - len(b) % 4) % 4)


def wide_units(text):
    return text.encode('utf-16-le')


def q(text):
    out = '"'
    for c in text:
        if c in '"\\':
            out += '\\' + c
        elif 0x20 <= ord(c) < 0x7F:
            out += c
        else:
            out += '\\u%04x' % ord(c) if ord(c) > 0xFF else '\\x%02X' % ord(c)
    return out + '"'


def qw(text):
    out = '"'
    for c in text:
        if c in '"\\':
            out += '\\' + c
        elif 0x20 <= ord(c) < 0x7F:
            out += c
        else:
            out += '\\u%04x' % ord(c)
    return out + '"'


def f32(v):
    return '%.9g' % struct.unpack('<f', struct.pack('<f', v))[0]


def blob_text(b):
    return '%d bytes %s' % (len(b), b[:16].hex())


def clsid_text(b):
    d1, d2, d3 = struct.unpack_from('<IHH', b)
    return '"%08X-%04X-%04X-%s-%s"' % (d1, d2, d3, b[8:10].hex().upper(), b[10:16].hex().upper())


def value_bytes(vt, v):
    """The stored value of a VT code (without the type word)."""
    base = vt & 0xFFF
    if vt & 0x1000:
        out = struct.pack('<I', len(v))
        for e in v:
            if base == 2:
                out += struct.pack('<h', e)
            elif base == 3:
                out += struct.pack('<i', e)
            elif base == 4:
                out += struct.pack('<f', e)
            elif base == 5:
                out += struct.pack('<d', e)
            elif base == 17:
                out += struct.pack('<B', e)
            elif base == 30:
                out += pad4(struct.pack('<I', len(e)) + e)
            elif base == 31:
                out += pad4(struct.pack('<I', len(e) // 2) + e)
            elif base == 72:
                out += e
            elif base == 12:
                evt, ev = e
                out += struct.pack('<I', evt) + value_bytes(evt, ev)
        return out
    if vt == 2:
        return struct.pack('<hxx', v)
    if vt in (11, 18):
        return struct.pack('<Hxx', v)
    if vt == 17:
        return struct.pack('<Bxxx', v)
    if vt in (3, 10):
        return struct.pack('<i', v)
    if vt == 19:
        return struct.pack('<I', v)
    if vt == 4:
        return struct.pack('<f', v)
    if vt in (5, 7):
        return struct.pack('<d', v)
    if vt in (6, 20, 21, 64):
        return struct.pack('<Q', v)
    if vt in (30, 66):
        return pad4(struct.pack('<I', len(v)) + v)
    if vt == 31:
        return pad4(struct.pack('<I', len(v) // 2) + v)
    if vt == 65:
        return pad4(struct.pack('<I', len(v)) + v)
    if vt == 71:
        return pad4(struct.pack('<I', len(v)) + v)
    if vt == 72:
        return v
    if vt == 12:
        return v  # a single variant: raw bytes the reader does not read
    raise ValueError(vt)


def property_set(fmtid, props):
    """A property-set stream of one section holding the properties."""
    values = []
    table = b''
    at = 8 + 8 * len(props)
    for pid, vt, v in props:
        data = struct.pack('<I', vt) + value_bytes(vt, v)
        table += struct.pack('<II', pid, at)
        values.append(data)
        at += len(data)
    section = struct.pack('<II', at, len(props)) + table + b''.join(values)
    header = struct.pack('<HHI', 0xFFFE, 0, 0x00020005) + b'\0' * 16 + struct.pack('<I', 1)
    return header + fmtid + struct.pack('<I', 48) + section


FMTID = bytes.fromhex('E0859FF2F94F6810AB9108002B27B3D9')
GUID_A = bytes.fromhex('0067615654C1CE118553 00AA00A1F95B'.replace(' ', ''))
LONG = bytes(((i * 7 + 3) % 94 + 33) for i in range(1999)) + b'\0'


def properties():
    """(id, VT, stored value, the reader's text, olefile stands for it)."""
    return [
        (2, 2, -1234, '-1234', True),
        (3, 3, -5, '-5', True),
        (4, 19, 4000000000, '4000000000', True),
        (5, 18, 65000, '65000', True),
        (6, 17, 200, '200', False),
        (7, 11, 0xFFFF, '1', True),
        (8, 4, 2.5, f32(2.5), False),
        (9, 5, -0.1, '%.9g' % -0.1, False),
        (10, 20, 0x0123456789ABCDEF, str(0x0123456789ABCDEF), False),
        (11, 64, 133800000001234560, '133800000001234560', True),
        (12, 30, b'', '""', True),
        (13, 30, b'ab\0', '"ab"', True),
        (14, 30, b'abcd\0', '"abcd"', True),        # 5 bytes and 3 of padding
        (15, 30, b'abcdefg\0', '"abcdefg"', True),  # 8 bytes, none
        (16, 30, LONG, q(LONG[:1024].decode('ascii')), False),  # read as its first 1024 bytes
        (17, 31, wide_units('xyz'), qw('xyz'), True),       # 3 units and 2 bytes of padding
        (18, 31, wide_units('wide\u00e9'), qw('wide\u00e9'), True),
        (19, 65, bytes(range(40)), blob_text(bytes(range(40))), True),
        (20, 71, struct.pack('<i', -1) + bytes(range(10, 30)), blob_text(struct.pack('<i', -1) + bytes(range(10, 30))), False),
        (21, 72, GUID_A, clsid_text(GUID_A), True),
        (22, 0x1002, [1, -2, 3], '[1, -2, 3]', False),      # 4 + 6 bytes, no padding after
        (23, 0x1003, [7, 8], '[7, 8]', False),
        (24, 0x1004, [0.5, 1.25], '[%s, %s]' % (f32(0.5), f32(1.25)), False),
        (25, 0x1005, [3.0], '[3]', False),
        (26, 0x1011, [1, 2, 255], '[1, 2, 255]', False),
        (27, 0x101E, [b'one\0', b'\0'], '["one", ""]', False),
        (28, 0x101F, [wide_units('ab\0'), wide_units('abc\0')], '["ab", "abc"]', False),
        (29, 0x1048, [GUID_A], '[%s]' % clsid_text(GUID_A), False),
        (30, 0x100C, [(4, 2.5), (4, 4.0), (19, 1)], '[(4) 2.5, (4) 4, (19) 1]', False),
        (31, 12, b'\x03\0\0\0\x07\0\0\0', 'null', False),  # a single variant: size 0, no value
        (32, 6, 0x0000000100000002, str(0x0000000100000002), False),  # VT_CY: two halves
        (33, 7, 45000.25, '45000.25', False),                          # VT_DATE: a double
        (34, 10, 0x10, '16', True),                                    # VT_ERROR
        (35, 21, 0xFEDCBA9876543210, str(0xFEDCBA9876543210), False),  # VT_UI8
        (36, 66, b'Stream\0', '"Stream"', False),                      # a stream name, read as a string
        (40, 3, 111, '111', False),  # an ID twice: the set answers the first (olefile, the last)
        (40, 3, 222, None, False),
    ]


def write_properties(report):
    props = properties()
    stream = property_set(FMTID, [(pid, vt, v) for pid, vt, v, _, _ in props])
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(HERE, 'props.cf')
        createole(out, {'\x05Values': stream, 'Store': {'\x05Again': stream}})
    ole = olefile.OleFileIO(out)
    got = ole.getproperties('\x05Values', convert_time=False)
    for pid, vt, v, text, olefile_stands in props:
        if text is None:
            continue
        if olefile_stands:
            # olefile's own reading of the stored value, in the reader's text.
            o = got[pid]
            if vt == 3 and o >= 1 << 31:
                o -= 1 << 32
            if vt == 11:
                o = 1 if o else 0
            if vt == 30:
                seen = q(o.decode('latin-1'))
            elif vt == 31:
                seen = qw(o)
            elif vt == 65:
                seen = blob_text(o)
            elif vt == 72:
                seen = '"%s"' % o
            elif vt == 64:
                # olefile gives a time it does not convert in whole seconds.
                assert o == v // 10000000, (pid, o, v)
                seen = text
            else:
                seen = str(o)
            assert seen == text, (pid, seen, text)
        size = {2: 2, 3: 4, 10: 4, 19: 4, 18: 2, 17: 2, 11: 2, 4: 4, 5: 8, 6: 8, 7: 8, 20: 8, 21: 8, 64: 8, 72: 16}.get(vt)
        if vt == 66:
            size = 4 + len(v)
        elif vt in (30, 65, 71):
            size = 4 + min(len(v), 1024) if vt == 30 else 4 + len(v)
            if vt == 30 and len(v) == 0:
                size = 4
        elif vt == 31:
            size = 4 + len(v)
        elif vt & 0x1000:
            size = len(value_bytes(vt, v))
            base = vt & 0xFFF
            if base in (30, 31):  # the sum of the elements' own results
                size = 4 + sum(4 + (len(e) if base == 30 else len(e)) for e in v)
            elif base == 12:
                size = 4 + sum(4 + {4: 4, 19: 4}[evt] for evt, _ in v)
        elif vt == 12:
            size = 0
        report.append('prop\tprops.cf\t\\x05Values\t0x%08X\t%d\t%d\t%s\t%s' %
                      (pid, vt, size, text, 'olefile' if olefile_stands else 'script'))


def main():
    report = []
    tree = {
        '\x05SummaryInformation': pattern(300, 1),
        '\x05Image Info': pattern(3000, 2),
        'Abc': pattern(10, 3),
        'Empty': b'',
        'Data Object Store 000001': {
            'Subimage 0000 Header': pattern(4095, 4),  # one byte below the cutoff: a mini stream
            'Resolution 0000': {
                'Subimage 0000 Header': pattern(4096, 5),  # exactly the cutoff: a regular stream
                'Subimage 0000 Data': pattern(70000, 6),
                'Tiles': {'Tile 0000': pattern(5000, 7), 'Tile 0001': pattern(65, 8)},
            },
            'Resolution 0001': {},
        },
    }
    tree_path = os.path.join(HERE, 'tree.cf')
    createole(tree_path, tree)
    patch_root_and_times(tree_path)
    report += olefile_listing('tree.cf', tree_path)

    # The early signature: the same file; olefile refuses it, so the tests hold it to tree.cf's report.
    data = bytearray(open(tree_path, 'rb').read())
    data[0:8] = bytes.fromhex('0E11FC0DD0CF11E0')
    open(os.path.join(HERE, 'early.cf'), 'wb').write(data)

    # A small file for the damaged variants and the fuzzer's seeds.
    small = {'\x05Image Info': pattern(200, 9), 'Store': {'Mini': pattern(100, 10), 'Big': pattern(5000, 11)},
             'Next': pattern(40, 12)}
    small_path = os.path.join(HERE, 'small.cf')
    createole(small_path, small)
    report += olefile_listing('small.cf', small_path)
    base = open(small_path, 'rb').read()
    ole, offsets = dir_entry_offsets(base)

    # A first code unit stored 00 05: olefile reads U+0500; the reader, an empty name.
    data = bytearray(base)
    _, off = entry_by_name(ole, offsets, '\x05Image Info')
    data[off:off + 2] = b'\x00\x05'
    open(os.path.join(HERE, 'name_0005.cf'), 'wb').write(data)

    # Sibling links that come back round: the top entry of the root's sibling tree and one other point at each
    # other on both sides, and the rest of the tree is cut off.
    data = bytearray(base)
    top = ole.direntries[0].sid_child
    other = entry_by_name(ole, offsets, 'Store' if ole.direntries[top].name != 'Store' else 'Next')[0]
    for sid, partner in ((top, other), (other, top)):
        data[offsets[sid] + 68:offsets[sid] + 76] = struct.pack('<II', partner, partner)
    open(os.path.join(HERE, 'cycle.cf'), 'wb').write(data)

    # The big stream's chain: the FAT entry of its second sector points past every FAT sector, and (another
    # copy) back at its first sector.
    big_sid, _ = entry_by_name(ole, offsets, 'Big')
    start = ole.direntries[big_sid].isectStart
    second = ole.fat[start]
    first_fat = struct.unpack_from('<I', base, 76)[0]  # the header's first FAT sector
    entry_at = 512 + first_fat * ole.sectorsize + 4 * second
    data = bytearray(base)
    data[entry_at:entry_at + 4] = struct.pack('<I', 0x00FFFFF0)
    open(os.path.join(HERE, 'chain_past_fat.cf'), 'wb').write(data)
    data = bytearray(base)
    data[entry_at:entry_at + 4] = struct.pack('<I', start)
    open(os.path.join(HERE, 'chain_loop.cf'), 'wb').write(data)

    # More than 236 FAT sectors: the DIFAT's two sectors locate FAT sectors 109 on.
    big_size = 237 * 128 * 512 + 20000
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, 'difat.cf')
        createole(raw, {'Bulk': stamped(big_size), 'Tail': pattern(1000, 13)})
        report += olefile_listing('difat.cf', raw)
        with open(raw, 'rb') as f, gzip.GzipFile(os.path.join(HERE, 'difat.cf.gz'), 'wb', 9, mtime=0) as g:
            shutil.copyfileobj(f, g)

    write_properties(report)
    report.append('format\tprops.cf\t\\x05Values\t%s' % clsid_text(FMTID)[1:-1])

    with open(os.path.join(HERE, 'olefile_report.tsv'), 'w') as f:
        f.write(''.join(line + '\n' for line in report))


if __name__ == '__main__':
    main()
