#!/usr/bin/python3
# Makes jpeg_tiles.cf, the JPEG tile decompressor's fixture: an image contents property set holding the
# highest table number (4) and two table sets, an abbreviated tables-only stream each (number 3 from
# `cjpeg -quality 80`, number 4 from `cjpeg -quality 65`), and tiles cut from ffmpeg's testsrc2 at 64 x 64 with
# their tables taken out, as a FlashPix file stores them. Beside each tile the file holds djpeg's decode of the
# complete stream (tables and tile; 64 x 64 RGB bytes; box upsampling of the chroma, as the bundle's decoder), the outside truth the reader's pixels are held to.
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
    contents = property_set(CONTENTS_FMTID, [
        (0x03000002, 19, 4),
        (0x03000001 + (3 << 16), 65, tables[3]),
        (0x03000001 + (4 << 16), 65, tables[4]),
    ])
    tree = {'\x05Image Contents': contents}
    tree.update(tiles)
    createole(os.path.join(HERE, 'jpeg_tiles.cf'), tree)


if __name__ == '__main__':
    main()
