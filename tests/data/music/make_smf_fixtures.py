#!/usr/bin/python3
# Writes the Standard MIDI file import fixtures with python3-mido and, beside each, the notes mido's
# own parse of the file gives (smf_*.mid.notes), for the import tests to compare field by field.
#
# Notes are paired newest first per track, channel and pitch (a note-on of velocity 0 ends a note);
# times go through track 0's tempo map in 10-microsecond units, each segment rounded down, then into
# media time at 600 per second. `midicsv` (a second, independent reader) must agree with mido on every
# note event of every file, or the script stops.
#
# Run from this folder: /usr/bin/python3 make_smf_fixtures.py
import subprocess
import sys

import mido

SCALE = 600


def drum_kit(p):
    if p > 48:
        return 16433
    if p != 25:
        p &= ~7
    return 16409 if p == 32 else p + 16385


def format1():
    f = mido.MidiFile(type=1, ticks_per_beat=96)
    t0 = mido.MidiTrack()
    t0.append(mido.MetaMessage('track_name', name='Tempo map', time=0))
    t0.append(mido.MetaMessage('copyright', text='(c) fixtures', time=0))
    t0.append(mido.MetaMessage('set_tempo', tempo=600000, time=0))
    t0.append(mido.MetaMessage('set_tempo', tempo=400000, time=192))
    t0.append(mido.MetaMessage('set_tempo', tempo=1000000, time=100))
    t0.append(mido.MetaMessage('end_of_track', time=500))
    f.tracks.append(t0)
    t1 = mido.MidiTrack()
    t1.append(mido.Message('control_change', channel=0, control=0, value=1, time=0))
    t1.append(mido.Message('program_change', channel=0, program=5, time=0))
    t1.append(mido.Message('note_on', channel=0, note=60, velocity=100, time=10))
    # Overlapping notes of one pitch end newest first.
    t1.append(mido.Message('note_on', channel=0, note=60, velocity=90, time=20))
    t1.append(mido.Message('note_off', channel=0, note=60, velocity=0, time=30))
    t1.append(mido.Message('note_on', channel=0, note=60, velocity=0, time=40))
    t1.append(mido.Message('note_on', channel=0, note=20, velocity=70, time=5))
    t1.append(mido.Message('note_on', channel=0, note=100, velocity=71, time=0))
    t1.append(mido.Message('note_off', channel=0, note=20, velocity=0, time=50))
    t1.append(mido.Message('note_off', channel=0, note=100, velocity=0, time=0))
    # A tempo in track 1 only marks the time.
    t1.append(mido.MetaMessage('set_tempo', tempo=250000, time=0))
    t1.append(mido.Message('program_change', channel=1, program=40, time=0))
    for i in range(6):
        t1.append(mido.Message('note_on', channel=1, note=64 + i, velocity=60 + i, time=7))
        t1.append(mido.Message('note_on', channel=1, note=64 + i, velocity=0, time=11))
    # A long note: past 2047 media units, so an extended note.
    t1.append(mido.Message('note_on', channel=1, note=50, velocity=80, time=0))
    t1.append(mido.Message('note_off', channel=1, note=50, velocity=0, time=900))
    t1.append(mido.MetaMessage('end_of_track', time=0))
    f.tracks.append(t1)
    t2 = mido.MidiTrack()
    t2.append(mido.Message('program_change', channel=9, program=25, time=0))
    for i, n in enumerate((36, 38, 42, 36)):
        t2.append(mido.Message('note_on', channel=9, note=n, velocity=100, time=24))
        t2.append(mido.Message('note_off', channel=9, note=n, velocity=0, time=12))
    t2.append(mido.Message('program_change', channel=9, program=40, time=0))
    t2.append(mido.Message('note_on', channel=9, note=40, velocity=101, time=3))
    # Still sounding at the end of track: ends there.
    t2.append(mido.MetaMessage('end_of_track', time=50))
    f.tracks.append(t2)
    return f


def format0():
    f = mido.MidiFile(type=0, ticks_per_beat=480)
    t = mido.MidiTrack()
    t.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
    t.append(mido.Message('program_change', channel=2, program=0, time=0))
    t.append(mido.Message('program_change', channel=3, program=73, time=0))
    # Chords written with running status (mido writes it for repeated statuses).
    for k in range(8):
        for n in (48, 52, 55):
            t.append(mido.Message('note_on', channel=2, note=n + k, velocity=64, time=0))
        t.append(mido.Message('note_on', channel=3, note=72 + k, velocity=90, time=0))
        t.append(mido.Message('note_on', channel=2, note=48 + k, velocity=0, time=240))
        t.append(mido.Message('note_on', channel=2, note=52 + k, velocity=0, time=0))
        t.append(mido.Message('note_on', channel=2, note=55 + k, velocity=0, time=0))
        t.append(mido.Message('note_off', channel=3, note=72 + k, velocity=0, time=120))
    t.append(mido.MetaMessage('set_tempo', tempo=300000, time=0))
    t.append(mido.Message('note_on', channel=2, note=60, velocity=127, time=0))
    t.append(mido.Message('note_off', channel=2, note=60, velocity=0, time=960))
    t.append(mido.MetaMessage('end_of_track', time=0))
    f.tracks.append(t)
    return f


