#!/usr/bin/env bash
# Makes the MP3 fixtures of this folder and, beside each, NAME.probe.json: what ffprobe
# reports of it, cut to the fields the tests compare (the stream's codec, rate and channels,
# every packet's position and size, the format's tags).
#
# The audio comes from lame (libmp3lame) and ffmpeg; the tags from ffmpeg's and lame's tag
# writers where they write the frame in question, and otherwise from the small writers below,
# which follow the published layouts (ID3v2.3/2.4 frames with unsynchronisation, compression,
# extended headers and footers; VBRI, Lyrics3 v1 and v2, APE v2 and MusicMatch tags).
#
#   tests/data/mp3/make_fixtures.sh        (re)writes every fixture here
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# One second: a 440 Hz tone on the left, the tone with pink noise on the right.
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" \
   -f lavfi -i "anoisesrc=d=1:c=pink:r=44100:a=0.3:seed=7" \
   -filter_complex "[0][1]amerge=inputs=2,pan=stereo|c0=c0|c1=0.5*c0+c1" -c:a pcm_s16le "$tmp/tone.wav"
# Half a second of the same, for the tag fixtures.
ff -i "$tmp/tone.wav" -t 0.5 -c:a pcm_s16le "$tmp/short.wav"

# Streams. -t: no info frame, so that every frame is audio.
lame --quiet -t -b 128 --cbr "$tmp/tone.wav" cbr128_44k.mp3           # padding alternates
lame --quiet -t -b 64 --resample 22.05 "$tmp/tone.wav" mpeg2_22k.mp3
lame --quiet -t -b 16 -m m --resample 8 "$tmp/tone.wav" mpeg25_8k_mono.mp3
lame --quiet -V 2 "$tmp/tone.wav" vbr_xing.mp3                        # "Xing" frame first
# The encoder's info frame ("Info" for a constant rate) with its delay and padding, and a
# variable rate without one: the pairs of cbr128_44k.mp3 and vbr_xing.mp3.
lame --quiet -b 128 --cbr "$tmp/tone.wav" cbr128_info.mp3
lame --quiet -t -V 2 "$tmp/tone.wav" vbr_noinfo.mp3
lame --quiet -t -p -b 128 "$tmp/tone.wav" crc.mp3                     # every frame with a CRC
ff -i "$tmp/tone.wav" -c:a mp2 -b:a 128k -f mp2 layer2.mp2
lame --quiet -t -b 128 --cbr "$tmp/short.wav" "$tmp/audio.mp3"

# Tags written by the tools. ffmpeg: in 2.3, ISO 8859-1 for ASCII text, else UTF-16 with a
# byte-order mark; in 2.4, UTF-8 throughout; its "mood" goes into a described TXXX.
ff -i "$tmp/audio.mp3" -c copy -write_xing 0 -id3v2_version 3 -metadata title="Tïtle ☃" \
   -metadata artist="Artist" -metadata album="Albüm" -metadata date=2021 -metadata track=7 \
   -metadata composer="Composer" -metadata mood=calm id3v23.mp3
ff -i "$tmp/audio.mp3" -c copy -write_xing 0 -id3v2_version 4 -metadata title="Tïtle ☃" \
   -metadata artist="Artist" -metadata album="Albüm" -metadata date=2022 -metadata track=8 \
   -metadata copyright="(c) Nobody" id3v24.mp3
# lame: COMM without a description (--tc, ISO 8859-1) and with one (--tv, UTF-16).
lame --quiet -t -b 128 --cbr --id3v2-only --id3v2-latin1 --tt "Plain" --ta "Lame" --tc "A comment" \
     "$tmp/short.wav" comm_plain.mp3
lame --quiet -t -b 128 --cbr --id3v2-only --id3v2-utf16 --tt "Described" --tv "COMM=desc=Not imported" \
     "$tmp/short.wav" comm_desc.mp3
