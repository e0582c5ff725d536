#!/usr/bin/python3
# Writes note_channel.mid with python3-mido: the events the note channel sound test plays through the
# note allocator, for `fluidsynth -F` with FluidR3_GM. Channel 1 (mido's 0); 120 beats a minute at 480
# ticks a beat, so a tick is 1/960 s. Volume (7) and expression (11) are set explicitly, as the note
# channel's are; a program change; a pitch bend of +1 semitone (4096 on the 2-semitone range) and back;
# a note held past its end by the sustain pedal (64).
# Also writes note_channel_messages.txt: the messages `vistrel music notes --capture` is to give for the
# tool test's two runs on the General MIDI device (one line each: the event's milliseconds, then the
# message's bytes in hex).
import os

import mido

EVENTS = [
    (0.000, mido.Message('control_change', channel=0, control=7, value=100)),
    (0.000, mido.Message('control_change', channel=0, control=11, value=127)),
    (0.000, mido.Message('program_change', channel=0, program=0)),
    (0.200, mido.Message('note_on', channel=0, note=60, velocity=100)),
    (0.800, mido.Message('note_on', channel=0, note=60, velocity=0)),
    (1.000, mido.Message('program_change', channel=0, program=40)),
    (1.200, mido.Message('note_on', channel=0, note=67, velocity=100)),
    (1.800, mido.Message('note_on', channel=0, note=67, velocity=0)),
    (1.950, mido.Message('pitchwheel', channel=0, pitch=4096)),
    (2.000, mido.Message('note_on', channel=0, note=64, velocity=90)),
    (2.600, mido.Message('note_on', channel=0, note=64, velocity=0)),
    (2.800, mido.Message('pitchwheel', channel=0, pitch=0)),
    (3.000, mido.Message('control_change', channel=0, control=64, value=127)),
    (3.000, mido.Message('note_on', channel=0, note=72, velocity=100)),
    (3.200, mido.Message('note_on', channel=0, note=72, velocity=0)),
    (3.700, mido.Message('control_change', channel=0, control=64, value=0)),
]
END = 4.5


def ticks(seconds):
    return round(seconds * 960)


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
    mid.save(os.path.join(here, 'note_channel.mid'))
    # Named MIDI channel 3 (mido's 2), modulation 50; then a kit on the drum channel 10 (mido's 9).
    # The device ends notes with a velocity-0 note-on.
    runs = [
        [(0, mido.Message('note_on', channel=2, note=60, velocity=100)),
         (100, mido.Message('control_change', channel=2, control=1, value=50)),
         (500, mido.Message('note_on', channel=2, note=60, velocity=0)),
         (500, mido.Message('note_on', channel=2, note=64, velocity=90)),
         (800, mido.Message('note_on', channel=2, note=64, velocity=0))],
        [(0, mido.Message('note_on', channel=9, note=36, velocity=100)),
         (100, mido.Message('note_on', channel=9, note=36, velocity=0))],
    ]
    with open(os.path.join(here, 'note_channel_messages.txt'), 'w') as out:
        for i, run in enumerate(runs):
            out.write('run %d\n' % (i + 1))
            for ms, m in run:
                out.write('%d %s\n' % (ms, ' '.join('%02x' % b for b in m.bytes())))


if __name__ == '__main__':
    main()
