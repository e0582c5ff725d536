#!/usr/bin/python3
# Writes the dense Standard MIDI file the import benchmark converts: format 1, 16 tracks (track k
# plays on MIDI channel k), 300,000 channel events in all (18,750 a track: note-ons and note-offs,
# each note held to the next event), about 1.8 MB. 15360 ticks a beat make every delta take three
# bytes; track 0 also holds a tempo map of 8 tempos. The file lasts about 2.9 hours, inside the
# importer's range. python3-mido writes it (mido itself, not the bytes below, decides the layout).
#
# Usage: /usr/bin/python3 make_dense_smf.py OUT.mid
import sys

import mido

TRACKS = 16
EVENTS_PER_TRACK = 18750


def main():
    mid = mido.MidiFile(type=1, ticks_per_beat=15360)
    for k in range(TRACKS):
        track = mido.MidiTrack()
        mid.tracks.append(track)
        if k == 0:
            for i in range(8):
                track.append(mido.MetaMessage('set_tempo', tempo=400000 + 25000 * i, time=0 if i == 0 else 1))
        track.append(mido.Message('program_change', channel=k, program=(k * 5) % 128, time=0))
        for i in range(EVENTS_PER_TRACK // 2):
            pitch = 36 + (i * 7 + k * 3) % 60
            delta = 16384 + (i * 37 + k * 11) % 2000
            track.append(mido.Message('note_on', channel=k, note=pitch, velocity=40 + (i + k) % 80, time=delta))
            track.append(mido.Message('note_off', channel=k, note=pitch, velocity=0, time=delta))
    mid.save(sys.argv[1])


if __name__ == '__main__':
    main()
