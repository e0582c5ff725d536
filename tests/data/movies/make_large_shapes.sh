#!/bin/sh
# Makes the two large movie shapes the sample-retrieval tests and benchmarks read, in the
# folder given (they are too large to commit), with ffprobe's MD5 of every packet beside each:
#   many_samples.mov    1,000,000 tiny H.264 samples (about 11 bytes each) that the muxer
#                       puts in 11 chunks of about 1 MiB, every sample size in the size table
#   pcm_60s.mov         60 s of 48 kHz stereo 16-bit PCM (2,880,000 samples of 4 bytes, one
#                       constant size) in the muxer's chunks of about 1 MiB
#   NAME.hashes         one line per packet: stream_index,duration,size,pos,MD5:digest
# Usage: make_large_shapes.sh FOLDER [many_samples|pcm_60s ...]  (all shapes by default).
# Needs Debian's ffmpeg and ffprobe. Encodes are single-threaded with bit-exact flags.
set -eu
out=$1
shift
[ $# -gt 0 ] || set -- many_samples pcm_60s
mkdir -p "$out"
cd "$out"

FF="ffmpeg -v error -y -nostdin"
EXACT="-map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact"

hashes() {
    ffprobe -v error -ignore_editlist 1 -show_data_hash md5 \
        -show_entries packet=stream_index,duration,size,pos,data_hash -of csv=p=0 "$1.mov" > "$1.hashes"
}

for shape in "$@"; do
    case $shape in
    many_samples)
        # A second of 16x16 H.264 at 1000 frames per second (one key frame, then frames of a
        # few bytes), copied a thousand times over: the copy costs no encoding.
        $FF -f lavfi -i testsrc=size=16x16:rate=1000:duration=1 $EXACT -c:v libx264 -threads 1 \
            -preset ultrafast -g 1000 many_samples_seed.mov
        $FF -stream_loop 999 -i many_samples_seed.mov $EXACT -c copy many_samples.mov
        rm -f many_samples_seed.mov
        ;;
    pcm_60s)
        $FF -f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 -ac 2 $EXACT -c:a pcm_s16le \
            pcm_60s.mov
        ;;
    *)
        echo "make_large_shapes.sh: no shape $shape" >&2
        exit 2
        ;;
    esac
    hashes "$shape"
done
