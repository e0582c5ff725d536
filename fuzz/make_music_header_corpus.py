#!/usr/bin/env python3
"""Seeds of music_header_fuzz: a 16-bit description length, a music sample description (size, 'musi',
reserved, data reference index, flags, header words), then a sample's tune words."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "music_header")


def general(part, subtype, data):
    n = len(data) + 2
    return [0xF0000000 | part << 16 | n] + data + [0xC0000000 | subtype << 16 | n]


def note_request(part, instrument):
    data = [0] * 21
    data[0] = 0x00020000
    data[2] = 0x73732020  # 'ss  '
    data[19] = instrument
    return general(part, 1, data)


def instrument_record(part, ranges):
    body = [0x1000 + 4 * i for i in range(24)]
    body.append(len(ranges))
    entries, sounds = [], []
    offset = 100 + 24 * len(ranges)
    for low, high, count in ranges:
        entries += [low, high, 0, 0, offset, 0]
        sound = [0] * 6 + [count, 22050 << 16, 0, count, 0]
        raw = struct.pack(">11I", *sound)[:40] + bytes([0, 60]) + bytes(range(count))
        raw += b"\0" * (-len(raw) % 4)
        sounds.append(raw)
        offset += len(raw)
    data = [0xA0A1A2A3, 0xA4A5A6A7] + [0] * 19 + [0] + body + entries
    blob = struct.pack(">%dI" % len(data), *data) + b"".join(sounds)
    words = list(struct.unpack(">%dI" % (len(blob) // 4), blob))
    return general(part, 3, words)


def description(header, flags=0):
    words = struct.pack(">%dI" % len(header), *header)
    size = 20 + len(words)
    return struct.pack(">I4s6sHI", size, b"musi", b"\0" * 6, 1, flags) + words


def seed(name, desc, tune):
    tune_bytes = struct.pack(">%dI" % len(tune), *tune)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(struct.pack(">H", len(desc)) + desc + tune_bytes)


def note(part, pitch, velocity, duration):
    return 0x20000000 | part << 24 | (pitch - 32) << 18 | velocity << 11 | duration


END = 0x60000000
os.makedirs(OUT, exist_ok=True)
seed("notes", description(note_request(1, 1) + note_request(2, 33) + [END]),
     [note(1, 60, 100, 300), 300, note(2, 64, 90, 200), 0x40000000 | 1 << 24 | 7 << 16 | 100, 300, END])
seed("no_end_marker", description(note_request(1, 1)), [note(1, 60, 100, 300), 600])
seed("instrument_record", description(note_request(1, 1) + instrument_record(2, [(40, 70, 6), (71, 90, 4)]) + [END], 1),
     [note(2, 62, 100, 100), 100, END])
seed("part_change", description(note_request(3, 1) + note_request(5, 2) + [END]),
     [note(3, 60, 100, 200), 400] + general(3, 9, [5]) + [200, END])
