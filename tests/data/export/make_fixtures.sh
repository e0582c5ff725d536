#!/bin/sh
# Makes the sound files the sound-file header tests compare with: ffmpeg's own AIFF, AIFF-C and AU
# files of a short two-sine tone in the formats the sound exporters write (16-bit big-endian PCM,
# mu-law, A-law, IMA 4:1), with per file what ffprobe reports of its stream (.probe) and the MD5 of
# ffmpeg's decode to 16-bit little-endian PCM (.md5); and ffmpeg's AIFF files of a few samples at
# the rates 8000 to 96000 Hz, whose 'COMM' holds each rate as an 80-bit float.
# The tests take the sample bytes out of each tone file, write our header around them, and expect
# ffprobe to report the same stream and ffmpeg to decode the same samples.
# Run from anywhere: ./make_fixtures.sh  (needs Debian's ffmpeg and ffprobe).
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin -threads 1"
EXACT="-map_metadata -1 -fflags +bitexact -flags:a +bitexact"
tone() { # rate channels
    if [ "$2" = 1 ]; then e="0.6*sin(2*PI*440*t)"; l=mono; else e="0.6*sin(2*PI*440*t)|0.4*sin(2*PI*660*t)"; l=stereo; fi
    echo "-f lavfi -i aevalsrc=$e:s=$1:d=0.05:c=$l"
}
ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version

$FF $(tone 22050 2) $EXACT -c:a pcm_s16be -f aiff tone_s16be.aiff
$FF $(tone 8000 1) $EXACT -c:a pcm_mulaw -f au tone_ulaw.au
$FF $(tone 8000 2) $EXACT -c:a pcm_alaw -f au tone_alaw.au
$FF $(tone 22050 2) $EXACT -c:a adpcm_ima_qt -f aiff tone_ima4.aifc

for f in tone_*.aiff tone_*.au tone_*.aifc; do
    ffprobe -v error -count_packets \
        -show_entries stream=codec_name,sample_rate,channels,bits_per_sample,duration_ts \
        -of default=nw=1 "$f" > "${f%.*}.probe"
    $FF -i "$f" -f s16le - | md5sum | cut -d' ' -f1 > "${f%.*}.md5"
done

for r in 8000 11025 16000 22050 32000 44100 48000 88200 96000; do
    $FF -f lavfi -i anullsrc=r=$r:cl=mono:n=8 $EXACT -frames:a 1 -c:a pcm_s16be -f aiff "rate_$r.aiff"
done
