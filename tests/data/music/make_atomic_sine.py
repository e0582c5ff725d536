#!/usr/bin/python3
"""Writes the twin of the software synthesizer tests' atomic instrument (python3's struct and math, and
python3-mido for the MIDI file), through make_banks.py's SF2 writer: atomic_sine.sf2, a looped 440 Hz sine
(2205 frames, 22 cycles, at 44100 Hz, root key 69, amplitude 0.5) with a 100 ms attack and a 300 ms
release; and atomic_sine.mid, keys 57, 69 and 81 at velocity 100, each held 0.6 s, starting at 0.1, 1.1
and 2.1 s (120 beats a minute, 480 ticks a beat). The test reads the sine's samples from the SF2 to build
its atomic instrument. Run with no arguments it rewrites both files beside itself, byte for byte the
same each time."""
import math
import os
import sys

import mido

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from make_banks import SF2, ATTACK_VOL, RELEASE_VOL, SAMPLE_ID, SAMPLE_MODES, INSTRUMENT, timecents, wave24  # noqa

NOTES = [(57, 0.1), (69, 1.1), (81, 2.1)]
HOLD = 0.6


def main(out):
    b = SF2()
    sine = b.sample('sine440', wave24(2205, lambda i: 0.5 * math.sin(2 * math.pi * 440 * i / 44100)), 44100, 69,
                    loop=(0, 2205))
    inst = b.inst('Sine', [([(ATTACK_VOL, timecents(0.100)), (RELEASE_VOL, timecents(0.300)), (SAMPLE_MODES, 1),
                             (SAMPLE_ID, sine)], [])])
    b.preset('Sine', 0, 0, [([(INSTRUMENT, inst)], [])])
    b.write(os.path.join(out, 'atomic_sine.sf2'), 'Atomic instrument twin')

    mid = mido.MidiFile(ticks_per_beat=480)
    track = mido.MidiTrack()
    mid.tracks.append(track)
    track.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
    ticks = lambda seconds: int(round(seconds * 960))
    events = [(0.0, mido.Message('program_change', channel=0, program=0))]
    for key, at in NOTES:
        events.append((at, mido.Message('note_on', channel=0, note=key, velocity=100)))
        events.append((at + HOLD, mido.Message('note_off', channel=0, note=key, velocity=0)))
    now = 0
    for at, message in events:
        message.time = ticks(at) - now
        now = ticks(at)
        track.append(message)
    track.append(mido.MetaMessage('end_of_track', time=ticks(3.2) - now))
    mid.save(os.path.join(out, 'atomic_sine.mid'))


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else HERE)
