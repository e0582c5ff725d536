#!/usr/bin/env python3
"""Writes codecs/h264/hot_order.txt, the order in which the Release bundle's linker lays out
the H.264 decoder's hot functions (bundle/CMakeLists.txt).

The per-macroblock code of a decode is more than the first-level instruction cache holds.
Scattered through the library, its lines also fall unevenly on the cache's sets and evict
each other; laid out one after another they share the sets evenly. The list comes from
callgrind over the one-thread 1080p benchmarks of a Release build, with and without the
loop filter, CAVLC and CABAC. Its groups, each most instructions first:
  1. functions every stream runs (reconstruction, motion vectors, the slice loop);
  2. those only the deblocked streams run (the loop filter);
  3. those only CAVLC streams run, then 4. those only CABAC streams run.
A function is taken when it runs at least 0.02% of a profile's instructions in the library.

  scripts/h264_hot_order.py [BUILD]   (BUILD defaults to build/release; takes about five
                                       minutes: four callgrind runs side by side)
Names missing from a later build are passed over by the linker, so a stale list costs
only locality; run the script again after large changes to the decoder.
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release"))
LIB = os.path.join(BUILD, "bundle", "libvistrel.so")
OUT = os.path.join(ROOT, "codecs", "h264", "hot_order.txt")
SHARE = 0.0002

# (profile name, benchmark program, filter, the stream's entropy coder, deblocked)
RUNS = [
    ("cavlc", "h264_decode_bench", "BM_Decode1080p/cavlc/", "cavlc", False),
    ("cabac", "h264_decode_bench", "BM_Decode1080p/cabac/", "cabac", False),
    ("cavlc_deblocked", "h264_deblock_bench", "BM_Decode1080pDeblocked/cavlc/", "cavlc", True),
    ("cabac_deblocked", "h264_deblock_bench", "BM_Decode1080pDeblocked/cabac/", "cabac", True),
]


def profile(tmp):
    procs = []
    for name, bench, flt, _, _ in RUNS:
        out = os.path.join(tmp, name + ".out")
        cmd = ["valgrind", "--tool=callgrind", "--toggle-collect=*DecodeSeconds*",
               "--callgrind-out-file=" + out, os.path.join(BUILD, "bench", bench),
               "--benchmark_filter=" + flt]
        procs.append((name, out, subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)))
    outs = {}
    for name, out, p in procs:
        if p.wait() != 0:
            sys.exit("callgrind over %s failed" % name)
        outs[name] = out
    return outs


def costs(path):
    """Instructions of their own of the library's functions (demangled names)."""
    txt = subprocess.run(["callgrind_annotate", "--show=Ir", "--auto=no", "--threshold=100", path],
                         capture_output=True, text=True, check=True).stdout
    found = {}
    for line in txt.split("\n"):
        m = re.match(r"^\s*([\d,]+) \([ \d.]+%\)\s+(.*)$", line)
        if not m or "PROGRAM TOTALS" in line:
            continue
        name = m.group(2)
        if " [" not in name or "libvistrel.so" not in name.rsplit(" [", 1)[1]:
            continue
        name = name.rsplit(" [", 1)[0]
        if ":" in name.split("(")[0]:
            name = name.split(":", 1)[1]  # the file part callgrind puts in front
        found[name] = found.get(name, 0) + int(m.group(1).replace(",", ""))
    return found


def symbols():
    """Demangled name -> the mangled names at its address (functions only)."""
    by_addr = {}
    for line in subprocess.run(["nm", "--defined-only", LIB], capture_output=True, text=True).stdout.split("\n"):
        p = line.split()
        if len(p) == 3 and p[1] in "tTwW":
            by_addr.setdefault(p[0], []).append(p[2])
    names = {}
    for line in subprocess.run(["nm", "-C", "--defined-only", LIB], capture_output=True, text=True).stdout.split("\n"):
        p = line.split(None, 2)
        if len(p) == 3 and p[1] in "tTwW":
            names.setdefault(p[2], by_addr.get(p[0], []))
    return names


def main():
    with tempfile.TemporaryDirectory(prefix="vistrel_hot_order_") as tmp:
        per_run = {name: costs(out) for name, out in profile(tmp).items()}
    hot = {}  # name -> (set of runs it is hot in, total instructions)
    for name, found in per_run.items():
        total = sum(found.values())
        for fn, ir in found.items():
            if ir >= SHARE * total:
                runs, acc = hot.get(fn, (set(), 0))
                hot[fn] = (runs | {name}, acc + ir)
    info = {name: (coder, deblocked) for name, _, _, coder, deblocked in RUNS}

    def group(runs):
        coders = {info[r][0] for r in runs}
        if len(coders) == 2:
            return 0 if any(not info[r][1] for r in runs) else 1
        return 2 if coders == {"cavlc"} else 3

    mangled = symbols()
    order = sorted(hot.items(), key=lambda kv: (group(kv[1][0]), -kv[1][1]))
    titles = ["every stream", "deblocked streams only", "CAVLC streams only", "CABAC streams only"]
    lines, seen, last = [], set(), None
    for fn, (runs, _) in order:
        g = group(runs)
        if g != last:
            lines.append("# %d. %s" % (g + 1, titles[g]))
            last = g
        for sym in mangled.get(fn, []):
            if sym not in seen:
                seen.add(sym)
                lines.append(sym)
    with open(OUT, "w") as f:
        f.write("# The H.264 decoder's hot functions in the order the Release bundle lays them out;\n")
        f.write("# written by scripts/h264_hot_order.py (see there).\n")
        f.write("\n".join(lines) + "\n")
    print("%s: %d symbols of %d functions" % (os.path.relpath(OUT, ROOT), len(seen), len(order)))


if __name__ == "__main__":
    main()