lame --quiet -t -b 128 --cbr --id3v1-only --tt "One Title" --ta "One Artist" --tl "One Album" --ty 1999 \
     --tc "One comment" --tn 5 "$tmp/short.wav" id3v1_track.mp3

python3 - "$tmp/audio.mp3" "$tmp" <<'PY'
import struct, sys, zlib
audio = open(sys.argv[1], 'rb').read()
tmp = sys.argv[2]

def syncsafe(n):
    return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])

def unsync(b):
    out = bytearray()
    for i, c in enumerate(b):
        out.append(c)
        if c == 0xFF and (i + 1 == len(b) or b[i + 1] >= 0xE0 or b[i + 1] == 0):
            out.append(0)
    return bytes(out)

def frame23(fid, body, flags=0):
    return fid.encode() + struct.pack('>IH', len(body), flags) + body

def frame24(fid, body, flags=0):
    return fid.encode() + syncsafe(len(body)) + struct.pack('>H', flags) + body

def tag(version, frames, flags=0, ext=b'', footer=False):
    body = ext + frames
    head = b'ID3' + bytes([version, 0, flags]) + syncsafe(len(body))
    foot = (b'3DI' + bytes([version, 0, flags]) + syncsafe(len(body))) if footer else b''
    return head + body + foot

def latin1(s):
    return b'\x00' + s.encode('latin-1')

def utf16(s):
    return b'\x01' + b'\xff\xfe' + s.encode('utf-16-le')

def write(name, data):
    open(name, 'wb').write(data)

# COMM and USLT with a language and an empty description; a TXXX without a description (a
# comment); UTF-16 text in both byte orders, and big-endian without a mark.
frames = (frame23('TIT2', utf16('Ütf16 title')) +
          frame23('TPE1', b'\x01\xfe\xff' + 'Big endian'.encode('utf-16-be')) +
          frame23('TALB', b'\x02' + 'No mark'.encode('utf-16-be')) +
          frame23('USLT', b'\x00eng\x00' + b'Some lyrics') +
          frame23('COMM', b'\x00fra\x00' + b'Un commentaire') +
          frame23('TXXX', b'\x00\x00' + b'Ignored as a second comment') +
          frame23('TENC', latin1('Encodé')))
write('id3v23_frames.mp3', tag(3, frames) + audio)

# A compressed frame (2.3: a 4-byte decompressed size, then zlib data) beside a plain one.
text = latin1('Compressed title ' * 4)
write('id3v23_compressed.mp3',
      tag(3, frame23('TIT2', struct.pack('>I', len(text)) + zlib.compress(text), 0x0080) +
          frame23('TPE1', latin1('Plain artist'))) + audio)

# Unsynchronisation of the whole tag (2.3): 0xFF bytes in the text get 0x00 after them.
frames = frame23('TIT2', latin1('\xff\xffy\xff title')) + frame23('TPE1', latin1('After \xff'))
write('id3v23_unsync.mp3', tag(3, unsync(frames), 0x80) + audio)

# 2.4 with an extended header (6 bytes, CRC flag clear) and a footer; one frame
# unsynchronised on its own (frame flag 0x02) with a data-length indicator (0x01).
body = latin1('\xff\xe0 per frame')
ext = syncsafe(6) + b'\x01\x00'
frames = (frame24('TIT2', syncsafe(len(body)) + unsync(body), 0x0003) + frame24('TPE1', latin1('Footer')) +
          frame24('TALB', b'\x03' + 'Ünïcode album'.encode('utf-8')))
write('id3v24_ext_footer.mp3', tag(4, frames, 0x50, ext, footer=True) + audio)

# Two tags in a row before the first frame.
write('two_id3v2.mp3', tag(3, frame23('TIT2', latin1('First tag'))) +
      tag(4, frame24('TPE1', latin1('Second tag'))) + audio)

