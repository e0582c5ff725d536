#!/usr/bin/python3
# Makes jpeg_tiles.cf, the JPEG tile decompressor's fixture: an image contents property set holding the
# highest table number (4) and two table sets, an abbreviated tables-only stream each (number 3 from
# `cjpeg -quality 80`, number 4 from `cjpeg -quality 65`), and tiles cut from ffmpeg's testsrc2 at 64 x 64 with
# their tables taken out, as a FlashPix file stores them. Beside each tile the file holds djpeg's decode of the
# complete stream (tables and tile; 64 x 64 RGB bytes; box upsampling of the chroma, as the bundle's decoder), the outside truth the reader's pixels are held to.
#
# The file also holds one resolution, 'Resolution 0000': a sub-image of 100 x 100 pixels (ffmpeg's testsrc2 at
# that size, padded to 128 x 128 by repeating its edges) in 2 x 2 tiles: tile 0 JPEG with the shared tables 3,
# tile 1 JPEG carrying its own tables (quality 70), tile 2 uncompressed RGB bytes, tile 3 a single colour. Each
# JPEG tile's subtype sets the colour-conversion flag (cjpeg codes RGB as YCbCr); djpeg's decode of each is
# kept beside it ('Djpeg tile N'), and the uncompressed tile's source bytes are the tile itself.
#
# Run with Debian's own python3: /usr/bin/python3 make_jpeg_tiles.py
import os
import struct
import subprocess
import tempfile

from make_fixtures import HERE, createole, property_set

CONTENTS_FMTID = bytes(range(16))  # the reader does not look at the set's format identifier


def segments(data):
    """(code, body with its length) of each segment up to SOS, then the entropy-coded data after SOS."""
    pos, out = 2, []
    while True:
        assert data[pos] == 0xFF
        code = data[pos + 1]
        length = struct.unpack('>H', data[pos + 2:pos + 4])[0]
        out.append((code, data[pos + 2:pos + 2 + length]))
        pos += 2 + length
        if code == 0xDA:
            return out, data[pos:]


def split(stream):
    """The tables-only stream and the tile without its tables."""
    seg, entropy = segments(stream)
    tables = b''.join(b'\xff' + bytes([c]) + b for c, b in seg if c in (0xDB, 0xC4))
    rest = b''.join(b'\xff' + bytes([c]) + b for c, b in seg if c not in (0xDB, 0xC4, 0xE0))
    return b'\xff\xd8' + tables + b'\xff\xd9', b'\xff\xd8' + rest + entropy


SINGLE_COLOUR = 0x80FF4010  # channels 0x10, 0x40, 0xFF from bits 0-7 up; the fourth byte unused in RGB


