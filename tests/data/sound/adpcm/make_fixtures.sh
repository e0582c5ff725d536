#!/bin/sh
# Makes the small ADPCM WAVE files the sound decompressor tests read, and for each what the
# reference tools decode it to: sox (NAME.sox.s16be) and, where it reads the file the same
# way, ffmpeg (NAME.ff.s16be), both as interleaved big-endian 16-bit samples.
# Run from anywhere: ./make_fixtures.sh  (needs Debian's ffmpeg and sox).
set -eu
cd "$(dirname "$0")"
FF="ffmpeg -v error -y -nostdin -threads 1"
EXACT="-map_metadata -1 -fflags +bitexact -flags:a +bitexact"
# Two sines per channel, other frequencies on each channel, loud enough to reach the clamps.
src() { # rate seconds channels
    if [ "$3" = 1 ]; then e="0.7*sin(2*PI*330*t)+0.29*sin(2*PI*2345*t)"
    else e="0.7*sin(2*PI*330*t)+0.29*sin(2*PI*2345*t)|0.9*sin(2*PI*520*t+1)+0.09*sin(2*PI*4100*t)"; fi
    echo "-f lavfi -i aevalsrc=$e:s=$1:d=$2"
}
ffmpeg -version | head -1 | sed 's/ Copyright.*//' > tools.version
sox --version | sed 's/^ *//' >> tools.version

# Microsoft ADPCM: ffmpeg's encoder at three block sizes, and sox's own (its block size by rate).
$FF $(src 8000 0.3 1) $EXACT -c:a adpcm_ms -block_size 256 ms_mono_256.wav
$FF $(src 11025 0.3 2) $EXACT -c:a adpcm_ms -block_size 512 ms_stereo_512.wav
$FF $(src 22050 0.2 2) $EXACT -c:a adpcm_ms -block_size 2048 ms_stereo_2048.wav
$FF $(src 11025 0.3 1) $EXACT -c:a pcm_s16le src_mono.wav
$FF $(src 11025 0.3 2) $EXACT -c:a pcm_s16le src_stereo.wav
sox src_mono.wav -e ms-adpcm ms_mono_sox.wav
sox src_stereo.wav -e ms-adpcm ms_stereo_sox.wav
# IMA ADPCM: ffmpeg's encoder at two block sizes, and sox's.
$FF $(src 8000 0.3 1) $EXACT -c:a adpcm_ima_wav -block_size 256 ima_mono_256.wav
$FF $(src 11025 0.3 2) $EXACT -c:a adpcm_ima_wav -block_size 1024 ima_stereo_1024.wav
sox src_mono.wav -e ima-adpcm ima_mono_sox.wav
sox src_stereo.wav -e ima-adpcm ima_stereo_sox.wav
rm -f src_mono.wav src_stereo.wav

for f in ms_*.wav ima_*.wav; do
    n=${f%.wav}
    sox "$f" -t s16 -B "$n.sox.s16be"
    ffmpeg -v error -y -nostdin -threads 1 -i "$f" -f s16be "$n.ff.s16be"
done
