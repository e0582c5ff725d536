#!/usr/bin/env python3
"""Makes the movies "from the wild" the tests read: small files written by ffmpeg in the forms
real muxers use (negative composition offsets, fragments, 24-bit and float sound, A-law and
mu-law, sound descriptions of version 2, MPEG-4 sound whose stored channel count is not the
real one), and copies of a tiny ffmpeg movie rewritten where ffmpeg cannot write the case
(extreme edits, durations and time scales, unknown durations, empty or duplicated tables,
deep nesting, data references to other files). Beside them, ffprobe's word on each: its
streams and packets where it reads the file, and whether it refuses it.

Run from anywhere: python3 make_wild.py  (needs Debian's ffmpeg/ffprobe). Every encode is
single-threaded with bit-exact flags, so a rerun gives the same bytes on the same ffmpeg build.
"""
import json
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from atom_tree import Atom, Movie, full, set_table, table  # noqa: E402

os.chdir(HERE)
FF = ['ffmpeg', '-v', 'error', '-y', '-nostdin']
EXACT = ['-map_metadata', '-1', '-fflags', '+bitexact', '-flags:v', '+bitexact', '-flags:a', '+bitexact']
VIDEO = ['-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=10:duration=1']
X264 = ['-c:v', 'libx264', '-threads', '1', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-bf', '2', '-g', '5']


def sine(rate, seconds):
    return ['-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=%d:duration=%g' % (rate, seconds)]


def ffmpeg(*args):
    subprocess.run(FF + list(args), check=True)


def ffprobe(*args):
    return subprocess.run(['ffprobe', '-v', 'error'] + list(args), capture_output=True, text=True)


# ---- Written by ffmpeg ----

# The tiny movie every rewrite starts from: 10 frames of 64x48 H.264 with B-frames, and AAC.
ffmpeg(*VIDEO, *sine(8000, 1), *EXACT, *X264, '-c:a', 'aac', '-b:a', '16k', '-shortest', 'tiny.mov')
# Negative composition offsets: with edit lists off, the muxer writes 'ctts' of version 1.
ffmpeg(*VIDEO, *EXACT, *X264, '-use_editlist', '0', '-movflags', '+negative_cts_offsets', 'ctts_v1.mp4')
# Fragments: every sample in 'moof' atoms (an empty movie atom), and the first fragment in the
# movie atom itself.
VIDEO2 = ['-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=10:duration=2']
ffmpeg(*VIDEO2, *EXACT, *X264, '-movflags', 'frag_keyframe+empty_moov', 'fragmented.mp4')
ffmpeg(*VIDEO2, *EXACT, *X264, '-movflags', 'frag_keyframe', 'fragmented_moov.mp4')
# Sound whose stored sample size or channel count is not what it means.
SOUNDS = [
    ('pcm_s24.mov', sine(8000, 0.05) + ['-c:a', 'pcm_s24be']),  # version 1, 'in24'
    ('pcm_s32.mov', sine(8000, 0.05) + ['-c:a', 'pcm_s32be']),  # version 1, 'in32'
    ('pcm_f32.mov', sine(8000, 0.05) + ['-c:a', 'pcm_f32be']),  # version 1, 'fl32'
    ('pcm_f64.mov', sine(8000, 0.05) + ['-c:a', 'pcm_f64be']),  # version 1, 'fl64'
    ('alaw.mov', sine(8000, 0.05) + ['-c:a', 'pcm_alaw']),
    ('ulaw.mov', sine(8000, 0.05) + ['-c:a', 'pcm_mulaw']),
    ('lpcm_96k.mov', sine(96000, 0.01) + ['-c:a', 'pcm_s24le']),  # a rate above 16 bits: version 2
    ('aac_mono.mp4', sine(8000, 0.2) + ['-c:a', 'aac', '-b:a', '16k']),  # stored as 2 channels
    ('aac_6ch.mp4', sine(8000, 0.2) + ['-c:a', 'aac', '-b:a', '32k', '-ac', '6']),
]
for name, args in SOUNDS:
    ffmpeg(*args, *EXACT, name)


# ---- Rewritten from the tiny movie ----

def tiny():
    return Movie('tiny.mov')


def video(m):
    return m.tracks()[0]


def edits_of(trak):
    return trak.find(b'edts', b'elst')


def set_edits(trak, entries, version=0):
    """entries: (duration, media time, rate); the track's duration follows."""
    fmt = 'Ii' if version == 0 else 'Qq'
    set_table(edits_of(trak), version, 0, fmt + 'i', entries)
    set_track_duration(trak, sum(e[0] for e in entries), version)


def set_track_duration(trak, duration, version=None):
    tkhd = trak.find(b'tkhd')
    v = tkhd.payload[0]
    if version is None:
        version = v
    p = tkhd.payload
    if v == 0:
        created, modified, track_id, reserved, _ = struct.unpack('>IIIII', p[4:24])
        rest = p[24:]
    else:
        created, modified, track_id, reserved, _ = struct.unpack('>QQIIQ', p[4:36])
        rest = p[36:]
    if version == 0:
        head = struct.pack('>IIIII', created, modified, track_id, reserved, duration)
    else:
        head = struct.pack('>QQIIQ', created, modified, track_id, reserved, duration)
    tkhd.payload = full(version, int.from_bytes(p[1:4], 'big'), head) + rest


def dated_header(atom, time_scale=None, duration=None, version=None):
    """'mvhd' or 'mdhd': sets the time scale and duration, in the version asked for."""
    p = atom.payload
    v = p[0]
    if v == 0:
        created, modified, scale, dur = struct.unpack('>IIII', p[4:20])
        rest = p[20:]
    else:
        created, modified, scale, dur = struct.unpack('>QQIQ', p[4:32])
        rest = p[32:]
    scale = scale if time_scale is None else time_scale
    dur = dur if duration is None else duration
    version = v if version is None else version
    fmt = '>IIII' if version == 0 else '>QQIQ'
    atom.payload = full(version, int.from_bytes(p[1:4], 'big'), struct.pack(fmt, created, modified, scale, dur)) + rest


def movie_duration(m, duration, version=None):
    dated_header(m.moov.find(b'mvhd'), duration=duration, version=version)


def stbl(trak):
    return trak.find(b'mdia', b'minf', b'stbl')


def child(parent, kind):
    return next(c for c in parent.children if c.kind == kind)


def media_part(trak):
    """The duration of the track's one non-empty edit."""
    return max(e[0] for e in table(edits_of(trak), 'IiI')[2])


def rewrite(name, edit):
    m = tiny()
    edit(m)
    m.save(name)


# Extreme edits, durations and time scales: each a valid file whose arithmetic passes 32 bits.
def empty_edit(duration):
    def edit(m):
        longest = 0
        for t in m.tracks():
            entries = table(edits_of(t), 'IiI')[2]
            longest = max(longest, duration + sum(e[0] for e in entries))
            set_edits(t, [(duration, -1, 0x10000)] + entries)
        movie_duration(m, longest)
    return edit


def huge_v1_edits(m):
    parts = [media_part(t) for t in m.tracks()]
    for t, part in zip(m.tracks(), parts):
        start = table(edits_of(t), 'IiI')[2][-1][1]
        set_edits(t, [(1 << 62, -1, 0x10000), (part, start, 0x10000)], version=1)
    movie_duration(m, (1 << 62) + max(parts), version=1)


def media_time_past_the_media(m):
    # An edit whose media time lies far past the media's samples, in 64 bits.
    parts = [media_part(t) for t in m.tracks()]
    for t, part in zip(m.tracks(), parts):
        set_edits(t, [(part, (1 << 62), 0x10000), (part, 0, 0x10000)], version=1)
    movie_duration(m, 2 * max(parts))


def extreme_rates(m):
    # The fastest and slowest rates an edit can hold, and a negative one.
    parts = [media_part(t) for t in m.tracks()]
    for t, part in zip(m.tracks(), parts):
        set_edits(t, [(part, 0, 0x7FFFFFFF), (part, 0, 1), (part, 0, -0x10000), (part, 0, 0x10000)])
    movie_duration(m, 4 * max(parts))


def extreme_time_scales(m):
    # The movie counts in the largest time scale, the media in the smallest.
    dated_header(m.moov.find(b'mvhd'), time_scale=0x7FFFFFFF)
    for t in m.tracks():
        dated_header(t.find(b'mdia', b'mdhd'), time_scale=1)
        set_edits(t, [(0x7FFFFFFF * 2, 0, 0x10000)], version=1)
    movie_duration(m, 0x7FFFFFFF * 2, version=1)


def time_scale_of(atom):
    p = atom.payload
    return struct.unpack('>I', p[12:16] if p[0] == 0 else p[20:24])[0]


def longest_sample_durations(m):
    # Every sample lasts 2^31 - 1 units: decode times pass 32 bits after the second sample.
    movie_scale = time_scale_of(m.moov.find(b'mvhd'))
    longest = 0
    for t in m.tracks():
        s = stbl(t)
        stts = child(s, b'stts')
        v, f, runs = table(stts, 'II')
        count = sum(n for n, _ in runs)
        set_table(stts, v, f, 'II', [(count, 0x7FFFFFFF)])
        s.children = [c for c in s.children if c.kind != b'ctts']
        mdhd = t.find(b'mdia', b'mdhd')
        dated_header(mdhd, duration=count * 0x7FFFFFFF, version=1)
        t.children = [c for c in t.children if c.kind != b'edts']
        duration = count * 0x7FFFFFFF * movie_scale // time_scale_of(mdhd)
        set_track_duration(t, duration, 1)
        longest = max(longest, duration)
    movie_duration(m, longest, 1)


def extreme_display_offsets(m):
    # Composition offsets of version 1 at both ends of 32 bits.
    c = child(stbl(video(m)), b'ctts')
    v, f, e = table(c, 'II')
    values = [0x7FFFFFFF, 0x80000001]
    set_table(c, 1, f, 'Ii', [(n, struct.unpack('>i', struct.pack('>I', values[i % 2]))[0]) for i, (n, _) in enumerate(e)])


rewrite('empty_edit_2e30.mov', empty_edit(1 << 30))
rewrite('empty_edit_u32.mov', empty_edit(0xFFFF0000))
rewrite('edits_v1_2e62.mov', huge_v1_edits)
rewrite('edit_media_time_2e62.mov', media_time_past_the_media)
rewrite('edit_rates.mov', extreme_rates)
rewrite('time_scales.mov', extreme_time_scales)
rewrite('stts_2e31.mov', longest_sample_durations)
rewrite('ctts_2e31.mov', extreme_display_offsets)


# Unknown durations: version-1 headers whose 64-bit durations are all ones, as smooth-streaming
# muxers write them, and no edit list; the durations must come from the samples.
def unknown_durations(m):
    all_ones = (1 << 64) - 1
    dated_header(m.moov.find(b'mvhd'), duration=all_ones, version=1)
    for t in m.tracks():
        t.children = [c for c in t.children if c.kind != b'edts']
        set_track_duration(t, all_ones, 1)
        dated_header(t.find(b'mdia', b'mdhd'), duration=all_ones, version=1)


rewrite('unknown_duration.mov', unknown_durations)


# Sample tables that cannot be read, and where.
def empty_table(kind):
    def edit(m):
        s = stbl(video(m))
        c = child(s, kind)
        c.payload = full(0, 0, struct.pack('>I', 0))
    return edit


def no_descriptions(m):
    child(stbl(video(m)), b'stsd').payload = full(0, 0, struct.pack('>I', 0))


def second_description_named(m):
    # The last run of chunks names description 2 of a table that has one.
    c = child(stbl(video(m)), b'stsc')
    v, f, e = table(c, 'III')
    e[-1] = (e[-1][0], e[-1][1], 2)
    if len(e) == 1:
        e = [(1, e[0][1], 1), (2, e[0][1], 2)]
    set_table(c, v, f, 'III', e)


def twice(path_to_parent, kind):
    def edit(m):
        parent = video(m).find(*path_to_parent) if path_to_parent else video(m)
        i = next(i for i, c in enumerate(parent.children) if c.kind == kind)
        copy = Atom(kind, parent.children[i].payload, parent.children[i].children)
        parent.children.insert(i + 1, copy)
    return edit


def nested_user_data(m):
    inner = Atom(b'udta', children=[])
    outer = inner
    for _ in range(300):
        outer = Atom(b'udta', children=[outer])
    m.moov.children.append(outer)


rewrite('stts_empty.mov', empty_table(b'stts'))
rewrite('stsc_empty.mov', empty_table(b'stsc'))
rewrite('stco_empty.mov', empty_table(b'stco'))
rewrite('stsd_empty.mov', no_descriptions)
rewrite('stsc_description_2.mov', second_description_named)
rewrite('two_stsd.mov', twice((b'mdia', b'minf', b'stbl'), b'stsd'))
rewrite('two_minf.mov', twice((b'mdia',), b'minf'))
rewrite('two_stbl.mov', twice((b'mdia', b'minf'), b'stbl'))
rewrite('nested_udta.mov', nested_user_data)


# Data references to other files. The media data of these copies is zeroed: their samples are
# right only when read from the file the reference names.
def outside_reference(url):
    def edit(m):
        for t in m.tracks():
            dref = t.find(b'mdia', b'minf', b'dinf', b'dref')
            entry = struct.pack('>I4sI', 12 + len(url) + 1, b'url ', 0) + url + b'\0'
            dref.payload = full(0, 0, struct.pack('>I', 1) + entry)
        for a in m.top:
            if a.kind == b'mdat':
                a.payload = bytes(len(a.payload))
    return edit


rewrite('ref_inside.mov', outside_reference(b'tiny.mov'))
rewrite('ref_climbs_out.mov', outside_reference(b'../wild/tiny.mov'))


# ---- ffprobe's word ----

READ = ['tiny.mov', 'ctts_v1.mp4', 'fragmented.mp4', 'fragmented_moov.mp4'] + [n for n, _ in SOUNDS]
STREAM_FIELDS = ['id', 'codec_name', 'codec_type', 'time_base', 'nb_frames', 'sample_rate', 'channels',
                 'bits_per_sample', 'sample_fmt', 'width', 'height']
PACKET_FIELDS = ['stream_index', 'pts', 'dts', 'duration', 'size', 'pos', 'flags', 'data_hash']


def keep(records, fields):
    return [{k: r[k] for k in fields if k in r} for r in records]


def write_json(path, value):
    with open(path, 'w') as f:
        json.dump(value, f, indent=1, sort_keys=True)
        f.write('\n')


# The fields the tests compare, in the shapes of ffprobe's own reports: NAME.probe.json (format
# duration and streams) and NAME.packets.json (every packet, edit lists ignored, with its MD5).
for name in READ:
    base = os.path.splitext(name)[0]
    probe = json.loads(ffprobe('-show_format', '-show_streams', '-of', 'json', name).stdout)
    write_json(base + '.probe.json', {'format': {'duration': probe['format']['duration']},
                                      'streams': keep(probe['streams'], STREAM_FIELDS)})
    packets = json.loads(ffprobe('-ignore_editlist', '1', '-show_packets', '-show_data_hash', 'md5', '-of', 'json',
                                 name).stdout)['packets']
    write_json(base + '.packets.json', {'packets': keep(packets, PACKET_FIELDS)})

# Whether ffprobe opens each rewritten file at all (its exit status) and how many packets it
# reads from it.
verdicts = {}
for name in sorted(f for f in os.listdir('.') if f.endswith('.mov') and f not in READ):
    r = ffprobe('-count_packets', '-show_entries', 'stream=nb_read_packets', '-of', 'json', name)
    counts = [int(s.get('nb_read_packets', 0)) for s in json.loads(r.stdout or '{}').get('streams', [])] \
        if r.returncode == 0 else []
    verdicts[name] = {'status': r.returncode, 'packets': counts}
write_json('ffprobe_verdicts.json', verdicts)

# The fragments ffprobe's demuxer walks in each fragmented file ('moof' atoms in its trace).
fragments = {}
for name in ['fragmented.mp4', 'fragmented_moov.mp4']:
    trace = subprocess.run(['ffprobe', '-v', 'trace', name], capture_output=True, text=True).stderr
    fragments[name] = sum(1 for line in trace.splitlines() if "type:'moof' parent:'root'" in line)
write_json('ffprobe_fragments.json', fragments)
subprocess.run('ffmpeg -version | head -1 | sed "s/ Copyright.*//" > ffmpeg.version', shell=True, check=True)
