#!/bin/sh
# Makes the small sound movies the sound-service tests read, and per track what the
# reference tools report: ffprobe's stream fields and packet list (JSON), and the MD5 and
# frame count of an ffmpeg decode to interleaved 32-bit float (f32le).
# Run from anywhere: ./make_fixtures.sh  (needs Debian's ffmpeg/ffprobe, with libx264 and
# libmp3lame, and python3).
# Every encode is single-threaded with bit-exact flags, so a rerun gives the same bytes
# on the same ffmpeg build (see ffmpeg.version).
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin -threads 1"
EXACT="-map_metadata -1 -fflags +bitexact -flags:a +bitexact"
# Two sines per channel, with other frequencies on each channel, so a swapped or
# dropped channel shows.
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
ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version

# Uncompressed sound in the three description versions: 16-bit big-endian at 8 kHz
# (version 0), the wider and little-endian codes (version 1 with 'wave'/'enda'), and a
# rate above 65535 Hz, which needs a version-2 'lpcm' description.
$FF $(src 8000 0.25 stereo 2) $EXACT -c:a pcm_s16be pcm_s16be.mov
$FF $(src 8000 0.25 mono 1) $EXACT -c:a pcm_u8 pcm_u8.mov
$FF $(src 8000 0.25 mono 1) $EXACT -c:a pcm_s8 pcm_s8.mov
$FF $(src 8000 0.25 stereo 2) $EXACT -c:a pcm_s16le pcm_s16le.mov
$FF $(src 8000 0.25 stereo 2) $EXACT -c:a pcm_s24be pcm_s24be.mov
$FF $(src 8000 0.25 stereo 2) $EXACT -c:a pcm_s24le pcm_s24le.mov
$FF $(src 8000 0.25 stereo 2) $EXACT -c:a pcm_s32be pcm_s32be.mov
$FF $(src 8000 0.25 stereo 2) $EXACT -c:a pcm_s32le pcm_s32le.mov
$FF $(src 8000 0.25 stereo 2) $EXACT -c:a pcm_f32be pcm_f32be.mov
$FF $(src 8000 0.25 stereo 2) $EXACT -c:a pcm_f32le pcm_f32le.mov
$FF $(src 8000 0.25 stereo 2) $EXACT -c:a pcm_f64be pcm_f64be.mov
$FF $(src 96000 0.05 stereo 2) $EXACT -c:a pcm_s24le pcm_s24le_96k.mov
$FF $(src 8000 0.25 5.1 6) $EXACT -c:a pcm_s16le pcm_s16le_51.mov
# G.711 and IMA 4:1.
$FF $(src 8000 0.25 mono 1) $EXACT -c:a pcm_mulaw ulaw.mov
$FF $(src 8000 0.25 stereo 2) $EXACT -c:a pcm_alaw alaw.mov
$FF $(src 22050 0.25 stereo 2) $EXACT -c:a adpcm_ima_qt ima4.mov
$FF $(src 22050 0.25 mono 1) $EXACT -c:a adpcm_ima_qt ima4_mono.mov
# AAC (low complexity) mono, stereo and 5.1, in both containers.
for c in mono:1 stereo:2 5.1:6; do
    l=${c%:*}; n=$(echo $l | tr -d .)
    $FF $(src 48000 0.3 $l ${c#*:}) $EXACT -c:a aac -b:a 64k aac_$n.mov
    $FF $(src 48000 0.3 $l ${c#*:}) $EXACT -c:a aac -b:a 64k aac_$n.mp4
done
# Lossless and AC-3.
$FF $(src 44100 0.3 stereo 2) $EXACT -c:a flac -sample_fmt s16 -strict -2 flac.mp4
$FF $(src 44100 0.3 stereo 2) $EXACT -c:a flac -sample_fmt s32 -strict -2 flac24.mp4
$FF $(src 44100 0.3 stereo 2) $EXACT -c:a alac alac.mov
$FF $(src 44100 0.3 stereo 2) $EXACT -c:a alac alac.mp4
$FF $(src 48000 0.3 5.1 6) $EXACT -c:a ac3 -b:a 192k ac3_51.mp4
$FF $(src 48000 0.3 stereo 2) $EXACT -c:a ac3 -b:a 128k ac3.mov

# The movies the play tests run `vistrel play` over (play/), each compared with what ffmpeg (or
# mpg123, for MP3) decodes of it:
#   aac_RATE_LAYOUT.mov  AAC (128 kbit/s) beside H.264 with B-frames, as a phone writes a movie:
#                        one or two packets per chunk, interleaved with the video, the sound's
#                        edit starting at its second packet;
#   aac_48000_stereo_damaged.mov  the stereo one at 48 kHz with its 11th sound packet
#                        overwritten (0xFF bytes, which no AAC frame begins with);
#   mp3_stereo.mov, mp3_mono.mp4  libmp3lame in the two containers (ffmpeg's '.mp3' and 'mp4a'
#                        descriptions, which carry no 'wave' information).
for rate in 48000 32000 22050; do
    for c in mono:1 stereo:2 5.1:6; do
        l=${c%:*}; n=$(echo "$l" | tr -d .)
        $FF -f lavfi -i testsrc=s=64x48:r=25:d=0.5 $(src $rate 0.5 $l ${c#*:}) -map 0:v -map 1:a \
            -c:v libx264 -preset ultrafast -crf 40 -bf 2 -c:a aac -b:a 128k -movflags +faststart $EXACT \
            -flags:v +bitexact "play/aac_${rate}_$n.mov"
    done
done
python3 - <<'PY'
import json, subprocess
src, dst, index = "play/aac_48000_stereo.mov", "play/aac_48000_stereo_damaged.mov", 10
packets = json.loads(subprocess.check_output(
    ["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_packets", "-of", "json", src]))["packets"]
b = bytearray(open(src, "rb").read())
pos, size = int(packets[index]["pos"]), int(packets[index]["size"])
b[pos:pos + size] = b"\xff" * size
open(dst, "wb").write(b)
PY
$FF $(src 44100 0.5 stereo 2) -c:a libmp3lame -b:a 128k $EXACT play/mp3_stereo.mov
$FF $(src 44100 0.5 mono 1) -c:a libmp3lame -b:a 64k $EXACT play/mp3_mono.mp4

# One report per file ("aac_51.mov" -> "aac_51_mov.json") with just the fields the tests
# compare: the stream's fields, each packet's position, size and times (no edit list
# applied), the frames the decoder drops at the start (the edit list's skip), and the
# MD5 and frame count of the f32le decode.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for f in *.mov *.mp4; do
    n=$(echo "$f" | tr . _)
    ffprobe -v error -show_streams -select_streams a:0 -of json "$f" > "$tmp/streams.json"
    ffprobe -v error -ignore_editlist 1 -show_packets -select_streams a:0 -of json "$f" > "$tmp/packets.json"
    ffprobe -v error -show_packets -select_streams a:0 -read_intervals "%+#1" \
        -show_entries packet_side_data=skip_samples -of json "$f" > "$tmp/skip.json"
    $FF -i "$f" -map 0:a:0 -f f32le -c:a pcm_f32le "$tmp/decode.f32"
    python3 - "$tmp" "$n.json" <<'PY'
import hashlib, json, sys
tmp, out = sys.argv[1:3]
s = json.load(open(tmp + "/streams.json"))["streams"][0]
packets = json.load(open(tmp + "/packets.json"))["packets"]
skip = 0
for p in json.load(open(tmp + "/skip.json")).get("packets", []):
    for d in p.get("side_data_list", []):
        skip = int(d.get("skip_samples", 0))
data = open(tmp + "/decode.f32", "rb").read()
ch = int(s["channels"])
keep = ["codec_name", "codec_tag_string", "profile", "sample_fmt", "sample_rate", "channels",
        "channel_layout", "bits_per_sample", "bits_per_raw_sample"]
report = {
    "stream": {k: s[k] for k in keep if k in s},
    "packets": [[int(p["pos"]), int(p["size"]), int(p["pts"]), int(p.get("duration", 0))] for p in packets],
    "skip_samples": skip,
    "f32le_frames": len(data) // (4 * ch),
    "f32le_md5": hashlib.md5(data).hexdigest(),
}
with open(out, "w") as f:
    json.dump(report, f, separators=(",", ":"))
    f.write("\n")
PY
done

# ffmpeg's default downmix of 5.1 to stereo: one impulse per input channel, so the
# decoded frames are the rows of the mix matrix (input channel by output channel).
impulses="if(eq(n\,0)\,1\,0)|if(eq(n\,1)\,1\,0)|if(eq(n\,2)\,1\,0)|if(eq(n\,3)\,1\,0)|if(eq(n\,4)\,1\,0)|if(eq(n\,5)\,1\,0)"
for l in 5.1 "5.1(side)"; do
    $FF -f lavfi -i "aevalsrc=$impulses:s=48000:d=0.000125:c=$l" -ac 2 -f f32le -c:a pcm_f32le "$tmp/$l.f32"
done
python3 - "$tmp" <<'PY'
import json, struct, sys
tmp = sys.argv[1]
out = {}
for l in ["5.1", "5.1(side)"]:
    d = open(tmp + "/" + l + ".f32", "rb").read()
    v = struct.unpack("<%df" % (len(d) // 4), d)
    out[l] = [list(v[i * 2:i * 2 + 2]) for i in range(6)]
with open("downmix.json", "w") as f:
    json.dump(out, f)
    f.write("\n")
PY
