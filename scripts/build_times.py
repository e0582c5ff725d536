#!/usr/bin/env python3
"""Where a build tree's time went, from ninja's own log (BUILD/.ninja_log).

    scripts/build_times.py build/release [--top N] [--jobs N] [--units N] [--cpu LOG]

Prints the processor seconds of each target's compiles (its objects and precompiled header) and
links, largest first, then the totals by kind (libraries and tool, test programs, benchmarks, fuzz
targets), the wall time of the build and, for --jobs N, the least wall time N processors need for
the same work. Each step's seconds are its wall time as ninja saw it: on a loaded machine they are
longer than the processor time they took, and a step the compile cache answered takes almost none,
so the figures describe a cold build only when the log is of one (a fresh tree, an empty cache).
Only the last run of each output is in the log: a tree built in several goes shows each step once.

--cpu LOG takes each step's processor time (user and system) from LOG, as scripts/timed_compile.sh
writes it, in place of its wall time: on a shared machine that is what the step itself cost.
--units N lists the N costliest steps (translation units, precompiled headers, links) themselves.
"""
import argparse
import collections
import os
import re
import sys


def target_of(output):
    """(kind, target, step) of one output of the log."""
    m = re.search(r"CMakeFiles/([^/]+)\.dir/", output)
    if m:
        target, step = m.group(1), "compile"
    else:
        name = os.path.basename(output)
        target = re.sub(r"^lib|\.so(\.[0-9.]+)?$|\.a$", "", name)
        step = "link"
    if target.startswith("test_") or target in ("vistrel_test_support", "vistrel_paced_pcm"):
        kind = "tests"
    elif target.endswith("_bench") or "bench_support" in target:
        kind = "benchmarks"
    elif target.endswith("_fuzz") or "fuzz" in target:
        kind = "fuzz"
    elif target.endswith("_linkcheck"):
        kind = "family link checks"
    else:
        kind = "libraries and tool"
    return kind, target, step


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tree", help="a build folder holding .ninja_log")
    ap.add_argument("--top", type=int, default=25, help="targets listed (default 25)")
    ap.add_argument("--jobs", type=int, default=8, help="processors for the least wall time (default 8)")
    ap.add_argument("--units", type=int, default=0, help="the costliest steps listed (default none)")
    ap.add_argument("--cpu", help="processor seconds of each step (scripts/timed_compile.sh's log)")
    args = ap.parse_args()
    path = os.path.join(args.tree, ".ninja_log")
    try:
        lines = open(path).read().splitlines()
    except OSError as e:
        sys.exit(f"{path}: {e.strerror}")
    steps = {}  # output -> (start, end) in ms; a later run of an output replaces the earlier
    for line in lines:
        if line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) < 4 or not fields[0].isdigit() or not fields[1].isdigit():
            continue
        if fields[3].endswith("cmake.verify_globs") or fields[3].endswith("build.ninja"):
            continue
        steps[fields[3]] = (int(fields[0]), int(fields[1]))
    if not steps:
        sys.exit(f"{path}: no build steps")
    cpu = {}  # output -> processor seconds; a later line for an output replaces the earlier
    if args.cpu:
        try:
            for line in open(args.cpu):
                fields = line.split(None, 4)
                if len(fields) == 5:
                    try:
                        cpu[fields[4].strip()] = float(fields[0]) + float(fields[1])
                    except ValueError:
                        continue
        except OSError as e:
            sys.exit(f"{args.cpu}: {e.strerror}")
        print(f"{args.cpu}: processor seconds of {sum(o in cpu for o in steps)} of the {len(steps)} steps")

    def seconds(output, start, end):
        return cpu.get(output, (end - start) / 1000.0)
    per = collections.defaultdict(lambda: {"compile": 0.0, "link": 0.0, "objects": 0})
    kinds = collections.defaultdict(lambda: {"compile": 0.0, "link": 0.0, "objects": 0, "targets": set()})
    for output, (start, end) in steps.items():
        kind, target, step = target_of(output)
        secs = seconds(output, start, end)
        per[(kind, target)][step] += secs
        kinds[kind][step] += secs
        kinds[kind]["targets"].add(target)
        if step == "compile":
            per[(kind, target)]["objects"] += 1
            kinds[kind]["objects"] += 1
    total = sum(k["compile"] + k["link"] for k in kinds.values())
    wall = (max(e for _, e in steps.values()) - min(s for s, _ in steps.values())) / 1000.0
    print(f"{path}: {len(steps)} steps, {total:.0f} s of steps in {wall:.0f} s of wall time "
          f"({total / wall:.1f} at a time)")
    print(f"\n{'target':44} {'kind':20} {'objects':>7} {'compile s':>9} {'link s':>7}")
    ranked = sorted(per.items(), key=lambda kv: -(kv[1]["compile"] + kv[1]["link"]))
    for (kind, target), v in ranked[: args.top]:
        print(f"{target:44} {kind:20} {v['objects']:7d} {v['compile']:9.1f} {v['link']:7.1f}")
    print(f"\n{'kind':24} {'targets':>7} {'objects':>7} {'compile s':>9} {'link s':>7} {'share':>6}")
    for kind, v in sorted(kinds.items(), key=lambda kv: -(kv[1]["compile"] + kv[1]["link"])):
        share = 100.0 * (v["compile"] + v["link"]) / total
        print(f"{kind:24} {len(v['targets']):7d} {v['objects']:7d} {v['compile']:9.1f} {v['link']:7.1f} "
              f"{share:5.1f}%")
    costs = sorted(((seconds(o, s, e), o) for o, (s, e) in steps.items()), reverse=True)
    if args.units:
        print(f"\n{'seconds':>8}  step")
        for secs, output in costs[: args.units]:
            print(f"{secs:8.2f}  {output}")
    least = max(total / args.jobs, costs[0][0])
    print(f"\nthe same steps on {args.jobs} processors take at least {least:.0f} s "
          f"(the longest step: {costs[0][1]}, {costs[0][0]:.1f} s)")


if __name__ == "__main__":
    main()
