#!/bin/sh
# Regenerates the golden frame checksums of one codec family from ffmpeg.
#
#   scripts/regen_refs.sh FAMILY [--out DIR] [CASE...]
#
# Reads the family's case table, tests/ref/FAMILY/cases.txt (one case per line: name,
# fixture under tests/data, the pixel format the frames are compared in, as ffmpeg names
# it, and decode options for our decoder, "-" for none), decodes the first video stream
# of each fixture with ffmpeg into that pixel format, and writes tests/ref/FAMILY/CASE.md5:
# one line per frame in decoding output order, "INDEX MD5" (INDEX from 0; the MD5 of the
# frame's rows packed without padding). With CASE names only those cases are made; with
# --out the files go to DIR instead (the tests use that to check that the committed
# references are what this command makes). The ffmpeg version used is written beside
# them as ffmpeg.version.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 FAMILY [--out DIR] [CASE...]" >&2; exit 2; }
family=$1
shift
out="$root/tests/ref/$family"
if [ $# -ge 2 ] && [ "$1" = "--out" ]; then
    out=$2
    shift 2
fi
table="$root/tests/ref/$family/cases.txt"
[ -f "$table" ] || { echo "$0: no case table $table" >&2; exit 1; }
mkdir -p "$out"

wanted() {
    [ $# -eq 1 ] && return 0
    name=$1
    shift
    for c in "$@"; do [ "$c" = "$name" ] && return 0; done
    return 1
}

made=0
while read -r name fixture pixfmt options rest; do
    case "$name" in ''|'#'*) continue ;; esac
    wanted "$name" "$@" || continue
    if [ -z "$pixfmt" ] || [ -n "$rest" ]; then
        echo "$0: $table: bad line for case '$name'" >&2
        exit 1
    fi
    # Every frame as decoded (no frame rate conversion), converted exactly, hashed.
    ffmpeg -v error -nostdin -i "$root/tests/data/$fixture" -map 0:v:0 -an -fps_mode passthrough \
        -sws_flags +accurate_rnd+bitexact -pix_fmt "$pixfmt" -f framemd5 - |
        awk -F', *' '!/^#/ { print n++ " " $6 }' > "$out/$name.md5.tmp"
    [ -s "$out/$name.md5.tmp" ] || { echo "$0: ffmpeg gave no frames for $name" >&2; exit 1; }
    mv "$out/$name.md5.tmp" "$out/$name.md5"
    made=$((made + 1))
done < "$table"
ffmpeg -version | head -1 | sed 's/ Copyright.*//' > "$out/ffmpeg.version"
echo "$made reference(s) written to $out"
