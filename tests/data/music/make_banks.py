#!/usr/bin/env python3
"""Writes the small music banks of the bank tests (python3's struct and math only).

bank.sf2: a looped one-cycle sine with a known root and distinct EG1 times, a vibrato and a
modulator; a saw split across three key ranges; an unlooped decaying pluck; two velocity layers;
a drum kit (bank 128) with an exclusive key group; a two-channel (linked left and right) wave;
24-bit precision ('sm24'). Run with no arguments it rewrites the banks beside itself (with a folder, there), byte for
byte the same each time (tests check it). sf2dump's report of each bank is kept beside it
(make_reports.sh).
"""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
GUARD = 46  # zero frames after every sample


def chunk(cid, body):
    pad = b'\0' if len(body) & 1 else b''
    return cid + struct.pack('<I', len(body)) + body + pad


def lst(kind, body):
    return chunk(b'LIST', kind + body)


def zstr(text, size=None):
    b = text.encode('ascii')
    if size is None:
        b += b'\0'
        if len(b) & 1:
            b += b'\0'
        return b
    return b[:size].ljust(size, b'\0')


def timecents(seconds):
    return int(round(1200 * math.log2(seconds)))


# Generator operators.
ATTACK_VOL, DECAY_VOL, SUSTAIN_VOL, RELEASE_VOL = 34, 36, 37, 38
VIB_LFO_TO_PITCH, FREQ_VIB_LFO, INSTRUMENT, KEY_RANGE, VEL_RANGE = 6, 24, 41, 43, 44
PAN, SAMPLE_ID, SAMPLE_MODES, EXCLUSIVE_CLASS, ROOT_KEY, INITIAL_FILTER_FC = 17, 53, 54, 57, 58, 8


def rng(lo, hi):
    return lo | (hi << 8)


class SF2:
    def __init__(self):
        self.frames = []  # 24-bit ints
        self.samples = []  # shdr records
        self.insts = []  # (name, [zone]) zone = (gens, mods)
        self.presets = []  # (name, program, bank, [zone])

    def sample(self, name, values, rate, root, correction=0, loop=None, kind=1, link=0):
        start = len(self.frames)
        self.frames += values
        end = len(self.frames)
        self.frames += [0] * GUARD
        ls, le = (start + loop[0], start + loop[1]) if loop else (start, end)
        self.samples.append(struct.pack('<20sIIIIIBbHH', zstr(name, 20), start, end, ls, le, rate, root,
                                        correction, link, kind))
        return len(self.samples) - 1

    def inst(self, name, zones):
        self.insts.append((name, zones))
        return len(self.insts) - 1

    def preset(self, name, program, bank, zones):
        self.presets.append((name, program, bank, zones))

    def write(self, path, info_name):
        smpl = b''.join(struct.pack('<h', v >> 8) for v in self.frames)
        sm24 = bytes(v & 0xFF for v in self.frames)
        info = (chunk(b'ifil', struct.pack('<HH', 2, 4)) + chunk(b'isng', zstr('EMU8000')) +
                chunk(b'INAM', zstr(info_name)) + chunk(b'ICOP', zstr('Public domain test bank')) +
                chunk(b'ICMT', zstr('Made by make_banks.py')))
        sdta = chunk(b'smpl', smpl) + chunk(b'sm24', sm24)

        def tables(items, name_size, index_of, terminal_name):
            hdr, bag, mod, gen = [], [], [], []
            for item in items:
                hdr.append(index_of(item, len(bag)))
                for gens, mods in item[-1]:
                    bag.append(struct.pack('<HH', len(gen), len(mod)))
                    gen += [struct.pack('<HH', o, a & 0xFFFF) for o, a in gens]
                    mod += [struct.pack('<HHhHH', *m) for m in mods]
            hdr.append(index_of((terminal_name, 0, 0, []), len(bag)))
            bag.append(struct.pack('<HH', len(gen), len(mod)))
            gen.append(b'\0' * 4)
            mod.append(b'\0' * 10)
            return b''.join(hdr), b''.join(bag), b''.join(mod), b''.join(gen)

        phdr, pbag, pmod, pgen = tables(
            self.presets, 20, lambda p, b: struct.pack('<20sHHHIII', zstr(p[0], 20), p[1], p[2], b, 0, 0, 0), 'EOP')
        inst, ibag, imod, igen = tables(
            [(n, z) for n, z in self.insts], 20, lambda i, b: struct.pack('<20sH', zstr(i[0], 20), b), 'EOI')
        shdr = b''.join(self.samples) + struct.pack('<20sIIIIIBbHH', zstr('EOS', 20), 0, 0, 0, 0, 0, 0, 0, 0, 0)
        pdta = b''.join(chunk(c, d) for c, d in [(b'phdr', phdr), (b'pbag', pbag), (b'pmod', pmod), (b'pgen', pgen),
                                                  (b'inst', inst), (b'ibag', ibag), (b'imod', imod), (b'igen', igen),
                                                  (b'shdr', shdr)])
        body = b'sfbk' + lst(b'INFO', info) + lst(b'sdta', sdta) + lst(b'pdta', pdta)
        with open(path, 'wb') as f:
            f.write(b'RIFF' + struct.pack('<I', len(body)) + body)


