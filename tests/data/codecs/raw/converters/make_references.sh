#!/bin/sh
# The outside truth of the pixel engine's 16-bit expansions: every 16-bit value once, as a 256 x 256
# frame (value y * 256 + x at column x of row y, big-endian), converted by ffmpeg's rawvideo path to
# rgb24. ffmpeg widens 5-bit channels as (c << 3) | (c >> 2) and 6-bit ones as (c << 2) | (c >> 4), the
# rule the converters follow, so the MD5 of its frame must be the MD5 of ours. The frame itself is made
# here and by the test, so only the MD5s are kept (expand16.md5: pixel format, MD5).
# Run from anywhere: ./make_references.sh (needs Debian's ffmpeg).
set -eu
cd "$(dirname "$0")"

frame=$(mktemp)
trap 'rm -f "$frame"' EXIT
python3 -c '
import sys
sys.stdout.buffer.write(b"".join(v.to_bytes(2, "big") for v in range(65536)))' > "$frame"

ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version
: > expand16.md5.tmp
for fmt in rgb555be rgb565be; do
    md5=$(ffmpeg -v error -nostdin -f rawvideo -pix_fmt $fmt -s 256x256 -i "$frame" \
        -sws_flags +accurate_rnd+bitexact -pix_fmt rgb24 -f md5 - | sed 's/^MD5=//')
    echo "$fmt $md5" >> expand16.md5.tmp
done
mv expand16.md5.tmp expand16.md5
