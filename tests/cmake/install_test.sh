#!/usr/bin/env bash
# The installed tree as a program's author gets it. `cmake --install` puts the build into a
# temporary prefix; a client program (client/client.cpp) is built against that tree alone, once
# through pkg-config and once through the CMake package, and run on the sample movie. What it
# reads of each track is compared field by field with ffprobe's report of the movie
# (tests/data/movies/sample.probe.json). It then draws the first frame of an H.264 movie without
# display offsets: within a few levels of ffmpeg's ARGB frame, and the same as the installed tool
# draws. Last, the libraries' versioned names, the tool's and the libraries' run paths and what the
# libraries export.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "install test: $*" >&2
    exit 1
}

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" > "$tmp/install.log" || { cat "$tmp/install.log"; fail "install"; }
movie=$src/tests/data/movies/sample.mov
framed=$src/tests/data/codecs/h264/component/crop_cavlc.mov
lib=$(find "$prefix" -name libvistrel.so -print -quit)
[ -n "$lib" ] || fail "no libvistrel.so under $prefix"
libdir=$(dirname "$lib")
[ -f "$prefix/include/vistrel/host/movies/movies.h" ] || fail "no host headers under include/vistrel"
[ -f "$prefix/include/vistrel/bundle/bundle.h" ] || fail "no bundle header under include/vistrel"
if [ -n "$(find "$prefix/include" -name '*_internal.h')" ]; then fail "internal headers installed"; fi

# The client, through pkg-config and through the CMake package: the same report.
PKG_CONFIG_PATH=$libdir/pkgconfig
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
c++ -std=c++20 -O1 "$src/tests/cmake/client/client.cpp" -o "$tmp/client" $(pkg-config --cflags --libs vistrel) \
    -Wl,-rpath,"$libdir" || fail "client built with pkg-config"
env -u LD_LIBRARY_PATH "$tmp/client" "$movie" > "$tmp/client.txt" || fail "client run"
cmake -S "$src/tests/cmake/client" -B "$tmp/package" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    > "$tmp/package.log" 2>&1 || { cat "$tmp/package.log"; fail "client configured with find_package(Vistrel)"; }
cmake --build "$tmp/package" > "$tmp/package.log" 2>&1 || { cat "$tmp/package.log"; fail "client built with the package"; }
env -u LD_LIBRARY_PATH "$tmp/package/client" "$movie" > "$tmp/package.txt" || fail "package client run"
cmp -s "$tmp/client.txt" "$tmp/package.txt" || fail "the two clients differ: $(diff "$tmp/client.txt" "$tmp/package.txt")"

# What the client read, against ffprobe.
python3 - "$tmp/client.txt" "$src/tests/data/movies/sample.probe.json" << 'END' || fail "the client's report is not ffprobe's"
import json, sys
tracks = []
for line in open(sys.argv[1]):
    words = line.split()
    if words[:1] == ['movie']:
        movie = dict(zip(words[1::2], words[2::2]))
    if words[:1] == ['track']:
        tracks.append(dict(zip(words[2::2], words[3::2])))
streams = json.load(open(sys.argv[2]))['streams']
bad = []
def check(what, ours, theirs):
    if str(ours) != str(theirs):
        bad.append(f'{what}: client {ours}, ffprobe {theirs}')
check('tracks', len(tracks), len(streams))
for t, s in zip(tracks, streams):
    kind = {'video': 'vide', 'audio': 'soun'}[s['codec_type']]
    check('type', t['type'], kind)
    check(kind + ' samples', t['samples'], s['nb_frames'])
    check(kind + ' time scale', t['timescale'], s['time_base'].split('/')[1])
    seconds = int(t['duration']) / int(movie['timescale'])
    if abs(seconds - float(s['duration'])) > 1e-3:
        bad.append(f'{kind} duration: client {seconds} s, ffprobe {s["duration"]} s')
    if kind == 'vide':
        check('width', t['width'], s['width'])
        check('height', t['height'], s['height'])
    else:
        check('rate', t['rate'], s['sample_rate'])
        check('channels', t['channels'], s['channels'])
for b in bad:
    print(b, file=sys.stderr)
sys.exit(1 if bad else 0)
END

# A frame drawn by the bundle's H.264 decompressor, which finds its entry family by name in the
# installed library: against ffmpeg's frame, and against the installed tool's, which finds its
# libraries from its own place.
env -u LD_LIBRARY_PATH "$tmp/client" "$framed" "$tmp/client.argb" > /dev/null || fail "client frame"
ffmpeg -v error -i "$framed" -frames:v 1 -pix_fmt argb -f rawvideo "$tmp/ffmpeg.argb" || fail "ffmpeg"
python3 - "$tmp/client.argb" "$tmp/ffmpeg.argb" << 'END' || fail "the client's frame is not ffmpeg's"
import math, sys
ours, theirs = (open(p, 'rb').read() for p in sys.argv[1:3])
if len(ours) != len(theirs) or not ours:
    sys.exit(f'{len(ours)} bytes against ffmpeg\'s {len(theirs)}')
