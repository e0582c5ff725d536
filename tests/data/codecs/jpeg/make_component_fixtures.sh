#!/bin/sh
# Makes the JPEG decompressor component's fixtures beside this script: sequential frames of
# awkward sizes, progressive frames with chosen scan scripts (cjpeg -progressive and jpegtran
# -scans), and Motion-JPEG frames of the four field-coded types built by a python3 script
# from two fields that cjpeg compresses (the even lines and the odd lines of one picture).
# The tests compare with libjpeg-turbo's decode of the same files (and of each field).
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

draw() {  # draw SIZE PIXFMT OUT (testsrc2 keeps to even sizes: odd ones are scaled to)
    w=${1%x*}
    h=${1#*x}
    ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=$((w * 2))x$((h * 2)):rate=1" -frames:v 1 \
        -vf "scale=$w:$h" -pix_fmt "$2" -y "$3"
}
draw 100x50 rgb24 "$tmp/p100x50.ppm"
draw 17x17 rgb24 "$tmp/p17.ppm"
draw 33x24 rgb24 "$tmp/p33.ppm"
draw 64x48 rgb24 "$tmp/p64.ppm"
draw 64x64 rgb24 "$tmp/tile.ppm"
draw 37x29 rgb24 "$tmp/p37.ppm"

cjpeg -quality 85 -sample 2x2 "$tmp/p100x50.ppm" > 420_100x50.jpg
cjpeg -quality 85 -sample 2x2 "$tmp/p17.ppm" > 420_17x17.jpg
cjpeg -quality 85 -sample 2x2 "$tmp/p64.ppm" > 420_64x48.jpg

# Progressive frames.
cjpeg -quality 85 -sample 2x2 -progressive "$tmp/p33.ppm" > prog_420_33.jpg
cjpeg -quality 85 -sample 2x2 -progressive -optimize -restart 1 "$tmp/p64.ppm" > prog_restart.jpg
cjpeg -quality 85 -grayscale -progressive "$tmp/p33.ppm" > prog_grey_33.jpg
cjpeg -quality 90 -sample 2x2 "$tmp/p64.ppm" > "$tmp/base.jpg"
# DC first with a refinement of its lowest two bits, then the AC band in two spectral bands,
# each refined bit by bit (successive approximation), per component.
cat > "$tmp/approx.txt" <<'S'
0,1,2: 0-0, 0, 2;
0: 1-5, 0, 2;
0: 6-63, 0, 2;
1: 1-63, 0, 1;
2: 1-63, 0, 1;
0,1,2: 0-0, 2, 1;
0,1,2: 0-0, 1, 0;
0: 1-63, 2, 1;
0: 1-63, 1, 0;
1: 1-63, 1, 0;
2: 1-63, 1, 0;
S
jpegtran -scans "$tmp/approx.txt" "$tmp/base.jpg" > prog_approx.jpg
# Spectral selection only: every component's coefficients in four bands, no refinement.
cat > "$tmp/bands.txt" <<'S'
0: 0-0, 0, 0;
1: 0-0, 0, 0;
2: 0-0, 0, 0;
0: 1-2, 0, 0;
0: 3-9, 0, 0;
0: 10-63, 0, 0;
1: 1-63, 0, 0;
2: 1-63, 0, 0;
S
jpegtran -scans "$tmp/bands.txt" "$tmp/base.jpg" > prog_bands.jpg

# A 64x64 tile and its tables alone (an abbreviated tables-only stream), and the tile without
# its tables, as a tile series carries them.
cjpeg -quality 80 -sample 2x2 "$tmp/tile.ppm" > tile_full.jpg

python3 - "$tmp" <<'PY'
import struct, subprocess, sys
tmp = sys.argv[1]

def segments(data):
    """(code, body with length) of each segment up to SOS, then the entropy-coded data."""
    pos, out = 2, []
    while True:
        assert data[pos] == 0xFF
        code = data[pos + 1]
        length = struct.unpack('>H', data[pos + 2:pos + 4])[0]
        out.append((code, data[pos + 2:pos + 2 + length]))
        pos += 2 + length
        if code == 0xDA:
            end = data.rindex(b'\xff\xd9')
            return out, data[pos:end]

def merged(bodies):
    tables = b''.join(b[2:] for b in bodies)
    return struct.pack('>H', 2 + len(tables)) + tables

# Tables-only stream and the tile without tables.
tile = open('tile_full.jpg', 'rb').read()
seg, entropy = segments(tile)
tables = b''.join(b'\xff' + bytes([c]) + b for c, b in seg if c in (0xDB, 0xC4))
open('tile_tables.jpg', 'wb').write(b'\xff\xd8' + tables + b'\xff\xd9')
rest = b''.join(b'\xff' + bytes([c]) + b for c, b in seg if c not in (0xDB, 0xC4))
open('tile_notables.jpg', 'wb').write(b'\xff\xd8' + rest + entropy + b'\xff\xd9')

# Two fields of the 64x48 picture: its even lines and its odd lines, 64x24 each, 4:2:2.
ppm = open(tmp + '/p64.ppm', 'rb').read()
header_end = ppm.index(b'255\n') + 4
pixels = ppm[header_end:]
rows = [pixels[i * 192:(i + 1) * 192] for i in range(48)]
fields = []
for parity in (0, 1):
    name = '%s/field%d.ppm' % (tmp, parity)
    open(name, 'wb').write(b'P6\n64 24\n255\n' + b''.join(rows[parity::2]))
    out = subprocess.run(['cjpeg', '-quality', '85', '-sample', '2x1', name], check=True,
                         capture_output=True).stdout
    open('field%d.jpg' % parity, 'wb').write(out)
    fields.append(out)

def mjpa_field(jpeg, next_offset_of):
    """The field with an APP1 'mjpg' header after SOI; offsets from the field's start."""
    seg, entropy = segments(jpeg)
    body = b''
    offsets = {}
    pos = 2 + 2 + 2 + 40  # SOI, APP1 marker, length, header
    for code, b in seg:
        offsets.setdefault(code, pos + 2)  # the offset of the segment's length field
        body += b'\xff' + bytes([code]) + b
        pos += 2 + len(b)
    data_offset = pos
    tail = body + entropy + b'\xff\xd9'
    size = 46 + len(tail)
    padded = (size + 3) & ~3
    header = struct.pack('>4s4s8I', b'\0\0\0\0', b'mjpg', size, padded, next_offset_of(padded),
                         offsets[0xDB], offsets[0xC4], offsets[0xC0], offsets[0xDA], data_offset)
    field = b'\xff\xd8\xff\xe1' + struct.pack('>H', 42) + header + tail
    return field + b'\0' * (padded - size)

first = mjpa_field(fields[0], lambda padded: padded)
second = mjpa_field(fields[1], lambda padded: 0)
open('fields.mjpa', 'wb').write(first + second)

# The same for a 37x29 picture, odd both ways: a first field of 15 lines (the even ones) and a
# second of 14, each 37 wide (an odd width ends in a half-covered chroma sample).
ppm = open(tmp + '/p37.ppm', 'rb').read()
pixels = ppm[ppm.index(b'255\n') + 4:]
odd_rows = [pixels[i * 111:(i + 1) * 111] for i in range(29)]
odd_fields = []
for parity in (0, 1):
    lines = odd_rows[parity::2]
    name = '%s/field_odd%d.ppm' % (tmp, parity)
    open(name, 'wb').write(b'P6\n37 %d\n255\n' % len(lines) + b''.join(lines))
    out = subprocess.run(['cjpeg', '-quality', '85', '-sample', '2x1', name], check=True,
                         capture_output=True).stdout
    open('field_odd%d.jpg' % parity, 'wb').write(out)
    odd_fields.append(out)
open('fields_odd.mjpa', 'wb').write(mjpa_field(odd_fields[0], lambda padded: padded) +
                                    mjpa_field(odd_fields[1], lambda padded: 0))

def unstuff(e):
    return e.replace(b'\xff\x00', b'\xff')

def mjpb_field(jpeg, last):
    seg, entropy = segments(jpeg)
    by = {}
    for code, b in seg:
        by.setdefault(code, []).append(b)
    parts = [merged(by[0xDB]), merged(by[0xC4]), by[0xC0][0], by[0xDA][0]]
    offsets, pos = [], 40
    for p in parts:
        offsets.append(pos)
        pos += len(p)
    body = b''.join(parts) + unstuff(entropy)
    size = 40 + len(body)
    padded = (size + 3) & ~3
    header = struct.pack('>4s4s8I', b'\0\0\0\0', b'mjpg', size, padded, 0 if last else padded, offsets[0],
                         offsets[1], offsets[2], offsets[3], pos)
    return header + body + b'\0' * (padded - size)

open('fields.mjpb', 'wb').write(mjpb_field(fields[0], False) + mjpb_field(fields[1], True))

# 'avr ': the entropy-coded data of each field, ended by an end-of-image marker; the tables go
# into the description's 'mjqt' and 'mjht' extensions (segment bodies with their lengths).
seg0, e0 = segments(fields[0])
seg1, e1 = segments(fields[1])
by = {}
for code, b in seg0:
    by.setdefault(code, []).append(b)
open('fields_avr.mjqt', 'wb').write(merged(by[0xDB]))
open('fields_avr.mjht', 'wb').write(merged(by[0xC4]))
open('fields.avr', 'wb').write(e0 + b'\xff\xd9' + e1 + b'\xff\xd9')

# 'dmb1': each field a whole JPEG whose JFIF segment is replaced by an APP0 'AVI1' record
# carrying the field's size.
def dmb1_field(jpeg):
    assert jpeg[2:4] == b'\xff\xe0'
    length = struct.unpack('>H', jpeg[4:6])[0]
    rest = jpeg[6 + length - 2:]
    size = 2 + 2 + 16 + len(rest)
    avi1 = b'\xff\xe0' + struct.pack('>H', 16) + b'AVI1' + bytes([0, 0]) + struct.pack('>II', size, size)
    return b'\xff\xd8' + avi1 + rest

open('fields.dmb1', 'wb').write(dmb1_field(fields[0]) + dmb1_field(fields[1]))
PY
cjpeg -version 2>&1 | head -n 1 > cjpeg.version

# Movies of three frames whose samples are JPEG ('jpeg') and Motion-JPEG A ('mjpa') frames,
# written by ffmpeg; the tool's tests decode a frame of each beside ffmpeg's own decode.
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=64x48:rate=10" -frames:v 3 -c:v mjpeg -q:v 3 \
    -pix_fmt yuvj420p -y movie_jpeg.mov
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=64x48:rate=10" -frames:v 3 -c:v mjpeg -q:v 3 \
    -pix_fmt yuvj422p -bsf:v mjpegadump -tag:v mjpa -y movie_mjpa.mov

# Movies of two-field Motion-JPEG frames ('mjpa' and 'mjpb', each frame the two fields of
# fields.mjpa, fields.mjpb or fields_odd.mjpa, three times), written here atom by atom with a
# 'fiel' extension of two fields; ffmpeg decodes them with its mjpeg and mjpegb decoders.
python3 - <<'PY'
import struct

def atom(kind, *parts):
    body = b''.join(parts)
    return struct.pack('>I4s', 8 + len(body), kind) + body

def full(kind, version_flags, *parts):
    return atom(kind, struct.pack('>I', version_flags), *parts)

def movie(path, subtype, frame, count=3, width=64, height=48):
    frames = [frame] * count
    mdat_payload = b''.join(frames)
    ftyp = atom(b'ftyp', b'qt  ', struct.pack('>I', 0x200), b'qt  ')
    mdat_offset = len(ftyp) + 8  # the first frame follows mdat's header
    fiel = atom(b'fiel', bytes([2, 0]))
    desc = struct.pack('>4s6xH', subtype, 1) + struct.pack('>HH4sII', 0, 0, b'brnk', 0, 512)
    desc += struct.pack('>HHIIIH', width, height, 72 << 16, 72 << 16, 0, 1)
    desc += bytes([len(subtype)]) + subtype + b'\0' * (31 - len(subtype))
    desc += struct.pack('>hh', 24, -1) + fiel
    stsd = full(b'stsd', 0, struct.pack('>I', 1), struct.pack('>I', 4 + len(desc)) + desc)
    stts = full(b'stts', 0, struct.pack('>III', 1, count, 100))
    stsc = full(b'stsc', 0, struct.pack('>IIII', 1, 1, count, 1))
    stsz = full(b'stsz', 0, struct.pack('>II', 0, count), b''.join(struct.pack('>I', len(f)) for f in frames))
    stco = full(b'stco', 0, struct.pack('>II', 1, mdat_offset))
    stbl = atom(b'stbl', stsd, stts, stsc, stsz, stco)
    vmhd = full(b'vmhd', 1, struct.pack('>HHHH', 0, 0, 0, 0))
    dref = full(b'dref', 0, struct.pack('>I', 1), full(b'alis', 1))
    dinf = atom(b'dinf', dref)
    minf = atom(b'minf', vmhd, atom(b'hdlr', struct.pack('>I4s4s4sII', 0, b'dhlr', b'alis', b'\0\0\0\0', 0, 0), b'\0'),
                dinf, stbl)
    mdhd = full(b'mdhd', 0, struct.pack('>IIIIHH', 0, 0, 1000, 100 * count, 0, 0))
    hdlr = full(b'hdlr', 0, struct.pack('>4s4s4sII', b'mhlr', b'vide', b'\0\0\0\0', 0, 0), b'\0')
    mdia = atom(b'mdia', mdhd, hdlr, minf)
    matrix = struct.pack('>9I', 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
    tkhd = full(b'tkhd', 0xF, struct.pack('>IIIII', 0, 0, 1, 0, 100 * count), b'\0' * 8,
                struct.pack('>hhhH', 0, 0, 0, 0), matrix, struct.pack('>II', width << 16, height << 16))
    trak = atom(b'trak', tkhd, mdia)
    mvhd = full(b'mvhd', 0, struct.pack('>IIII', 0, 0, 1000, 100 * count), struct.pack('>IH', 0x10000, 0x100),
                b'\0' * 10, matrix, b'\0' * 24, struct.pack('>I', 2))
    moov = atom(b'moov', mvhd, trak)
    open(path, 'wb').write(ftyp + atom(b'mdat', mdat_payload) + moov)

movie('fields_mjpa.mov', b'mjpa', open('fields.mjpa', 'rb').read())
movie('fields_mjpb.mov', b'mjpb', open('fields.mjpb', 'rb').read())
movie('fields_odd_mjpa.mov', b'mjpa', open('fields_odd.mjpa', 'rb').read(), width=37, height=29)
PY
