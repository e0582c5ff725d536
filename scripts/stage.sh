#!/usr/bin/env bash
# Times the stages of `make test` and prints them with the machine's load and the compile cache's hits.
#   scripts/stage.sh reset                start a new run (the total counts from here)
#   scripts/stage.sh NAME CMD [ARG..]     run CMD as stage NAME, print and record its time
#   scripts/stage.sh report [NAME...]     every recorded stage with its result, each NAME given that did
#                                         not run, then the total; exits 1 if a stage failed or did not run
# Records go to build/stage-times.tsv; a stage's exit status is passed on. When CCACHE_STATSLOG names a
# file (`make test` sets build/ccache-stats.log), ccache writes a record of each compile there: a stage's
# line counts its compiles and how many the cache answered.
set -u
cd "$(dirname "$0")/.."
log=build/stage-times.tsv
now() { date +%s%N; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
tenths() { local t=$(( ($1 + 50000000) / 100000000 )); printf '%d.%d' $((t / 10)) $((t % 10)); }
# "HITS COMPILES" of the stats log so far (each compile is a "# SOURCE" line, then its counters).
cache_counts() {
    if [ -n "${CCACHE_STATSLOG:-}" ] && [ -f "$CCACHE_STATSLOG" ]; then
        awk '/^# / { n++ } /^(direct|preprocessed)_cache_hit$/ { h++ } END { printf "%d %d\n", h, n }' \
            "$CCACHE_STATSLOG"
    else
        echo "0 0"
    fi
}
percent() { awk -v h="$1" -v n="$2" 'BEGIN { printf "%.0f", n ? 100 * h / n : 0 }'; }

case "${1:-}" in
reset)
    mkdir -p build
    now > build/stage-start
    : > "$log"
    [ -n "${CCACHE_STATSLOG:-}" ] && : > "$CCACHE_STATSLOG"
    ;;
report)
    shift
    [ -f "$log" ] || exit 0
    echo "---- stage times: wall and processor seconds, load average (1/5/15 min) at the end, result ----"
    total_cpu=0
    bad=0
    while IFS=$'\t' read -r name secs cpu ld rc hits compiles; do
        cache=""
        [ "${compiles:-0}" -gt 0 ] && cache="   cache $hits/$compiles ($(percent "$hits" "$compiles")%)"
        if [ "$rc" = 0 ]; then result=ok; else result="FAILED ($rc)"; bad=$((bad + 1)); fi
        printf '%-24s %8s %9s   load %-15s %s%s\n' "$name" "$secs" "$cpu" "$ld" "$result" "$cache"
        total_cpu=$(awk -v a="$total_cpu" -v b="$cpu" 'BEGIN { printf "%.1f", a + b }')
    done < "$log"
    # The stages expected that left no record: a stage they need failed first.
    for name in "$@"; do
        if ! cut -f1 "$log" | grep -qxF -- "$name"; then
            printf '%-24s %8s %9s   %-20s %s\n' "$name" - - "" "NOT RUN (a stage it needs failed)"
            bad=$((bad + 1))
        fi
    done
    if [ -f build/stage-start ]; then
        printf '%-24s %8s %9s   load %s   (%s processors)\n' total \
            "$(tenths $(( $(now) - $(cat build/stage-start) )))" "$total_cpu" "$(load)" "$(nproc)"
    fi
    read -r hits compiles < <(cache_counts)
    if command -v ccache >/dev/null; then
        dir=$(ccache -k cache_dir 2>/dev/null)
        size=$(du -sh "$dir" 2>/dev/null | cut -f1)
        most=$(ccache -k max_size 2>/dev/null)
        [ -n "$most" ] && size="${size:-empty}, $most at most"
        if [ "$compiles" -gt 0 ]; then
            echo "compile cache: $hits of $compiles compiles answered from it ($(percent "$hits" "$compiles")%;" \
                 "$((compiles - hits)) compiled); kept in $dir (${size:-empty})"
        else
            echo "compile cache: no compile this run; kept in $dir (${size:-empty})"
        fi
    else
        echo "compile cache: none (ccache is not installed)"
    fi
    if [ "$bad" -gt 0 ]; then
        echo "$bad stage(s) failed or did not run"
        exit 1
    fi
    ;;
"")
    echo "usage: $0 reset | report [NAME...] | NAME CMD [ARG...]" >&2
    exit 2
    ;;
*)
    name=$1
    shift
    mkdir -p build
    read -r hits0 compiles0 < <(cache_counts)
    start=$(now)
    "$@"
    rc=$?
    secs=$(tenths $(( $(now) - start )))
    times > build/stage-times.now  # processor time of this shell's children: the stage
    cpu=$(sed -n 2p build/stage-times.now | awk '{ u = $1; s = $2; gsub(/s/, "", u); gsub(/s/, "", s); split(u, a, "m"); split(s, b, "m");
                                      printf "%.1f", a[1] * 60 + a[2] + b[1] * 60 + b[2] }')
    read -r hits1 compiles1 < <(cache_counts)
    hits=$((hits1 - hits0))
    compiles=$((compiles1 - compiles0))
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$secs" "$cpu" "$(load)" "$rc" "$hits" "$compiles" >> "$log"
    cache=""
    [ "$compiles" -gt 0 ] && cache=", $hits of $compiles compiles from the cache"
    echo "==== $name: ${secs} s, ${cpu} s of processor time (load $(load))$cache$([ "$rc" = 0 ] || echo ": FAILED ($rc)")"
    exit $rc
    ;;
esac
