#!/usr/bin/python3
# Writes DIR/dense.mid (python3-mido) and DIR/dense.txt (a tune for `vistrel music tune` at time scale
# 1000) of the same dense music lasting SECONDS: eight parts on channels 1-8 with general MIDI programs,
# each starting a 150 ms note every 125 ms (64 notes a second, about ten sounding at once), volume and
# expression set explicitly. Usage: make_dense_tune.py DIR SECONDS
import os
import struct
import sys

import mido

PROGRAMS = [0, 24, 32, 40, 48, 56, 73, 80]


def notes(seconds):
    out = []
    for part, program in enumerate(PROGRAMS, start=1):
        base = 36 + 4 * part
        for i in range(int(seconds * 8)):
            at = i * 125 + part * 7
            if at + 150 > seconds * 1000:
                break
            out.append((at, part, base + (i * 5 + part) % 24, 70 + (i * 3) % 50, 150))
    return sorted(out)


def general(part, subtype, data):
    n = len(data) + 2
    return [0xF0000000 | part << 16 | n] + list(data) + [0xC0000000 | subtype << 16 | n]


def write_text(path, seconds, events):
    lines = ['header']
    for part, program in enumerate(PROGRAMS, start=1):
        info = struct.pack('>BBhi', 0, 0, 16, 0)
        tone = struct.pack('>I32s32sii', 0x73732020, b'', b'', program + 1, program + 1)
        lines.append(' '.join('%08X' % w for w in general(part, 1, struct.unpack('>21I', info + tone))))
    lines.append('tune')
    for part in range(1, len(PROGRAMS) + 1):
        lines.append('%08X %08X' % (0x40000000 | part << 24 | 7 << 16 | 100 << 8,
                                    0x40000000 | part << 24 | 11 << 16 | 127 << 8))
    now = 0
    for at, part, key, velocity, duration in events:
        if at > now:
            lines.append('%08X' % (at - now))
            now = at
        lines.append('%08X' % (0x20000000 | part << 24 | (key - 32) << 18 | velocity << 11 | duration))
    lines.append('%08X' % (seconds * 1000 - now))
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


def write_midi(path, seconds, events):
    timed = []
    for part, program in enumerate(PROGRAMS, start=1):
        c = part - 1
        timed += [(0, 0, mido.Message('program_change', channel=c, program=program)),
                  (0, 0, mido.Message('control_change', channel=c, control=7, value=100)),
                  (0, 0, mido.Message('control_change', channel=c, control=11, value=127))]
    for at, part, key, velocity, duration in events:
        timed.append((at, 2, mido.Message('note_on', channel=part - 1, note=key, velocity=velocity)))
        timed.append((at + duration, 1, mido.Message('note_on', channel=part - 1, note=key, velocity=0)))
    timed.sort(key=lambda e: (e[0], e[1]))
    mid = mido.MidiFile(ticks_per_beat=480)  # 120 beats a minute: a tick is 1/960 s
    track = mido.MidiTrack()
    mid.tracks.append(track)
    track.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
    now = 0
    for at, _, message in timed:
        t = round(at * 0.96)
        track.append(message.copy(time=t - now))
        now = t
    track.append(mido.MetaMessage('end_of_track', time=round(seconds * 960) - now))
    mid.save(path)


def main():
    out, seconds = sys.argv[1], int(sys.argv[2])
    events = notes(seconds)
    write_text(os.path.join(out, 'dense.txt'), seconds, events)
    write_midi(os.path.join(out, 'dense.mid'), seconds, events)


main()
