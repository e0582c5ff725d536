#!/usr/bin/env python3
"""Lists each JPEG file's segments, one JSON object per file on one line:
{"markers": [[marker, length], ...], "tables": hex of every table, frame, restart-interval and scan-header
segment in order, "scans": hex of each scan's entropy-coded data}.
A plain reader of its own, to check the exporter's walk against: jpeg_segments.py FILE..."""
import json
import struct
import sys


def segments(data):
    assert data[:2] == b'\xff\xd8', 'not a JPEG file'
    markers, tables, scans = [[0xD8, 0]], [], []
    pos = 2
    while pos < len(data):
        assert data[pos] == 0xFF, 'no marker at %d' % pos
        while data[pos + 1] == 0xFF:
            pos += 1
        m = data[pos + 1]
        if m == 0xD9:
            markers.append([m, 0])
            break
        length = struct.unpack('>H', data[pos + 2:pos + 4])[0]
        seg = data[pos:pos + 2 + length]
        markers.append([m, length])
        if m in (0xC0, 0xC1, 0xC2, 0xC4, 0xDB, 0xDD, 0xDA):
            tables.append(seg.hex())
        pos += 2 + length
        if m == 0xDA:
            end = pos
            while True:
                end = data.index(b'\xff', end)
                if data[end + 1] == 0 or 0xD0 <= data[end + 1] <= 0xD7:
                    end += 2
                    continue
                break
            scans.append(data[pos:end].hex())
            pos = end
    return {'markers': markers, 'tables': tables, 'scans': scans}


for name in sys.argv[1:]:
    print(json.dumps(segments(open(name, 'rb').read())))
