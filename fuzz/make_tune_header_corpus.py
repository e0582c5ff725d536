#!/usr/bin/python3
# Seeds of tune_header_fuzz: each is read as a tune header and as a tune, so each holds note requests and
# the header's refinements, then score events (notes, rests, controllers, knobs, knob lists, loops,
# conditionals, part changes, a state fragment) and the end marker. Written as big-endian words.
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "tune_header")


def general(part, subtype, data):
    n = len(data) + 2
    return [0xF0000000 | part << 16 | n] + list(data) + [0xC0000000 | subtype << 16 | n]


def note_request(part, instrument, gm=0, channel_byte=0):
    tone = struct.pack(">I32s32sii", 0x73732020, b"", b"", instrument, gm)
    info = struct.pack(">BBhi", 0, channel_byte, 2, 0x10000)
    words = list(struct.unpack(">21I", info + tone))
    return general(part, 1, words)


def note(part, pitch, velocity, duration):
    return 0x20000000 | part << 24 | (pitch - 32) << 18 | velocity << 11 | duration


def controller(part, number, value):
    return 0x40000000 | part << 24 | number << 16 | (value & 0xFFFF)


def rest(d):
    return d & 0xFFFFFF


END = 0x60000000


def header(parts):
    w = []
    for p in range(1, parts + 1):
        if p == 2:
            w += general(p, 8, [10])
        w += note_request(p, p if p != 2 else 16385)
    w += general(4095, 4, [0, 12])
    w += general(1, 12, [0x8000, 32, 1])
    return w


def score():
    w = [controller(1, 7, 100), note(1, 60, 100, 20)]
    w += [0x90010100 | 0x3C, 0x80000000 | 90 << 22 | 0x3FFFFF]
    w += [0xB0010000, 0x80000000 | 5 << 16 | 7]
    w += general(1, 7, [1, 2, 3, 4])
    w += general(1, 20, [3]) + [note(2, 38, 100, 2), rest(3)]
    w += general(1, 22, [0x80000000]) + [note(1, 62, 80, 2)] + general(1, 23, []) + [note(3, 64, 80, 2)]
    w += general(1, 24, []) + [rest(2)] + general(1, 21, [])
    w += general(3, 9, [1]) + [note(3, 67, 70, 5), rest(10)]
    w += general(0, 5, [controller(1, 10, 30), note(1, 48, 60, 100), END])
    return w + [END]


def write(name, words):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(struct.pack(">%dI" % len(words), *words))


os.makedirs(OUT, exist_ok=True)
write("header_and_score", header(3) + score())
write("header_only", header(2) + [END])
write("score_only", score())
write("long_general", general(1, 1, [0] * 21)[:-1] + [0xC0010001, 23] + [END])
write("zero_length", header(1) + [note(1, 60, 100, 5), 0xF0010000, 0xC0000000, END])
