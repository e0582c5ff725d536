#!/bin/sh
# Makes the small movie files the tests read, and the prober's report of each.
# Run from anywhere: ./make_fixtures.sh  (needs Debian's ffmpeg/ffprobe and python3).
# Every encode is single-threaded with bit-exact flags, so a rerun gives the same bytes
# on the same ffmpeg build (the one used: see ffmpeg.version).
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin"
EXACT="-map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact"
X264="-c:v libx264 -threads 1 -preset veryfast -pix_fmt yuv420p -bf 2 -g 25"
AAC="-c:a aac -b:a 48k"
VSRC="-f lavfi -i testsrc=size=160x120:rate=25:duration=2"
ASRC="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2"

ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version

# H.264 with B-frames + AAC. The .mov form keeps the muxer's default edit lists (the
# B-frame delay and the AAC priming become a media time in 'elst'); moov after mdat.
$FF $VSRC $ASRC $EXACT $X264 $AAC -shortest avc_aac.mov
# The same as .mp4 with moov first, with and without edit lists.
$FF $VSRC $ASRC $EXACT $X264 $AAC -shortest -movflags +faststart -use_editlist 1 avc_aac_faststart.mp4
$FF $VSRC $ASRC $EXACT $X264 $AAC -shortest -use_editlist 0 avc_aac_noedit.mp4
# A start offset: each track begins with an empty edit (media time -1).
$FF $VSRC $ASRC $EXACT $X264 $AAC -shortest -output_ts_offset 0.5 avc_aac_offset.mov
# Time scales so large that mvhd, tkhd, elst and mdhd need their 64-bit (version 1) forms.
$FF -f lavfi -i testsrc=size=64x48:rate=10:duration=3 $EXACT -c:v libx264 -threads 1 -preset veryfast \
    -pix_fmt yuv420p -video_track_timescale 2000000000 -movie_timescale 2000000000 v1_times.mov 2>/dev/null
# Big-endian 16-bit PCM ('twos'), stereo, 8 kHz, half a second.
$FF -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.5" -ac 2 $EXACT -c:a pcm_s16be pcm.mov
# The same sound beside a tiny grey video at 8 frames a second: the muxer interleaves them, so
# the sound lies in four chunks (1024, 1024, 1024 and 928 frames), one per video frame's gap.
$FF -f lavfi -i testsrc=size=16x16:rate=8 -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.5" -t 0.5 \
    -ac 2 $EXACT -c:v rawvideo -pix_fmt gray -c:a pcm_s16be pcm_chunked.mov
# The movie the README's `make run` probes: 2 s of 320x240 H.264 + stereo AAC.
$FF -f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i sine=frequency=660:sample_rate=48000:duration=2 \
    $EXACT $X264 -c:a aac -b:a 64k -ac 2 -shortest sample.mov

# Several sample descriptions in one track: two H.264 segments of different sizes joined
# with stream copy. ffmpeg's muxer writes only the first segment's description, so the
# second segment's 'avc1' entry is appended to 'stsd' and its samples are pointed at it
# (one sample per chunk, so the switch falls on a chunk boundary). ffprobe reads it back.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
$FF -f lavfi -i testsrc=size=160x120:rate=10:duration=1 $EXACT -c:v libx264 -threads 1 -g 10 "$tmp/a.mov"
$FF -f lavfi -i testsrc=size=128x96:rate=10:duration=1 $EXACT -c:v libx264 -threads 1 -g 10 "$tmp/b.mov"
printf "file '%s'\nfile '%s'\n" "$tmp/a.mov" "$tmp/b.mov" > "$tmp/list.txt"
$FF -f concat -safe 0 -i "$tmp/list.txt" -c copy $EXACT "$tmp/joined.mov"
python3 - "$tmp/joined.mov" "$tmp/b.mov" "$tmp/a.mov" multidesc.mov <<'PY'
import struct, sys
joined, second, first, out = sys.argv[1:5]
CONTAINERS = {b'moov', b'trak', b'mdia', b'minf', b'stbl'}

def atoms(d, pos, end):
    while pos + 8 <= end:
        size, kind = struct.unpack('>I4s', d[pos:pos + 8])
        assert size >= 8
        yield kind, pos, size
        pos += size

def find(d, path, pos=0, end=None):
    end = len(d) if end is None else end
    for kind, p, size in atoms(d, pos, end):
        if kind == path[0]:
            return (p, size) if len(path) == 1 else find(d, path[1:], p + 8, p + size)
    raise SystemExit('missing ' + path[0].decode())

STBL = [b'moov', b'trak', b'mdia', b'minf', b'stbl']

def stsd_entry(d):
    p, size = find(d, STBL + [b'stsd'])
    n = struct.unpack('>I', d[p + 12:p + 16])[0]
    assert n == 1
    return d[p + 16:p + size]

def sample_count(d):
    p, _ = find(d, STBL + [b'stsz'])
    return struct.unpack('>I', d[p + 16:p + 20])[0]

