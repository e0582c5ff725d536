#!/usr/bin/env python3
# Writes the atomic instrument fuzz seeds (fuzz/corpus/atomic_instrument/): atom containers (a 12-byte header, the root atom 'ssai', its
# children) like the synthesizer tests' instruments: a tone only, a looped 16-bit sine under 'sdat',
# an 8-bit stereo range under 'smin' with knobs, and one whose sample count lies past its data.
import math, os, struct

def atom(type_, id_, data=b'', children=()):
    body = data if not children else b''.join(children)
    return struct.pack('>I4siHHI', 20 + len(body), type_, id_, 0, len(children), 0) + body

def container(children):
    return b'\0' * 12 + atom(b'ssai', 1, children=children)

def tone(name=b'', instrument=0, gm=1):
    t = b'ss  ' + bytes([0]) + b'\0' * 31 + bytes([len(name)]) + name + b'\0' * (31 - len(name))
    return atom(b'tone', 1, t + struct.pack('>ii', instrument, gm))

def knobs(pairs):
    return atom(b'knbl', 1, struct.pack('>iI', len(pairs), 1) + b''.join(struct.pack('>ii', k, v) for k, v in pairs))

def sdsc(fmt, channels, bits, rate, data_id, samples, loop_start, loop_end, normal, low, high):
    return atom(b'sdsc', 1, struct.pack('>4shhIhiiiiiiii', fmt, channels, bits, rate << 16, data_id, 0, samples, 0,
                                        loop_start, loop_end, normal, low, high))

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'fuzz', 'corpus', 'atomic_instrument')
sine = b''.join(struct.pack('<h', round(16000 * math.sin(2 * math.pi * 441 * i / 44100))) for i in range(100))
seeds = {
    'tone_only': container([tone(b'Piano', 0, 1)]),
    'sine_sowt': container([tone(b'Sine'), knobs([(0x02000001, 100), (0x02000006, 300)]),
                            atom(b'sinf', 1, children=[sdsc(b'sowt', 1, 16, 44100, 1, 100, 0, 100, 69, 0, 127)]),
                            atom(b'sdat', 1, sine)]),
    'raw_stereo_smin': container([tone(b'Pluck'),
                                  atom(b'sinf', 1, children=[sdsc(b'raw ', 2, 8, 22050, 7, 64, 8, 40, 60, 0, 64),
                                                             knobs([(0x02000019, 256), (0x0200001E, 1)])]),
                                  atom(b'smin', 7, children=[atom(b'sdat', 1, bytes(range(128, 192)))])]),
    'count_lies': container([tone(b'Short'),
                             atom(b'sinf', 1, children=[sdsc(b'twos', 1, 16, 8000, 2, 0x7FFFFFFF, 0, 0x7FFFFFF0, 60, 0, 127)]),
                             atom(b'sdat', 2, b'\x01\x02\x03')]),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)
