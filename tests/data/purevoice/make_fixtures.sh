#!/bin/sh
# Makes the speech-codec fixtures: 8 kHz mono 16-bit little-endian samples (.s16) from
# ffmpeg's sources. flite's "kal" voice speaks at 8 kHz; "slt" is resampled from 16 kHz.
#
#   speech.s16   two sentences, male voice (about 6 s)
#   speech2.s16  one sentence, female voice (about 3 s)
#   silence.s16  one second of digital silence
#   tone.s16     440 Hz then 1000 Hz sines at -18 dBFS (1 s each)
#   noise.s16    white noise at about -20 dBFS (1 s, fixed seed)
#   levels.s16   one phrase at -36, -18 and 0 dB, back to back (level steps)
#
# qcp_preview.png is not made here: it is the QCP preview's picture in a 100 x 70 port, kept
# to catch any change of it, written by the preview test itself:
#   VISTREL_WRITE_PREVIEW_PNG=$PWD/qcp_preview.png \
#     build/release/tests/test_audio_purevoice --gtest_filter=QcpPreview.PictureEqualsTheKeptPng
set -eu
cd "$(dirname "$0")"
ff() { ffmpeg -nostdin -v error -y "$@"; }
out="-ar 8000 -ac 1 -c:a pcm_s16le -f s16le"

ff -f lavfi -i "flite=text='The birch canoe slid on the smooth planks. Glue the sheet to the dark blue background.':voice=kal" $out speech.s16
ff -f lavfi -i "flite=text='It is easy to tell the depth of a well.':voice=slt" -af aresample=8000 $out speech2.s16
ff -f lavfi -i "anullsrc=r=8000:cl=mono" -t 1 $out silence.s16
ff -f lavfi -i "sine=f=440:r=8000:d=1" -f lavfi -i "sine=f=1000:r=8000:d=1" \
   -filter_complex "[0][1]concat=n=2:v=0:a=1" $out tone.s16
ff -f lavfi -i "anoisesrc=r=8000:a=0.1:c=white:s=7:d=1" $out noise.s16
ff -f lavfi -i "flite=text='Four hours of steady work faced us.':voice=kal" \
   -filter_complex "[0]asplit=3[a][b][c];[a]volume=-36dB[x];[b]volume=-18dB[y];[x][y][c]concat=n=3:v=0:a=1" \
   $out levels.s16
ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version
