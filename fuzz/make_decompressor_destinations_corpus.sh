#!/usr/bin/env bash
# Seeds of decompressor_destinations_fuzz (fuzz/host/icm/): the first frame of committed movies (ffmpeg
# copies the packet out) behind the target's 12-byte header, with the pool buffers that once drew past
# their end: a DV frame decoded at a quarter into 160 x 120 buffers and a 50 Mb/s PAL frame into
# 720 x 480 (tests/data/hostile/), SVQ1 at 320 x 240 into 320 x 16 '2vuy' buffers, and Cinepak 61 x 45
# into buffers twice as large and oddly aligned.
#   fuzz/make_decompressor_destinations_corpus.sh    (from the repository root; rewrites the seeds)
set -eu
out=fuzz/corpus/decompressor_destinations
mkdir -p "$out"
seed() {  # NAME MOVIE CODEC-INDEX WIDTH HEIGHT FLAGS ALIGNMENT FRAME-WIDTH FRAME-HEIGHT ACCURACY/4
    local name=$1 movie=$2
    shift 2
    python3 - "$@" > "$out/$name" <<'PY'
import struct, sys
c, w, h, flags, align, fw, fh, acc = (int(v) for v in sys.argv[1:])
sys.stdout.buffer.write(struct.pack('>BHHBBHHB', c, w - 1, h - 1, flags, align, fw - 1, fh - 1, acc))
PY
    ffmpeg -v error -i "$movie" -map 0:v:0 -c copy -frames:v 1 -f data - >> "$out/$name"
}
seed dv-quarter-160x120 tests/data/hostile/dv-export-mp4-drawband.mov 0 160 120 0 0 720 480 128
seed dv5p-720x480 tests/data/hostile/dv5p-export-dv-drawband.mov 3 720 480 0 0 720 576 255
seed svq1-320x16-2vuy tests/data/hostile/svq1-320x240-dither-overread.mov 4 320 16 1 0 320 240 255
seed cvid-123x91-odd tests/data/codecs/codebook/edge_61x45.mov 5 123 91 0 3 61 45 255
