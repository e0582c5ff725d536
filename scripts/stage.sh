#!/usr/bin/env bash
# Times the stages of `make test` and prints them with the machine's load.
#   scripts/stage.sh reset            start a new run (the total counts from here)
#   scripts/stage.sh NAME CMD [ARG..]  run CMD as stage NAME, print and record its time
#   scripts/stage.sh report           every recorded stage, then the total
# Records go to build/stage-times.tsv; a stage's exit status is passed on.
set -u
cd "$(dirname "$0")/.."
log=build/stage-times.tsv
now() { date +%s%N; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
tenths() { local t=$(( ($1 + 50000000) / 100000000 )); printf '%d.%d' $((t / 10)) $((t % 10)); }

case "${1:-}" in
reset)
    mkdir -p build
    now > build/stage-start
    : > "$log"
    ;;
report)
    [ -f "$log" ] || exit 0
    echo "---- stage times: wall and processor seconds, load average (1/5/15 min) at the end ----"
    total_cpu=0
    while IFS=$'\t' read -r name secs cpu ld rc; do
        printf '%-20s %8s %9s   load %s%s\n' "$name" "$secs" "$cpu" "$ld" "$([ "$rc" = 0 ] || echo "   FAILED ($rc)")"
        total_cpu=$(awk -v a="$total_cpu" -v b="$cpu" 'BEGIN { printf "%.1f", a + b }')
    done < "$log"
    if [ -f build/stage-start ]; then
        printf '%-20s %8s %9s   load %s   (%s processors)\n' total \
            "$(tenths $(( $(now) - $(cat build/stage-start) )))" "$total_cpu" "$(load)" "$(nproc)"
    fi
    ;;
"")
    echo "usage: $0 reset | report | NAME CMD [ARG...]" >&2
    exit 2
    ;;
*)
    name=$1
    shift
    mkdir -p build
    start=$(now)
    "$@"
    rc=$?
    secs=$(tenths $(( $(now) - start )))
    times > build/stage-times.now  # processor time of this shell's children: the stage
    cpu=$(sed -n 2p build/stage-times.now | awk '{ u = $1; s = $2; gsub(/s/, "", u); gsub(/s/, "", s); split(u, a, "m"); split(s, b, "m");
                                      printf "%.1f", a[1] * 60 + a[2] + b[1] * 60 + b[2] }')
    printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$secs" "$cpu" "$(load)" "$rc" >> "$log"
    echo "==== $name: ${secs} s, ${cpu} s of processor time (load $(load))"
    exit $rc
    ;;
esac