d = bytearray(open(joined, 'rb').read())
extra = stsd_entry(open(second, 'rb').read())
split = sample_count(open(first, 'rb').read())
sp, ssize = find(d, STBL)
kids = {kind: bytes(d[p:p + size]) for kind, p, size in atoms(d, sp + 8, sp + ssize)}
order = [kind for kind, _, _ in atoms(d, sp + 8, sp + ssize)]

# Absolute offset of every sample from the old chunk table.
stsz = kids[b'stsz']
fixed, count = struct.unpack('>II', stsz[12:20])
sizes = [fixed] * count if fixed else list(struct.unpack('>%dI' % count, stsz[20:20 + 4 * count]))
stsc = kids[b'stsc']
runs = [struct.unpack('>III', stsc[16 + 12 * i:28 + 12 * i]) for i in range(struct.unpack('>I', stsc[12:16])[0])]
stco = kids[b'stco']
chunks = list(struct.unpack('>%dI' % struct.unpack('>I', stco[12:16])[0], stco[16:]))
offsets, s = [], 0
for c, base in enumerate(chunks, 1):
    per = [r for r in runs if r[0] <= c][-1][1]
    for _ in range(per):
        offsets.append(base)
        base += sizes[s]
        s += 1
assert s == count and split < count

def full(kind, body):
    return struct.pack('>I4sI', 12 + len(body), kind, 0) + body

old = kids[b'stsd']
kids[b'stsd'] = full(b'stsd', struct.pack('>I', 2) + old[16:] + extra)
kids[b'stsc'] = full(b'stsc', struct.pack('>IIIIIII', 2, 1, 1, 1, split + 1, 1, 2))
kids[b'stco'] = full(b'stco', struct.pack('>I', count) + struct.pack('>%dI' % count, *offsets))
body = b''.join(kids[k] for k in order)
grow = 8 + len(body) - ssize
mp, msize = find(d, [b'moov'])
assert mp + msize == len(d), 'moov must be last'
# Enlarge every atom on the path to 'stbl'.
for path in ([b'moov'], [b'moov', b'trak'], STBL[:3], STBL[:4]):
    p, size = find(d, path)
    struct.pack_into('>I', d, p, size + grow)
d[sp:sp + ssize] = struct.pack('>I4s', 8 + len(body), b'stbl') + body
open(out, 'wb').write(d)
PY

# Broken files, made from a good one: the movie atom cut short, an atom whose size runs
# past its parent, and an edit list whose entry count is far beyond its payload.
size=$(stat -c %s avc_aac.mov)
head -c $((size - 700)) avc_aac.mov > truncated.mov
python3 - avc_aac.mov corrupt_trak.mov corrupt_elst.mov <<'PY'
import struct, sys
src, bad_trak, bad_elst = sys.argv[1:4]
d = open(src, 'rb').read()
t = d.index(b'trak') - 4
e = d.index(b'elst') - 4
a = bytearray(d); struct.pack_into('>I', a, t, 0x7ffffff0); open(bad_trak, 'wb').write(a)
b = bytearray(d); struct.pack_into('>I', b, e + 12, 0x40000001); open(bad_elst, 'wb').write(b)
PY

# The prober's answers for each good file, only the fields the tests compare: the movie's
# duration and each stream's identity, timing, picture or sound format and frame count; every
# packet with its data hash, edit lists ignored (decode and display times as stored); and the
# demuxer's own trace of the atoms it read (time scales, edit lists, sample descriptions),
# addresses stripped.
STREAMS="stream=id,codec_name,codec_type,codec_tag_string,width,height,sample_rate,channels,bits_per_sample"
STREAMS="$STREAMS,time_base,start_time,duration,avg_frame_rate,nb_frames"
PACKETS="packet=stream_index,pts,dts,duration,size,pos,flags,data_hash:packet_side_data=side_data_type"
for f in avc_aac.mov avc_aac_faststart.mp4 avc_aac_noedit.mp4 avc_aac_offset.mov v1_times.mov pcm.mov sample.mov \
    multidesc.mov pcm_chunked.mov; do
    n=${f%.*}
    ffprobe -v error -show_entries "format=duration:$STREAMS" -of json "$f" > "$n.probe.json"
    ffprobe -v error -ignore_editlist 1 -show_data_hash md5 -show_entries "$PACKETS" -of json "$f" > "$n.packets.json"
    ffprobe -v trace "$f" 2>&1 >/dev/null | grep '^\[mov,mp4' | grep -v 'AVIndex' |
        sed 's/^\[mov[^]]*\] //' > "$n.trace.txt"
done

# A timecode track: the muxer adds a 'tmcd' track and a 'tref' of type 'tmcd' from the video
# track to it; the prober reports each track's ID.
$FF -f lavfi -i testsrc=size=64x48:rate=10:duration=1 $EXACT -c:v libx264 -threads 1 -preset veryfast \
    -pix_fmt yuv420p -timecode 01:00:00:00 timecode.mov
ffprobe -v error -show_entries "format=duration:$STREAMS" -of json timecode.mov > timecode.probe.json

# Movies from the wild (negative composition offsets, fragments, every sound sample format) and
# copies of a tiny movie rewritten where ffmpeg cannot write the case: see wild/make_wild.py.
python3 wild/make_wild.py
