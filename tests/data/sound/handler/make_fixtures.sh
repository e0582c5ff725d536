#!/bin/sh
# Fixtures of the sound media handler's tests, and what ffprobe reports of them.
#  - multidesc_pcm.mov: one sound track of two descriptions, made the way
#    ../../movies/multidesc.mov was: two 16-bit big-endian stereo files joined, and the joined
#    track's sample description table given two entries, the first without its 'chan'
#    extension (so no channel layout) and the second as the muxer wrote it (stereo 'chan');
#    the samples of the second file use the second description.
#  - <name>.packets.json for that file and for the AAC files of the folder above: every
#    packet's position, size and MD5 (edit lists ignored).
# Run from anywhere: ./make_fixtures.sh  (needs Debian's ffmpeg/ffprobe and python3).
set -eu
cd "$(dirname "$0")"
FF="ffmpeg -v error -y -nostdin -threads 1"
EXACT="-map_metadata -1 -fflags +bitexact -flags:a +bitexact"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
$FF -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t):s=8000:d=0.256:c=stereo" $EXACT \
    -c:a pcm_s16be "$tmp/a.mov"
$FF -f lavfi -i "aevalsrc=0.5*sin(2*PI*550*t)|0.4*sin(2*PI*770*t):s=8000:d=0.128:c=stereo" $EXACT \
    -c:a pcm_s16be "$tmp/b.mov"
printf "file '%s'\nfile '%s'\n" "$tmp/a.mov" "$tmp/b.mov" > "$tmp/list.txt"
$FF -f concat -safe 0 -i "$tmp/list.txt" -c copy $EXACT "$tmp/joined.mov"
python3 - "$tmp/joined.mov" "$tmp/a.mov" multidesc_pcm.mov <<'PY'
import struct, sys
joined, first, out = sys.argv[1:4]
CONTAINERS = {b'moov', b'trak', b'mdia', b'minf', b'stbl'}
STBL = [b'moov', b'trak', b'mdia', b'minf', b'stbl']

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

def full(kind, body):
    return struct.pack('>I4sI', 12 + len(body), kind, 0) + body

d = bytearray(open(joined, 'rb').read())
a = open(first, 'rb').read()
# Frames of the first file: the table counts one sample per frame.
p, _ = find(a, STBL + [b'stsz'])
split = struct.unpack('>I', a[p + 16:p + 20])[0]
sp, ssize = find(d, STBL)
kids = {kind: bytes(d[p:p + size]) for kind, p, size in atoms(d, sp + 8, sp + ssize)}
order = [kind for kind, _, _ in atoms(d, sp + 8, sp + ssize)]
stsd = kids[b'stsd']
assert struct.unpack('>I', stsd[12:16])[0] == 1
entry = stsd[16:]
assert len(entry) > 36 and entry[36 + 4:36 + 8] == b'chan', 'expected a chan extension'
bare = bytearray(entry[:36])
struct.pack_into('>I', bare, 0, 36)
kids[b'stsd'] = full(b'stsd', struct.pack('>I', 2) + bytes(bare) + entry)
# Chunks: ffmpeg writes the joined frames as few large chunks; every chunk is kept, and the one
# that holds the first frame of the second file is cut there, so the second description's run
# starts a chunk.
stsz = kids[b'stsz']
fixed, count = struct.unpack('>II', stsz[12:20])
assert fixed, 'sound frames of one size'
stsc = kids[b'stsc']
runs = [struct.unpack('>III', stsc[16 + 12 * i:28 + 12 * i]) for i in range(struct.unpack('>I', stsc[12:16])[0])]
stco = kids[b'stco']
offsets = list(struct.unpack('>%dI' % struct.unpack('>I', stco[12:16])[0], stco[16:]))
chunks, s = [], 0  # (offset, frames, description)
for c, base in enumerate(offsets, 1):
    n = [r for r in runs if r[0] <= c][-1][1]
    if s < split < s + n:
        chunks.append((base, split - s, 1))
        chunks.append((base + (split - s) * fixed, s + n - split, 2))
    else:
        chunks.append((base, n, 1 if s < split else 2))
    s += n
assert s == count and split < count
entries = []
for c, (_, n, desc) in enumerate(chunks, 1):
    if not entries or entries[-1][1] != n or entries[-1][2] != desc:
        entries.append((c, n, desc))
kids[b'stsc'] = full(b'stsc', struct.pack('>I', len(entries)) + b''.join(struct.pack('>III', *e) for e in entries))
kids[b'stco'] = full(b'stco', struct.pack('>I', len(chunks)) + b''.join(struct.pack('>I', o) for o, _, _ in chunks))
body = b''.join(kids[k] for k in order)
grow = 8 + len(body) - ssize
mp, msize = find(d, [b'moov'])
assert mp + msize == len(d), 'moov must be last'
for path in ([b'moov'], [b'moov', b'trak'], STBL[:3], STBL[:4]):
    p, size = find(d, path)
    struct.pack_into('>I', d, p, size + grow)
d[sp:sp + ssize] = struct.pack('>I4s', 8 + len(body), b'stbl') + body
open(out, 'wb').write(d)
PY
for f in multidesc_pcm.mov ../aac_mono.mov ../aac_mono.mp4 ../aac_stereo.mov ../aac_stereo.mp4 ../aac_51.mov \
    ../aac_51.mp4; do
    n=$(basename "$f" | tr . _)
    ffprobe -v error -ignore_editlist 1 -show_data_hash md5 -select_streams a:0 \
        -show_entries packet=pos,size,data_hash -of json "$f" |
        python3 -c '
import json, sys
p = json.load(sys.stdin)["packets"]
json.dump([[int(x["pos"]), int(x["size"]), x["data_hash"].split(":")[1]] for x in p], sys.stdout,
          separators=(",", ":"))
print()' > "$n.packets.json"
done
