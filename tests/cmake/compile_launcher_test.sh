#!/usr/bin/env bash
# The clang tree's compiler launcher (scripts/compile_launcher.sh), on a precompiled header of two
# small headers made in two folders with a compile cache of the test's own:
# - the same header made in two folders gets the same checksum, and a source compiled with it in
#   the second folder is answered from the cache;
# - a change to a header the precompiled one includes, or to a macro given on the command line,
#   changes the checksum, and the source compiled again is not taken from the cache: the program
#   prints the new value.
# Usage: compile_launcher_test.sh SOURCE_DIR
set -euo pipefail
src=$1
launcher=$src/scripts/compile_launcher.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "compile launcher test: $*" >&2
    exit 1
}
command -v clang++ > /dev/null || fail "no clang++"
command -v ccache > /dev/null || fail "no ccache"

export CCACHE_DIR=$tmp/cache
export CCACHE_NOHASHDIR=1
unset CCACHE_STATSLOG CCACHE_LOGFILE

# make_tree DIR VALUE: the headers, the precompiled header's source and a program using it.
make_tree() {
    mkdir -p "$1/pch"
    printf '#pragma once\nconstexpr int kValue = %s;\n' "$2" > "$1/value.h"
    printf '#pragma once\n#include "value.h"\ninline int Value() { return kValue + BIAS; }\n' > "$1/lib.h"
    printf '#include "lib.h"\n' > "$1/pch/p.hxx"
    : > "$1/pch/p.hxx.cxx"
    printf '#include <cstdio>\nint main() { std::printf("%%d\\n", Value()); }\n' > "$1/main.cpp"
}

# build DIR BIAS: the precompiled header, then the program with it, through the launcher.
build() {
    local dir=$1 bias=$2
    (
        cd "$dir"
        export CCACHE_BASEDIR=$dir
        "$launcher" clang++ -I"$dir" -DBIAS="$bias" -O1 -g -Xclang -emit-pch -Xclang -include \
            -Xclang "$dir/pch/p.hxx" -x c++-header -o "$dir/pch/p.hxx.pch" -c "$dir/pch/p.hxx.cxx"
        [ -s "$dir/pch/p.hxx.pch.sum" ] || fail "no checksum beside the precompiled header in $dir"
        "$launcher" clang++ -I"$dir" -DBIAS="$bias" -O1 -g -include "$dir/pch/p.hxx" \
            -o "$dir/main.o" -c "$dir/main.cpp"
        clang++ -o "$dir/main" "$dir/main.o"
    )
}

hits() { ccache --print-stats | awk -F'\t' '$1 == "direct_cache_hit" { print $2 }'; }

make_tree "$tmp/a" 1
make_tree "$tmp/b" 1
ccache -z > /dev/null
build "$tmp/a" 0
[ "$("$tmp/a/main")" = 1 ] || fail "first folder's program printed $("$tmp/a/main")"
[ "$(hits)" = 0 ] || fail "an empty cache answered a compile"
build "$tmp/b" 0
[ "$(cat "$tmp/a/pch/p.hxx.pch.sum")" = "$(cat "$tmp/b/pch/p.hxx.pch.sum")" ] \
    || fail "the same header in two folders has two checksums"
[ "$(hits)" = 1 ] || fail "the second folder's program was compiled again (cache hits: $(hits))"
[ "$("$tmp/b/main")" = 1 ] || fail "second folder's program printed $("$tmp/b/main")"

# A header the precompiled one includes changes.
old=$(cat "$tmp/b/pch/p.hxx.pch.sum")
make_tree "$tmp/b" 2
build "$tmp/b" 0
[ "$(cat "$tmp/b/pch/p.hxx.pch.sum")" != "$old" ] || fail "a changed header kept its checksum"
[ "$("$tmp/b/main")" = 2 ] || fail "after a header change the program printed $("$tmp/b/main"), not 2"

# A macro from the command line changes.
old=$(cat "$tmp/b/pch/p.hxx.pch.sum")
build "$tmp/b" 5
[ "$(cat "$tmp/b/pch/p.hxx.pch.sum")" != "$old" ] || fail "a changed macro kept the checksum"
[ "$("$tmp/b/main")" = 7 ] || fail "after a macro change the program printed $("$tmp/b/main"), not 7"
echo "compile launcher test: passed"
