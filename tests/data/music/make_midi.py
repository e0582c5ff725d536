#!/usr/bin/python3
"""Writes the MIDI files the synthesizer's reference renderings play (python3-mido): notes.mid, the
sine (program 0) at key 69, velocity 100, from 0.1 s to 1.1 s, then the saw (program 1) at key 60,
velocity 100, from 1.6 s to 2.4 s; 120 beats a minute, 480 ticks a beat. Run with no arguments it
rewrites the file beside itself, byte for byte the same each time."""
import os
import sys

import mido

HERE = os.path.dirname(os.path.abspath(__file__))


def main(out):
    mid = mido.MidiFile(ticks_per_beat=480)
    track = mido.MidiTrack()
    mid.tracks.append(track)
    track.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
    ticks = lambda seconds: int(round(seconds * 960))
    events = [(0.0, mido.Message('program_change', channel=0, program=0)),
              (0.1, mido.Message('note_on', channel=0, note=69, velocity=100)),
              (1.1, mido.Message('note_off', channel=0, note=69, velocity=0)),
              (1.5, mido.Message('program_change', channel=1, program=1)),
              (1.6, mido.Message('note_on', channel=1, note=60, velocity=100)),
              (2.4, mido.Message('note_off', channel=1, note=60, velocity=0))]
    now = 0
    for at, message in events:
        message.time = ticks(at) - now
        now = ticks(at)
        track.append(message)
    track.append(mido.MetaMessage('end_of_track', time=ticks(3.0) - now))
    mid.save(os.path.join(out, 'notes.mid'))


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else HERE)
