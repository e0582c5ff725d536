#!/usr/bin/python3
# Prints what python3-mido reads in a Standard MIDI file, for the export tests to compare with what
# they wrote: a first line "header FORMAT TRACKS DIVISION", then one line per event of each track:
# "TRACK TICK meta TYPE key=value ..." for meta events (keys sorted), "TRACK TICK sysex HEX" for
# system-exclusive data (without F0 and F7), else "TRACK TICK HEX" of the message bytes mido parsed.
# Ticks are absolute (the sum of the deltas mido read).
#
# Usage: /usr/bin/python3 read_smf_mido.py FILE.mid
import sys

import mido


def main():
    m = mido.MidiFile(sys.argv[1])
    print('header', m.type, len(m.tracks), m.ticks_per_beat)
    for n, track in enumerate(m.tracks):
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.is_meta:
                d = msg.dict()
                fields = ' '.join('%s=%s' % (k, d[k]) for k in sorted(d) if k not in ('type', 'time'))
                print(n, tick, 'meta', msg.type, fields)
            elif msg.type == 'sysex':
                print(n, tick, 'sysex', bytes(msg.data).hex())
            else:
                print(n, tick, bytes(msg.bytes()).hex())


main()