def wave24(n, f):
    return [max(-(1 << 23), min((1 << 23) - 1, int(round(f(i) * ((1 << 23) - 1))))) for i in range(n)]


def main(out):
    b = SF2()
    sine = b.sample('sine', wave24(32, lambda i: 0.8 * math.sin(2 * math.pi * i / 32)), 14080, 69, loop=(0, 32))
    saws = [b.sample('saw%d' % k, wave24(n, lambda i, n=n: 0.7 * (2 * i / n - 1)), 22050, root, loop=(0, n))
            for k, (n, root) in enumerate([(96, 40), (48, 60), (24, 84)])]
    pluck = b.sample('pluck', wave24(400, lambda i: math.exp(-i / 80) * math.sin(2 * math.pi * i / 20)), 22050, 64,
                     correction=12)
    soft = b.sample('soft', wave24(64, lambda i: 0.2 * math.sin(2 * math.pi * i / 64)), 16000, 60, loop=(8, 40))
    loud = b.sample('loud', wave24(64, lambda i: 0.9 * math.sin(2 * math.pi * i / 64)), 16000, 60, loop=(8, 40))
    kick = b.sample('kick', wave24(200, lambda i: math.exp(-i / 40) * math.sin(i / 3)), 22050, 36)
    hat = b.sample('hat', wave24(100, lambda i: math.exp(-i / 15) * (((i * 7919) % 13) / 6.5 - 1)), 22050, 42)
    left = b.sample('left', wave24(50, lambda i: 0.5 * math.sin(2 * math.pi * i / 50)), 11025, 60, kind=4, link=10)
    right = b.sample('right', wave24(50, lambda i: 0.5 * math.cos(2 * math.pi * i / 50)), 11025, 60, kind=2, link=9)
    assert (left, right) == (9, 10)

    eg = [(ATTACK_VOL, timecents(0.010)), (DECAY_VOL, timecents(0.200)), (SUSTAIN_VOL, 60),
          (RELEASE_VOL, timecents(0.300))]
    vibrato = [(FREQ_VIB_LFO, int(round(1200 * math.log2(5 / 8.176)))), (VIB_LFO_TO_PITCH, 50)]
    i_sine = b.inst('Sine', [(eg + vibrato + [(SAMPLE_MODES, 1), (SAMPLE_ID, sine)],
                              [(0x0081, 6, 30, 0, 0)])])
    i_saw = b.inst('Saw', [([(SAMPLE_MODES, 1), (INITIAL_FILTER_FC, 9000)], []),  # the global zone
                           ([(KEY_RANGE, rng(0, 47)), (SAMPLE_ID, saws[0])], []),
                           ([(KEY_RANGE, rng(48, 71)), (SAMPLE_ID, saws[1])], []),
                           ([(KEY_RANGE, rng(72, 127)), (SAMPLE_ID, saws[2])], [])])
    i_pluck = b.inst('Pluck', [([(SAMPLE_ID, pluck)], [])])
    i_layers = b.inst('Layers', [([(VEL_RANGE, rng(0, 63)), (SAMPLE_MODES, 1), (SAMPLE_ID, soft)], []),
                                 ([(VEL_RANGE, rng(64, 127)), (SAMPLE_MODES, 1), (SAMPLE_ID, loud)], [])])
    i_drums = b.inst('Kit', [([(KEY_RANGE, rng(36, 36)), (SAMPLE_ID, kick)], []),
                             ([(KEY_RANGE, rng(42, 42)), (EXCLUSIVE_CLASS, 1), (SAMPLE_ID, hat)], []),
                             ([(KEY_RANGE, rng(46, 46)), (EXCLUSIVE_CLASS, 1), (ROOT_KEY, 46), (SAMPLE_ID, hat)], [])])
    i_stereo = b.inst('Stereo', [([(PAN, -500), (SAMPLE_ID, left)], []), ([(PAN, 500), (SAMPLE_ID, right)], [])])

    b.preset('Sine', 0, 0, [([(INSTRUMENT, i_sine)], [])])
    b.preset('Saw', 1, 0, [([(KEY_RANGE, rng(24, 108)), (INSTRUMENT, i_saw)], [])])
    b.preset('Pluck', 2, 0, [([(INSTRUMENT, i_pluck)], [])])
    b.preset('Layers', 3, 0, [([(RELEASE_VOL, timecents(0.300))], []),  # the global zone
                              ([(INSTRUMENT, i_layers)], [])])
    b.preset('Stereo', 4, 0, [([(INSTRUMENT, i_stereo)], [])])
    b.preset('Saw variation', 1, 8, [([(INSTRUMENT, i_saw)], [])])
    b.preset('Kit', 0, 128, [([(INSTRUMENT, i_drums)], [])])
    b.write(os.path.join(out, 'bank.sf2'), 'Vistrel test bank')
    dls_bank(os.path.join(out, 'bank.dls'))


