#!/usr/bin/python3
# Writes tune_notes.mid with python3-mido: the notes the tune player's sound test plays as a tune, for
# `fluidsynth -F` with FluidR3_GM. Part 1 on channel 1 (mido's 0) with program 0, part 2 on channel 2
# with program 40; 120 beats a minute at 480 ticks a beat, so a tick is 1/960 s. Volume (7) and
# expression (11) are set explicitly on both channels, as the tune sets them.
# Also writes tune_notes.txt, the same music as a tune for `vistrel music tune` (time scale 1000): a
# header of two note requests for the software synthesizer (instruments 1 and 41) and the tune's words.
import os
import struct

import mido

EVENTS = [
    (0.000, mido.Message('control_change', channel=0, control=7, value=100)),
    (0.000, mido.Message('control_change', channel=0, control=11, value=127)),
    (0.000, mido.Message('program_change', channel=0, program=0)),
    (0.000, mido.Message('control_change', channel=1, control=7, value=100)),
    (0.000, mido.Message('control_change', channel=1, control=11, value=127)),
    (0.000, mido.Message('program_change', channel=1, program=40)),
    (0.200, mido.Message('note_on', channel=0, note=60, velocity=100)),
    (0.800, mido.Message('note_on', channel=0, note=60, velocity=0)),
    (1.000, mido.Message('note_on', channel=1, note=67, velocity=90)),
    (1.600, mido.Message('note_on', channel=1, note=67, velocity=0)),
    (2.000, mido.Message('note_on', channel=0, note=64, velocity=110)),
    (2.400, mido.Message('note_on', channel=0, note=64, velocity=0)),
    (2.800, mido.Message('note_on', channel=1, note=72, velocity=100)),
    (3.500, mido.Message('note_on', channel=1, note=72, velocity=0)),
]
END = 4.5


def ticks(seconds):
    return round(seconds * 960)


NOTES = [(1, 60, 100, 200, 800), (2, 67, 90, 1000, 1600), (1, 64, 110, 2000, 2400), (2, 72, 100, 2800, 3500)]


def general(part, subtype, data):
    n = len(data) + 2
    return [0xF0000000 | part << 16 | n] + list(data) + [0xC0000000 | subtype << 16 | n]


def note_request(part, instrument):
    info = struct.pack('>BBhi', 0, 0, 8, 0)
    tone = struct.pack('>I32s32sii', 0x73732020, b'', b'', instrument, instrument)
    return general(part, 1, struct.unpack('>21I', info + tone))


def write_text(path):
    lines = ['# ' + os.path.basename(path) + ': written by make_tune_midi.py; the notes of tune_notes.mid', 'header']
    for part, instrument in ((1, 1), (2, 41)):
        lines.append(' '.join('%08X' % w for w in note_request(part, instrument)))
    lines.append('60000000')
    lines.append('tune')
    for part in (1, 2):
        lines.append('%08X %08X  # volume 100 and expression 127 (8.8)' % (
            0x40000000 | part << 24 | 7 << 16 | 100 << 8, 0x40000000 | part << 24 | 11 << 16 | 127 << 8))
    now = 0
    for part, key, velocity, on, off in NOTES:
        lines.append('%08X  # rest %d' % (on - now, on - now))
        now = on
        lines.append('%08X  # part %d key %d velocity %d for %d' % (
            0x20000000 | part << 24 | (key - 32) << 18 | velocity << 11 | (off - on), part, key, velocity, off - on))
    lines.append('%08X  # rest to %d' % (int(END * 1000) - now, int(END * 1000)))
    lines.append('60000000')
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


def main():
    mid = mido.MidiFile(ticks_per_beat=480)
    track = mido.MidiTrack()
    mid.tracks.append(track)
    track.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
    now = 0
    for at, message in EVENTS:
        track.append(message.copy(time=ticks(at) - now))
        now = ticks(at)
    track.append(mido.MetaMessage('end_of_track', time=ticks(END) - now))
    here = os.path.dirname(os.path.abspath(__file__))
    mid.save(os.path.join(here, 'tune_notes.mid'))
    write_text(os.path.join(here, 'tune_notes.txt'))


main()
