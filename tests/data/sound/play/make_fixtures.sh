#!/bin/sh
# Makes the movies the sound play tests run `vistrel play` over, each compared with what
# ffmpeg (or mpg123, for MP3) decodes of it:
#   aac_RATE_LAYOUT.mov  AAC (ffmpeg's encoder, 128 kbit/s) beside H.264 with B-frames, as a
#                        phone writes a movie: one or two packets per chunk, interleaved with
#                        the video, the sound's edit starting at its second packet;
#   aac_48000_stereo_damaged.mov  the stereo one at 48 kHz with its 11th sound packet
#                        overwritten (0xFF bytes, which no AAC frame begins with);
#   mp3_stereo.mov, mp3_mono.mp4  libmp3lame in the two containers (ffmpeg's '.mp3' and
#                        'mp4a' descriptions, which carry no 'wave' information).
# Run from anywhere: ./make_fixtures.sh  (needs Debian's ffmpeg, with libx264 and libmp3lame,
# and python3). Single-threaded, bit-exact encodes: a rerun gives the same bytes on the same
# ffmpeg build (../ffmpeg.version).
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin -threads 1"
EXACT="-map_metadata -1 -fflags +bitexact -flags:a +bitexact -flags:v +bitexact"
VIDEO="-f lavfi -i testsrc=s=64x48:r=25:d=0.5"
# Two sines per channel, other frequencies on each, so a swapped or dropped channel shows.
src() { # rate seconds layout channels
    e=""
    i=0
    while [ $i -lt $4 ]; do
        f1=$((300 + 200 * i)); f2=$((1234 + 97 * i))
        e="$e${e:+|}0.6*sin(2*PI*$f1*t)+0.3*sin(2*PI*$f2*t+$i)"
        i=$((i + 1))
    done
    echo "-f lavfi -i aevalsrc=$e:s=$1:d=$2:c=$3"
}

for rate in 48000 32000 22050; do
    for c in mono:1 stereo:2 5.1:6; do
        l=${c%:*}; n=$(echo "$l" | tr -d .)
        $FF $VIDEO $(src $rate 0.5 $l ${c#*:}) -map 0:v -map 1:a -c:v libx264 -preset ultrafast -crf 40 \
            -bf 2 -c:a aac -b:a 128k -movflags +faststart $EXACT "aac_${rate}_$n.mov"
    done
done

python3 - <<'PY'
import json, subprocess
src, dst, index = "aac_48000_stereo.mov", "aac_48000_stereo_damaged.mov", 10
packets = json.loads(subprocess.check_output(
    ["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_packets", "-of", "json", src]))["packets"]
b = bytearray(open(src, "rb").read())
pos, size = int(packets[index]["pos"]), int(packets[index]["size"])
b[pos:pos + size] = b"\xff" * size
open(dst, "wb").write(b)
PY

$FF $(src 44100 0.5 stereo 2) -c:a libmp3lame -b:a 128k $EXACT mp3_stereo.mov
$FF $(src 44100 0.5 mono 1) -c:a libmp3lame -b:a 64k $EXACT mp3_mono.mp4