def dls_bank(path):
    """bank.dls: the sine (looped, with EG1 times and a vibrato in its articulation), the saw split
    across three key ranges, an 8-bit pluck and a two-channel wave, a drum kit with a key group."""
    waves = []  # (channels, bits, rate, frames bytes, unity, loop)

    def wave(values, rate, unity, loop=None, bits=16, channels=1):
        if bits == 8:
            data = bytes(max(0, min(255, int(round(v * 127)) + 128)) for v in values)
        else:
            data = b''.join(struct.pack('<h', max(-32768, min(32767, int(round(v * 32767))))) for v in values)
        waves.append((channels, bits, rate, data, unity, loop))
        return len(waves) - 1

    def wsmp(unity, loop, fine=0, attenuation=0):
        loops = [loop] if loop else []
        body = struct.pack('<IHhiII', 20, unity, fine, attenuation, 0, len(loops))
        for start, length in loops:
            body += struct.pack('<IIII', 16, 0, start, length)
        return chunk(b'wsmp', body)

    def art(connections, level2=False):
        body = struct.pack('<II', 8, len(connections))
        body += b''.join(struct.pack('<HHHHi', *c) for c in connections)
        return lst(b'lar2' if level2 else b'lart', chunk(b'art2' if level2 else b'art1', body))

    def region(keys, wave_index, vel=(0, 127), group=0, channel=1, override=None, level2=False):
        body = chunk(b'rgnh', struct.pack('<HHHHHH', keys[0], keys[1], vel[0], vel[1], 0, group) +
                     (struct.pack('<H', 0) if level2 else b''))
        if override:
            body += wsmp(*override)
        body += chunk(b'wlnk', struct.pack('<HHII', 0, 0, channel, wave_index))
        return lst(b'rgn2' if level2 else b'rgn ', body)

    def instrument(name, bank, program, regions, articulation=b''):
        body = chunk(b'insh', struct.pack('<III', len(regions), bank, program))
        body += lst(b'lrgn', b''.join(regions)) + articulation + lst(b'INFO', chunk(b'INAM', zstr(name)))
        return lst(b'ins ', body)

    # Connection sources and destinations.
    SRC_NONE, SRC_VIBRATO = 0, 9
    DST_EG1_ATTACK, DST_EG1_DECAY, DST_EG1_SUSTAIN, DST_EG1_RELEASE = 0x206, 0x207, 0x20A, 0x209
    DST_PITCH, DST_VIB_FREQ, DST_FILTER_CUTOFF = 3, 0x114, 0x500

    def tc(seconds):
        return int(round(1200 * math.log2(seconds) * 65536))

    sine = wave([0.8 * math.sin(2 * math.pi * i / 32) for i in range(32)], 14080, 69, loop=(0, 32))
    saws = [wave([0.7 * (2 * i / n - 1) for i in range(n)], 22050, root, loop=(0, n))
            for n, root in [(96, 40), (48, 60), (24, 84)]]
    pluck = wave([math.exp(-i / 80) * math.sin(2 * math.pi * i / 20) for i in range(400)], 22050, 64, bits=8)
    stereo = wave([v for i in range(50) for v in (0.5 * math.sin(2 * math.pi * i / 50), 0.5 * math.cos(2 * math.pi * i / 50))],
                  11025, 60, channels=2)
    kick = wave([math.exp(-i / 40) * math.sin(i / 3) for i in range(200)], 22050, 36)

    eg = art([(SRC_NONE, 0, DST_EG1_ATTACK, 0, tc(0.010)), (SRC_NONE, 0, DST_EG1_DECAY, 0, tc(0.200)),
              (SRC_NONE, 0, DST_EG1_SUSTAIN, 0, 500 * 65536), (SRC_NONE, 0, DST_EG1_RELEASE, 0, tc(0.300)),
              (SRC_NONE, 0, DST_VIB_FREQ, 0, int(round(1200 * math.log2(5 / 8.176) * 65536))),
              (SRC_VIBRATO, 0, DST_PITCH, 0, 50 * 65536)])
    insts = [
        instrument('Sine', 0, 0, [region((0, 127), sine)], eg),
        instrument('Saw', 0, 1, [region((0, 47), saws[0]), region((48, 71), saws[1]), region((72, 127), saws[2])]),
        instrument('Pluck', 0, 2, [region((0, 127), pluck, override=(62, None, -5, -65536))]),
        instrument('Stereo', 0, 4, [region((0, 127), stereo, channel=1), region((0, 127), stereo, channel=2)]),
        instrument('Filtered', 0x100, 5, [region((0, 127), saws[1], level2=True)],
                   art([(SRC_NONE, 0, DST_FILTER_CUTOFF, 0, 6000 * 65536)], level2=True)),
        instrument('Kit', 0x80000000, 0, [region((36, 36), kick), region((42, 46), kick, group=1)]),
    ]
    pool, cues = b'', []
    for channels, bits, rate, data, unity, loop in waves:
        cues.append(len(pool))
        fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
        pool += lst(b'wave', chunk(b'fmt ', fmt) + wsmp(unity, loop) + chunk(b'data', data))
    body = (b'DLS ' + chunk(b'colh', struct.pack('<I', len(insts))) + chunk(b'vers', struct.pack('<II', 0x10000, 0)) +
            lst(b'lins', b''.join(insts)) + chunk(b'ptbl', struct.pack('<II', 8, len(cues)) +
                                                  b''.join(struct.pack('<I', c) for c in cues)) +
            lst(b'wvpl', pool) + lst(b'INFO', chunk(b'INAM', zstr('Vistrel test DLS')) +
                                     chunk(b'ICOP', zstr('Public domain test bank'))))
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', len(body)) + body)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else HERE)
