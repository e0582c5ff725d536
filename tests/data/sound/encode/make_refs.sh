#!/bin/sh
# What ffmpeg and sox make of the sound fixtures the encoding tests convert, kept as
# digests (refs.json) and two small files:
#   refs.json: for pcm_s16be.mov and pcm_s24le.mov (8 kHz stereo), the MD5 of ffmpeg's
#     encoding of every frame into each linear PCM format, and for pcm_s16be.mov into mu-law,
#     A-law and IMA 4:1 packets ("-f data": the packets one after another);
#   sweep48k.s16be: 0.2 s of 48 kHz stereo (two sines per channel), 16-bit big-endian;
#   sweep48k_to_44k1.f32le: sox's very-high-quality resampling of it to 44.1 kHz, 32-bit float;
#   sweep48k_aac.framemd5, _alac, _flac: ffmpeg's encoders of it (AAC at 128 kbit/s, the lossless
#     ones from 16 bits), each packet's size and MD5 and the configuration's ("extradata");
#   sweep48k_flac8.framemd5: the same of FLAC at compression level 8 (the converter's high
#     codec quality);
#   voice8k.s16be: 0.5 s of 8 kHz mono (300 and 700 Hz, swelling), 16-bit
#     big-endian, for the AMR narrowband encoder.
# Run from anywhere: ./make_refs.sh (needs Debian's ffmpeg, sox and python3).
set -eu
cd "$(dirname "$0")"
FF="ffmpeg -v error -y -nostdin -threads 1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for src in pcm_s16be pcm_s24le; do
    for f in u8 s8 s16le s16be s24le s24be s32le s32be f32le f32be f64le f64be; do
        $FF -i ../$src.mov -map 0:a:0 -f $f -c:a pcm_$f "$tmp/$src.$f"
    done
done
$FF -i ../pcm_s16be.mov -map 0:a:0 -f mulaw -c:a pcm_mulaw "$tmp/pcm_s16be.ulaw"
$FF -i ../pcm_s16be.mov -map 0:a:0 -f alaw -c:a pcm_alaw "$tmp/pcm_s16be.alaw"
$FF -i ../pcm_s16be.mov -map 0:a:0 -f data -c:a adpcm_ima_qt "$tmp/pcm_s16be.ima4"
python3 - "$tmp" <<'PY'
import hashlib, json, os, sys
tmp = sys.argv[1]
out = {}
for name in sorted(os.listdir(tmp)):
    src, fmt = name.split(".")
    out.setdefault(src + ".mov", {})[fmt] = hashlib.md5(open(os.path.join(tmp, name), "rb").read()).hexdigest()
with open("refs.json", "w") as f:
    json.dump(out, f, indent=1, sort_keys=True)
    f.write("\n")
PY

$FF -f lavfi -i "aevalsrc=0.6*sin(2*PI*440*t)+0.3*sin(2*PI*3777*t)|0.5*sin(2*PI*1000*t)+0.2*sin(2*PI*9000*t):s=48000:d=0.2:c=stereo" \
    -f s16be -c:a pcm_s16be sweep48k.s16be
sox -V0 -t raw -r 48000 -e signed -b 16 -B -c 2 sweep48k.s16be -t raw -e floating-point -b 32 -L sweep48k_to_44k1.f32le rate -v 44100
for c in aac alac flac; do
    opts=""; [ $c = aac ] && opts="-b:a 128k"
    $FF -f s16be -ar 48000 -ac 2 -i sweep48k.s16be -c:a $c $opts -flags +bitexact -fflags +bitexact \
        -f framemd5 sweep48k_$c.framemd5
done
$FF -f s16be -ar 48000 -ac 2 -i sweep48k.s16be -c:a flac -compression_level 8 -flags +bitexact -fflags +bitexact \
    -f framemd5 sweep48k_flac8.framemd5
$FF -f lavfi -i "aevalsrc=(0.6+0.3*sin(2*PI*3*t))*(0.25*sin(2*PI*300*t)+0.125*sin(2*PI*700*t)):s=8000:d=0.5:c=mono" \
    -f s16be -c:a pcm_s16be voice8k.s16be
