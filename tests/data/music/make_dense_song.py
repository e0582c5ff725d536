#!/usr/bin/python3
# Writes the dense song the music playback benchmark plays: format 1, three minutes at 120 beats a
# minute, 16 tracks on the 16 MIDI channels (10 the drums), each with its program, volume (CC7) and
# expression (CC11) set, a note starting every quarter of a second and held 1.5 s: about 96 notes
# sound at once. python3-mido writes it.
#
# Usage: /usr/bin/python3 make_dense_song.py OUT.mid
import sys

import mido

SECONDS = 180
TICKS = 480          # a beat, half a second
STEP = TICKS // 2    # a quarter of a second
HOLD = TICKS * 3     # 1.5 s


def main():
    mid = mido.MidiFile(type=1, ticks_per_beat=TICKS)
    for ch in range(16):
        track = mido.MidiTrack()
        mid.tracks.append(track)
        program = 0 if ch == 9 else (ch * 8 + 1) % 128  # the standard kit on the drum channel
        events = [(0, mido.Message('program_change', channel=ch, program=program)),
                  (0, mido.Message('control_change', channel=ch, control=7, value=90)),
                  (0, mido.Message('control_change', channel=ch, control=11, value=110))]
        n = SECONDS * 4 - 6
        for i in range(n):
            pitch = 35 + (i * 5 + ch) % 46 if ch == 9 else 40 + (i * 7 + ch * 3) % 40
            events.append((i * STEP + ch, mido.Message('note_on', channel=ch, note=pitch, velocity=70 + (i + ch) % 50)))
            events.append((i * STEP + ch + HOLD, mido.Message('note_off', channel=ch, note=pitch, velocity=0)))
        events.sort(key=lambda e: e[0])
        last = 0
        for tick, msg in events:
            track.append(msg.copy(time=tick - last))
            last = tick
    mid.save(sys.argv[1])


if __name__ == '__main__':
    main()
