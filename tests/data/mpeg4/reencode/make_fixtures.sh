#!/bin/sh
# Makes the MPEG-4 export's re-encoding sources: a one-second movie of uncompressed 64x48 pictures
# ('raw ', 24-bit RGB, 10 a second) with 16-bit big-endian PCM stereo at 22050 Hz, which the export
# re-encodes; the tests read the outputs back with ffprobe and compare their frames with these.
# Run from anywhere: ./make_fixtures.sh  (needs Debian's ffmpeg).
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin -threads 1"
EXACT="-map_metadata -1 -fflags +bitexact -flags +bitexact"
ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version

$FF -f lavfi -i testsrc=size=64x48:rate=10:d=1 -f lavfi -i sine=f=440:r=22050:d=1 \
    -filter_complex "[1]aformat=channel_layouts=stereo[a]" -map 0:v -map "[a]" $EXACT \
    -c:v rawvideo -pix_fmt rgb24 -tag:v "raw " -c:a pcm_s16be raw_pcm.mov

# Sound at the AAC rows' own rate and channels (44.1 kHz stereo), half a second: its AAC packets
# are the host encoder's on the same samples.
$FF -f lavfi -i sine=f=440:r=44100:d=0.5 -filter_complex "[0]aformat=channel_layouts=stereo[a]" -map "[a]" \
    $EXACT -c:a pcm_s16be pcm44.mov
