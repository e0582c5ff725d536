#!/bin/sh
# Makes what the mix tests compare the engine with: two sines and ffmpeg's mixes of them,
# as raw mono 32-bit float at 48 kHz (f32le), 4096 frames each.
#   sine440.f32, sine1000.f32   the sources (ffmpeg's sine source, amplitude 1/8)
#   amix.f32                    both summed (amix without normalisation)
#   volume.f32                  the 440 Hz sine at a quarter of its level (volume=0.25)
# Run from anywhere: ./make_fixtures.sh  (needs Debian's ffmpeg).
set -eu
cd "$(dirname "$0")"
FF="ffmpeg -v error -y -nostdin -threads 1"
SINE440="sine=frequency=440:sample_rate=48000:duration=1"
SINE1000="sine=frequency=1000:sample_rate=48000:duration=1"
OUT="-c:a pcm_f32le -f f32le"
$FF -f lavfi -i "$SINE440" -af "aformat=sample_fmts=flt,atrim=end_sample=4096" $OUT sine440.f32
$FF -f lavfi -i "$SINE1000" -af "aformat=sample_fmts=flt,atrim=end_sample=4096" $OUT sine1000.f32
$FF -f lavfi -i "$SINE440" -f lavfi -i "$SINE1000" \
    -filter_complex "[0:a]aformat=sample_fmts=flt[a];[1:a]aformat=sample_fmts=flt[b];[a][b]amix=inputs=2:normalize=0,atrim=end_sample=4096" \
    $OUT amix.f32
$FF -f lavfi -i "$SINE440" -af "aformat=sample_fmts=flt,volume=0.25:precision=float,atrim=end_sample=4096" $OUT volume.f32
ffmpeg -version | head -1 > ffmpeg.version