def tempo_map(f):
    entries = []
    tick = 0
    for m in f.tracks[0]:
        tick += m.time
        if m.type == 'set_tempo':
            entries.append((tick, m.tempo))
    return entries


def to_time(tick, tmap, q):
    time, tempo, cur = 0, 500000, 0
    for et, etempo in tmap:
        if tick <= et:
            break
        time += tempo * et // (10 * q) - tempo * cur // (10 * q)
        tempo, cur = etempo, et
    return time + tempo * tick // (10 * q) - tempo * cur // (10 * q)


# The end time: the latest end of track among tracks holding a note-off, bend, pressure or a queued
# controller (1-31 or 64-119 but data entry), in media time.
def end_of(f):
    q = f.ticks_per_beat
    tmap = tempo_map(f)
    end = 0
    for track in f.tracks:
        tick, ends = 0, False
        for m in track:
            tick += m.time
            if m.type == 'note_off' or (m.type == 'note_on' and m.velocity == 0) or m.type in ('pitchwheel', 'aftertouch'):
                ends = True
            if m.type == 'control_change' and (1 <= m.control <= 31 or 64 <= m.control <= 119) and m.control != 6:
                ends = True
            if m.type == 'end_of_track' and ends:
                end = max(end, to_time(tick, tmap, q))
    return end * SCALE // 100000


def notes_of(f):
    q = f.ticks_per_beat
    tmap = tempo_map(f)
    out = []
    for track in f.tracks:
        bank = [0] * 16
        inst = [-1] * 16
        inst[9] = 16385
        sounding = {}
        tick = 0

        def end(ch, pitch, at):
            stack = sounding.get((ch, pitch))
            if not stack:
                return
            start, vel, instrument = stack.pop()
            s, e = to_time(start, tmap, q), to_time(at, tmap, q)
            out.append((s * SCALE // 100000, e * SCALE // 100000 - s * SCALE // 100000, pitch, vel, ch, instrument))

        for m in track:
            tick += m.time
            if m.type == 'control_change' and m.control == 0:
                bank[m.channel] = m.value
            elif m.type == 'program_change':
                inst[m.channel] = drum_kit(m.program) if m.channel == 9 else bank[m.channel] * 128 + m.program + 1
            elif m.type == 'note_on' and m.velocity > 0:
                sounding.setdefault((m.channel, m.note), []).append((tick, m.velocity, inst[m.channel]))
            elif m.type in ('note_on', 'note_off'):
                end(m.channel, m.note, tick)
            elif m.type == 'end_of_track':
                for (ch, pitch), stack in sorted(sounding.items()):
                    while stack:
                        end(ch, pitch, tick)
    return sorted(out)


def midicsv_notes(path):
    rows = subprocess.run(['midicsv', path], check=True, capture_output=True, text=True).stdout.splitlines()
    got = []
    for r in rows:
        c = [x.strip() for x in r.split(',')]
        if c[2] in ('Note_on_c', 'Note_off_c'):
            got.append((int(c[0]), int(c[1]), c[2] == 'Note_on_c' and int(c[5]) > 0, int(c[3]), int(c[4]), int(c[5])))
    return got


def mido_note_events(f):
    got = []
    for i, track in enumerate(f.tracks):
        tick = 0
        for m in track:
            tick += m.time
            if m.type in ('note_on', 'note_off'):
                got.append((i + 1, tick, m.type == 'note_on' and m.velocity > 0, m.channel, m.note, m.velocity))
    return got


def main():
    for name, make in (('smf_format1.mid', format1), ('smf_format0.mid', format0)):
        make().save(name)
        f = mido.MidiFile(name)
        if midicsv_notes(name) != mido_note_events(f):
            sys.exit(name + ': midicsv and mido disagree')
        with open(name + '.notes', 'w') as out:
            out.write('# start duration pitch velocity channel instrument (media time at %d per second)\n' % SCALE)
            for n in notes_of(f):
                out.write(' '.join(str(x) for x in n) + '\n')
            out.write('end %d\n' % end_of(f))


if __name__ == '__main__':
    main()