def subimage(tmp, tables3):
    src = os.path.join(tmp, 'sub.ppm')
    subprocess.run(['ffmpeg', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=100x100:rate=1', '-frames:v', '1',
                    '-vf', 'pad=128:128:0:0,fillborders=left=0:right=28:top=0:bottom=28:mode=smear',
                    '-y', src], check=True)
    out = {}
    data = b''
    entries = []

    def crop(index):
        name = os.path.join(tmp, 't%d.ppm' % index)
        subprocess.run(['ffmpeg', '-v', 'error', '-i', src, '-vf',
                        'crop=64:64:%d:%d' % (64 * (index % 2), 64 * (index // 2)), '-y', name], check=True)
        return name

    # Tile 0: the shared tables 3 (quality 80, the same tables as the 'Tile 3' streams).
    full = subprocess.run(['cjpeg', '-quality', '80', '-sample', '2x2', crop(0)], check=True,
                          capture_output=True).stdout
    table_stream, tile = split(full)
    assert table_stream == tables3
    out['Djpeg tile 0'] = djpeg(table_stream[:-2] + tile[2:])
    entries.append((len(data), len(tile), 2, (3 << 24) | (1 << 16)))
    data += tile
    # Tile 1: its own tables.
    full = subprocess.run(['cjpeg', '-quality', '70', '-sample', '2x2', crop(1)], check=True,
                          capture_output=True).stdout
    out['Djpeg tile 1'] = djpeg(full)
    entries.append((len(data), len(full), 2, 1 << 16))
    data += full
    # Tile 2: uncompressed.
    ppm = open(crop(2), 'rb').read()
    raw = ppm[len(b'P6\n64 64\n255\n'):]
    assert len(raw) == 64 * 64 * 3
    entries.append((len(data), len(raw), 0, 0))
    data += raw
    # Tile 3: a single colour, no data.
    entries.append((0, 0, 1, SINGLE_COLOUR))
    header = struct.pack('<9I', 28, 100, 100, 4, 64, 64, 3, 36, 16)
    header += b''.join(struct.pack('<4I', *e) for e in entries)
    out['header'] = header
    out['data'] = data
    return out


def resolution(width, height, entries, data, tile=64, entry_length=16, count=None):
    header = struct.pack('<9I', 28, width, height, len(entries) if count is None else count, tile, tile, 3, 36,
                         entry_length)
    header += b''.join(struct.pack('<4I', *e) for e in entries)
    return {'Subimage 0000 Header': header, 'Subimage 0000 Data': data}


def damaged(data0, tiles):
    """Resolutions 0001-0005, each damaged in one way (the tests' table says how)."""
    raw = tiles['Djpeg tile 0']  # 64 x 64 RGB bytes, any will do
    jpeg_cut = data0[:40]
    return {
        # A JPEG tile cut after 40 bytes, then a whole uncompressed one: drawn, and the cut one reported.
        'Resolution 0001': resolution(128, 64, [(0, 40, 2, 1 << 16), (40, len(raw), 0, 0)], jpeg_cut + raw),
        # An uncompressed tile of 100 bytes, an unknown compression, an empty JPEG entry.
        'Resolution 0002': resolution(192, 64, [(0, 100, 0, 0), (0, 10, 7, 0), (0, 0, 2, 0)], raw[:100]),
        # Tiles of 32 x 32; entries of 12 bytes; four tiles claimed, one entry stored.
        'Resolution 0003': resolution(64, 64, [(0, 0, 1, 0)], b'', tile=32),
        'Resolution 0004': resolution(64, 64, [(0, 0, 1, 0)], b'', entry_length=12),
        'Resolution 0005': resolution(128, 128, [(0, 0, 1, 0)], b'', count=4),
    }


def djpeg(stream):
    ppm = subprocess.run(['djpeg', '-dct', 'int', '-nosmooth', '-ppm'], input=stream, check=True,
                         capture_output=True).stdout
    assert ppm.startswith(b'P6\n64 64\n255\n')
    return ppm[len(b'P6\n64 64\n255\n'):]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, 'src.ppm')
        subprocess.run(['ffmpeg', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=128x64:rate=1',
                        '-frames:v', '1', '-y', src], check=True)
        tiles = {}
        tables = {}
        for number, quality in ((3, 80), (4, 65)):
            for index, left in ((0, 0), (1, 64)):
                crop = os.path.join(tmp, 'c%d.ppm' % index)
                subprocess.run(['ffmpeg', '-v', 'error', '-i', src, '-vf', 'crop=64:64:%d:0' % left,
                                '-y', crop], check=True)
                full = subprocess.run(['cjpeg', '-quality', str(quality), '-sample', '2x2', crop],
                                      check=True, capture_output=True).stdout
                table_stream, tile = split(full)
                assert tables.setdefault(number, table_stream) == table_stream
                ppm = subprocess.run(['djpeg', '-dct', 'int', '-nosmooth', '-ppm'], input=table_stream[:-2] + tile[2:],
                                     check=True, capture_output=True).stdout
                assert ppm.startswith(b'P6\n64 64\n255\n')
                tiles['Tile %d %d' % (number, index)] = tile
                tiles['Djpeg %d %d' % (number, index)] = ppm[len(b'P6\n64 64\n255\n'):]
        tiles.update(subimage(tmp, tables[3]))
    contents = property_set(CONTENTS_FMTID, [
        (0x03000002, 19, 4),
        (0x03000001 + (3 << 16), 65, tables[3]),
        (0x03000001 + (4 << 16), 65, tables[4]),
    ])
    tree = {'\x05Image Contents': contents}
    tree['Resolution 0000'] = {'Subimage 0000 Header': tiles.pop('header'), 'Subimage 0000 Data': tiles.pop('data')}
    tree.update(damaged(tree['Resolution 0000']['Subimage 0000 Data'], tiles))
    tree.update(tiles)
    tree.update(image_objects(tree, tables))
    createole(os.path.join(HERE, 'jpeg_tiles.cf'), tree)
    write_fuzz_seeds(tree)


def channels(*words):
    return struct.pack('<II', 0, len(words)) + b''.join(struct.pack('<I', w) for w in words)


RGB = channels(3 << 16, (3 << 16) | 1, (3 << 16) | 2)
YCCA = channels((2 << 16) | 0x8000, (2 << 16) | 0x8001, (2 << 16) | 0x8002, 0x7FFE)
PROFILE = bytes((i * 13 + 5) & 0xFF for i in range(3000))  # longer than a counted string's 1024 bytes


def image_objects(tree, tables):
    """Two image objects: 'Data Object Store 000001' (two resolutions of 100 x 100 and 50 x 50, the first
    stored; display size 2.5 x 1.5 in unit 3; an ICC profile; an image-info set of no properties) and
    'Image 640' (640 x 480, colour 'YCCA' at resolution index 4, no display size, no image info)."""
    empty = property_set(CONTENTS_FMTID, [])
    contents = property_set(CONTENTS_FMTID, [
        (0x01000000, 19, 2), (0x01000002, 19, 100), (0x01000003, 19, 100),
        (0x01000004, 4, 1.5), (0x01000005, 4, 2.5), (0x01000006, 19, 3),
        (0x02000000, 19, 100), (0x02000001, 19, 100), (0x02000002, 65, RGB),
        (0x02010000, 19, 50), (0x02010001, 19, 50), (0x02010002, 65, RGB),
        (0x03000002, 19, 4), (0x03000001 + (3 << 16), 65, tables[3]),
    ])
    big = property_set(CONTENTS_FMTID, [
        (0x01000000, 19, 5), (0x01000002, 19, 640), (0x01000003, 19, 480), (0x02040002, 65, YCCA),
    ])
    return {
        'Data Object Store 000001': {
            '\x05SummaryInformation': empty, '\x05Image Contents': contents, '\x05Image Info': empty,
            'ICC Profile 0001': struct.pack('<I', len(PROFILE)) + PROFILE,
            'Resolution 0000': dict(tree['Resolution 0000']),
        },
        'Image 640': {'\x05SummaryInformation': empty, '\x05Image Contents': big},
    }


def write_fuzz_seeds(tree):
    """Seeds of fuzz/codecs/image/flashpix/tiles_fuzz.cpp: draw place bytes, then a resolution's streams."""
    corpus = os.path.join(HERE, '..', '..', '..', 'fuzz', 'corpus', 'tiles')
    os.makedirs(corpus, exist_ok=True)
    seeds = {
        # width, height, flags (bit 0 8-bit, bits 1-3 colour type index, bit 4 constant), rectangle
        'rgb_128': ('Resolution 0000', 128, 128, 2 << 1, 0xA0),
        'rgb_100_constant': ('Resolution 0000', 100, 100, (2 << 1) | 0x10, 0xA0),
        'grey_8bit': ('Resolution 0002', 192, 64, 1, 0x50),
        'jpeg_cut': ('Resolution 0001', 128, 64, 2 << 1, 0x90),
        'jpeg_own_tables': ('Resolution 0000', 64, 64, 2 << 1, 0x94),
    }
    for name, (res, w, h, flags, rect) in seeds.items():
        header = tree[res]['Subimage 0000 Header']
        data = tree[res]['Subimage 0000 Data']
        with open(os.path.join(corpus, name), 'wb') as f:
            f.write(bytes([w & 0xFF, h, flags, rect]) + struct.pack('<H', len(header)) + header + data)


if __name__ == '__main__':
    main()