worst = max(abs(a - b) for a, b in zip(ours, theirs))
mse = sum((a - b) ** 2 for a, b in zip(ours, theirs)) / len(ours)
psnr = 99 if mse == 0 else 10 * math.log10(255 * 255 / mse)
if worst > 8 or psnr < 40:
    sys.exit(f'largest difference {worst}, {psnr:.1f} dB')
END
runpath=$(readelf -d "$prefix/bin/vistrel" | grep -E 'R(UN)?PATH' || true)
[[ $runpath == *'[$ORIGIN/'* ]] || fail "the tool's run path is not relative to it: $runpath"
env -u LD_LIBRARY_PATH "$prefix/bin/vistrel" decode "$framed" --frame 1 --out "$tmp/tool.argb" > /dev/null ||
    fail "installed tool"
cmp -s "$tmp/client.argb" "$tmp/tool.argb" || fail "the client's first frame is not the tool's"
# The host library needs no library of ours, so neither the built nor the installed one has a run path;
# libvistrel finds the host beside it.
for host in "$build/host/libvistrel_host.so" "$libdir/libvistrel_host.so"; do
    runpath=$(readelf -d "$(readlink -f "$host")" | grep -E 'R(UN)?PATH' || true)
    [ -z "$runpath" ] || fail "$host has a run path: $runpath"
done
runpath=$(readelf -d "$(readlink -f "$libdir/libvistrel.so")" | grep -E 'R(UN)?PATH' || true)
[[ $runpath == *'[$ORIGIN]'* ]] || fail "libvistrel's run path is not its own folder: $runpath"
# In the build tree the tool and libvistrel find ours by paths relative to themselves, with no empty
# entry: an empty one searches the working folder, so a library planted there (here a broken C++
# runtime) would be loaded in place of the system's.
for file in "$build/tools/vistrel" "$build/bundle/libvistrel.so"; do
    runpath=$(readelf -d "$(readlink -f "$file")" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]$/\2/p')
    [ -n "$runpath" ] || fail "$file has no run path"
    IFS=: read -r -a entries <<< "$runpath"
    [[ $runpath != *: && $runpath != :* && $runpath != *::* ]] || fail "$file's run path has an empty entry: $runpath"
    for entry in "${entries[@]}"; do
        [[ $entry == '$ORIGIN/'* ]] || fail "$file's run path entry '$entry' is not relative to it"
    done
done
mkdir "$tmp/planted"
: > "$tmp/planted/libstdc++.so.6"
(cd "$tmp/planted" && env -u LD_LIBRARY_PATH "$build/tools/vistrel" version > /dev/null 2> "$tmp/planted.log") ||
    fail "the built tool loads from the working folder: $(head -3 "$tmp/planted.log")"

# Versioned names, and only what clients call exported.
for name in vistrel vistrel_host; do
    real=$(readlink -f "$libdir/lib$name.so")
    soname=$(readelf -d "$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [[ $soname =~ ^lib$name\.so\.[0-9]+$ ]] || fail "lib$name's name is not versioned: '$soname'"
    [ -e "$libdir/$soname" ] || fail "no $soname beside lib$name.so"
done
exported=$(nm -D --defined-only "$(readlink -f "$libdir/libvistrel.so")" | awk '{print $3}' | c++filt)
grep -q '^VistrelInitialize()' <<< "$exported" || fail "libvistrel does not export VistrelInitialize"
stray=$(grep -v -E '^(Vistrel|JVTDeco)|ComponentDispatch\(|^_(init|fini)$|^VISTREL_0$' <<< "$exported" || true)
[ -z "$stray" ] || fail "libvistrel exports what clients do not call: $(echo "$stray" | head -5)"
exported=$(nm -D --defined-only "$(readlink -f "$libdir/libvistrel_host.so")" | awk '{print $3}' | c++filt)
grep -q '^VYNewMovieFromPath(' <<< "$exported" || fail "libvistrel_host does not export VYNewMovieFromPath"
stray=$(grep -E '^(bedrock|icm_detail|icm_session|icm_compress|vistrel::gfx)::|^HostThreadNumber\(' <<< "$exported" ||
    true)
[ -z "$stray" ] || fail "libvistrel_host exports its internals: $(echo "$stray" | head -5)"
echo "install test: passed"
