#!/usr/bin/env python3
"""An Annex C leaky bucket (hypothetical reference decoder, coded picture buffer), written
from the standard's equations C-1..C-15 alone, to check the encoder's buffer model.

Input on standard input: a first line "RATE SIZE CBR" (bits per second, bits, 0 or 1),
then one line "BITS INTERVAL" per access unit in decode order (INTERVAL: 90 kHz ticks from
this unit's removal to the next one's). Output: one line per unit,
"INDEX REMOVAL INITIAL_ARRIVAL FINAL_ARRIVAL MARGIN", times in 90 kHz ticks, rounded the
way a 90 kHz clock counts: the transfer time of a unit is round(bits * 90000 / rate).
"""
import sys


def run(lines):
    rate, size, cbr = (int(v) for v in lines[0].split())
    delay = (size * 90000 + rate // 2) // rate  # initial_cpb_removal_delay: a full buffer
    out = []
    t_final_prev = 0
    t_removal = delay
    prev_interval = 0
    for n, line in enumerate(lines[1:]):
        if not line.strip():
            continue
        bits, interval = (int(v) for v in line.split())
        if n > 0:
            t_removal += prev_interval
        if n == 0:
            t_initial = 0
        elif cbr:
            t_initial = t_final_prev  # C-3: back to back
        else:
            t_initial = max(t_final_prev, t_removal - delay)  # C-4, C-5
        t_final = t_initial + (bits * 90000 + rate // 2) // rate  # C-6
        out.append(f"{n} {t_removal} {t_initial} {t_final} {t_removal - t_final}")
        t_final_prev = t_final
        prev_interval = interval
    return out


if __name__ == "__main__":
    print("\n".join(run(sys.stdin.read().splitlines())))
