#!/usr/bin/env bash
# Runs every libFuzzer target of a build tree for a few seconds on a fresh random seed, eight at a
# time, so that a harness which crashes (or leaks, or runs out of memory or time) at once is seen
# when it lands. The committed corpora are only read: new inputs go to a temporary folder.
#
#   scripts/fuzz_smoke.sh [FUZZ_DIR [SECONDS [JOBS]]]     (default build/asan/fuzz 5 8)
#
# A failing target's seed, output and input are kept under build/fuzz-smoke/; the exit status is 1
# when any target failed. Re-run one with the seed it printed:
#   build/asan/fuzz/NAME_fuzz -seed=SEED -max_total_time=5 fuzz/corpus/NAME
set -u
cd "$(dirname "$0")/.."
dir=${1:-build/asan/fuzz}
seconds=${2:-5}
jobs=${3:-8}
out=build/fuzz-smoke
rm -rf "$out"
mkdir -p "$out"
targets=$(find "$dir" -maxdepth 1 -type f -name '*_fuzz' -perm -u+x | sort)
[ -n "$targets" ] || { echo "fuzz_smoke: no fuzz targets in $dir" >&2; exit 1; }

run_one() {
    local target=$1 seconds=$2 out=$3
    local name stem seed work corpus status
    name=$(basename "$target")
    stem=${name%_fuzz}
    seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
    work=$(mktemp -d)
    corpus=
    [ -d "fuzz/corpus/$stem" ] && corpus="fuzz/corpus/$stem"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$target" -seed="$seed" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
        -artifact_prefix="$out/$stem-" -print_final_stats=0 "$work" $corpus > "$out/$stem.log" 2>&1
    status=$?
    rm -rf "$work"
    if [ $status -eq 0 ]; then
        rm -f "$out/$stem.log"
        echo "ok      $stem (seed $seed)"
    else
        echo "FAILED  $stem (seed $seed, status $status): $out/$stem.log"
        return 1
    fi
}
export -f run_one

# xargs answers 123 when any run failed.
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$out"
status=$?
count=$(printf '%s\n' $targets | wc -l)
if [ $status -ne 0 ]; then
    echo "fuzz_smoke: a target failed within ${seconds} s (of $count); see $out/" >&2
    exit 1
fi
echo "fuzz_smoke: $count targets ran ${seconds} s each without a finding"
