#!/usr/bin/python3
# Writes the seeds of the music configuration fuzz target (fuzz/corpus/music_config/): stored records
# like the note allocator tests' ones (the target reads each also as a MIDI port list), big-endian: version, a 32-byte connections record, the count,
# then 72-byte entries (type, a 32-byte short name, connections, preferred).
import os
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '../../../fuzz/corpus/music_config')
os.makedirs(out, exist_ok=True)


def entry(kind, name, flags=0, preferred=0):
    n = name.encode()[:31]
    conn = struct.pack('>8I', 0, 0, 0, 1, flags, 0, 0, 0)
    return kind.encode() + bytes([len(n)]) + n + bytes(31 - len(n)) + conn + struct.pack('>I', preferred)


def record(entries, version=6, room=32, count=None):
    body = b''.join(entries)
    body += bytes(72 * max(0, room - len(entries)))
    header = struct.pack('>I', version) + struct.pack('>8I', 0, 0, 0, 1, 0, 0, 0, 0)
    header += struct.pack('>i', len(entries) if count is None else count)
    return header + body


seeds = {
    'default': record([entry('ss  ', '', 0, 1)]),
    'version5': record([entry('ss  ', '', 0, 1)], version=5),
    'mt32': record([entry('mt32', 'Old', 0, 1), entry('ss  ', ''), entry('tmd1', 'Kept')]),
    'banks': record([entry('ss  ', 'bank.sf2', 0x80000000, 1), entry('ss  ', '')]),
    'count_lies': record([entry('ss  ', ''), entry('gm  ', 'Port')], room=2, count=1000),
    'short': record([entry('ss  ', '')])[:39],
    # Read as a MIDI component's port list: a count of 2 over one record whose name claims 200 bytes.
    'portlist_lies': struct.pack('>H', 2) + struct.pack('>8I', 77, 1, 0, 1, 5, 0, 0, 0) + bytes([200]) + b'n' * 63,
}
for name, data in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