# An ID3v1 tag (track 9), with Lyrics3 v2 (size field) or v1 (LYRICSEND) before it.
def id3v1(title, artist, album, year, comment, track):
    pad = lambda s, n: s.encode('latin-1')[:n].ljust(n, b'\x00')
    return b'TAG' + pad(title, 30) + pad(artist, 30) + pad(album, 30) + pad(year, 4) + \
        pad(comment, 28) + b'\x00' + bytes([track]) + b'\xff'
v1 = id3v1('Lyrics title', 'Lyrics artist', 'Lyrics album', '2001', 'Lyrics comment', 9)
fields = b'IND0000211' + b'LYR00011Hello world'
lyrics2 = b'LYRICSBEGIN' + fields
write('lyrics3v2.mp3', audio + lyrics2 + b'%06d' % len(lyrics2) + b'LYRICS200' + v1)
write('lyrics3v1.mp3', audio + b'LYRICSBEGIN' + b'Old style lyrics' + b'LYRICSEND' + v1)

# An APE v2 tag (header, two items, footer), then an ID3v1 tag.
def ape_item(key, value):
    return struct.pack('<II', len(value), 0) + key.encode() + b'\x00' + value.encode()
items = ape_item('Title', 'Ape title') + ape_item('Artist', 'Ape artist')
size = len(items) + 32
def ape_head(flags):
    return b'APETAGEX' + struct.pack('<IIII', 2000, size, 2, flags) + b'\x00' * 8
ape = ape_head(0xA0000000) + items + ape_head(0x80000000)
write('ape_id3v1.mp3', audio + ape + id3v1('V1 title', '', '', '', '', 0))

# A MusicMatch 3.00 tag: header, image extension and binary (empty), unused, version
# information, audio metadata of 7868 bytes, the five offsets and the footer.
def mm_block(n, start):
    return (start + b' ' * n)[:n]
header = mm_block(256, b'18273645\x00\x00' + b'Brava Software Inc.')
image = b'    ' + struct.pack('<I', 0)
unused = b'\x00' * 4
version = mm_block(256, b'18273645\x00\x00' + b'3.00')
meta = mm_block(7868, b'Musicmatch metadata')
first = len(audio) + len(header)
offsets = [first, first + 4, first + 8, first + 12, first + 12 + 256]
footer = struct.pack('<5I', *offsets) + b'Brava Software Inc.'.ljust(32) + b'3.00' + b' ' * 12
write('musicmatch.mp3', audio + header + image + unused + version + meta + footer)

# A VBRI header in the first frame (the VBR header that sits at 36 bytes, the frame count at 50).
frame = bytearray(audio[:417])
frame[4:] = bytes(len(frame) - 4)
frame[36:40] = b'VBRI'
frame[40:50] = struct.pack('>HHHI', 1, 1105, 75, len(audio))
frame[50:54] = struct.pack('>I', 1234)
frame[54:62] = struct.pack('>HHHH', 0, 1, 2, 1)
write('vbri.mp3', bytes(frame) + audio)

# An MPEG program stream after an ID3v2 tag.
open(tmp + '/tag.bin', 'wb').write(tag(3, frame23('TIT2', latin1('Not audio'))))
PY
ff -i "$tmp/short.wav" -c:a mp2 -f mpeg "$tmp/ps.mpg"
cat "$tmp/tag.bin" "$tmp/ps.mpg" > program_after_tag.mpg

# ffprobe's report, cut to what the tests compare.
for f in *.mp3 *.mp2; do
  ffprobe -v error -show_format -show_streams -show_packets -of json "$f" | python3 -c '
import json, sys
r = json.load(sys.stdin)
s = r.get("streams", [{}])[0]
out = {"codec_name": s.get("codec_name"), "sample_rate": int(s.get("sample_rate", 0)),
       "channels": s.get("channels", 0),
       "packets": [[int(p["pos"]), int(p["size"])] for p in r.get("packets", [])],
       "tags": r.get("format", {}).get("tags", {})}
json.dump(out, sys.stdout, ensure_ascii=False, indent=1)
print()' > "${f%.*}.probe.json"
done
