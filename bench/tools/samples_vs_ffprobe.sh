#!/bin/sh
# `vistrel samples --hash md5` beside `ffprobe -show_packets -show_data_hash md5` on the same
# files, runs interleaved, medians of each and their ratio. The files are the large shapes
# of tests/data/movies/make_large_shapes.sh (made once in FOLDER, reused when present) and
# the committed sample.mov.
# Usage: bench/tools/samples_vs_ffprobe.sh [VISTREL [FOLDER [RUNS]]]
#   VISTREL defaults to build/release/tools/vistrel, FOLDER to a temporary folder, RUNS to 5.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
vistrel=${1:-$root/build/release/tools/vistrel}
folder=${2:-}
runs=${3:-5}
if [ -z "$folder" ]; then
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' EXIT
fi
for shape in many_samples pcm_60s; do
    [ -f "$folder/$shape.mov" ] || "$root/tests/data/movies/make_large_shapes.sh" "$folder" "$shape"
done

seconds() {  # wall time of a command line, output discarded
    start=$(date +%s.%N)
    sh -c "$1" > /dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-16s %10s %10s %7s\n' file vistrel ffprobe ratio
for f in "$folder/many_samples.mov" "$folder/pcm_60s.mov" "$root/tests/data/movies/sample.mov"; do
    : > "$folder/v.times"
    : > "$folder/f.times"
    i=0
    while [ $i -lt "$runs" ]; do
        seconds "'$vistrel' samples --hash md5 '$f'" >> "$folder/v.times"
        seconds "ffprobe -v error -show_packets -show_data_hash md5 '$f'" >> "$folder/f.times"
        i=$((i + 1))
    done
    v=$(median < "$folder/v.times")
    p=$(median < "$folder/f.times")
    printf '%-16s %9.3fs %9.3fs %7.2f\n' "$(basename "$f")" "$v" "$p" "$(echo "$v / $p" | bc -l)"
done
