#!/bin/sh
# SWF movies written by ffmpeg's swf muxer, for the SWF reader and the tool: av.swf (FWS 4 with
# DefineBitsJPEG2 frames, a DefineShape bitmap fill, PlaceObject, RemoveObject, FreeCharacter,
# SoundStreamHead2 and MP3 SoundStreamBlocks). ffmpeg writes a frame count of 0: av-frames.swf is
# the same movie with the count patched from its ShowFrame tags.
set -eu
cd "$(dirname "$0")/swf"
ffmpeg -v error -y -f lavfi -i testsrc2=s=160x120:r=12:d=1 -f lavfi -i sine=f=440:r=22050:d=1 \
    -c:v mjpeg -q:v 5 -c:a libmp3lame -b:a 32k -ar 22050 -f swf av.swf
python3 - <<'PY'
import struct
b = bytearray(open("av.swf", "rb").read())
nbits = b[8] >> 3
pos = 8 + (5 + 4 * nbits + 7) // 8
frames_at = pos + 2
pos += 4
shows = 0
while pos + 2 <= len(b):
    word = b[pos] | b[pos + 1] << 8
    code, length, head = word >> 6, word & 63, 2
    if length == 63:
        length = struct.unpack_from("<I", b, pos + 2)[0]
        head = 6
    if code == 1:
        shows += 1
    pos += head + length
    if code == 0:
        break
struct.pack_into("<H", b, frames_at, shows)
open("av-frames.swf", "wb").write(b)
print("av-frames.swf: %d frames" % shows)
PY
