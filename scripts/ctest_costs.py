#!/usr/bin/env python3
"""The order a tree's tests start in: CTest's record of each test's time, kept for a fresh tree.

    scripts/ctest_costs.py seed build/TREE tests/costs/TREE.txt
    scripts/ctest_costs.py save build/TREE tests/costs/TREE.txt [--least SECONDS]

CTest runs a tree's tests longest first when it knows their times (BUILD/Testing/Temporary/
CTestCostData.txt, which each run writes): a long test then runs beside the short ones instead of
starting last and running alone while the other processors wait. A fresh tree (a new clone, CI's) has
no record, so its tests start in the order they were declared and the longest ones form the tail.

`seed` gives a tree without a record the committed one (the tests that took SECONDS or more, 1 by
default); its own record replaces it from its first run. `save` writes the committed one from a tree's
record after a whole run (the names of the tests it took, their times as that run saw them). The record
only orders the tests: a test missing from it (a new one) still runs, after those it names.
"""
import argparse
import os
import shutil
import sys


def record(tree):
    return os.path.join(tree, "Testing", "Temporary", "CTestCostData.txt")


def seed(tree, committed):
    target = record(tree)
    if os.path.exists(target) or not os.path.exists(committed):
        return 0
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(committed, target)
    return 0


def save(tree, committed, least):
    rows = []
    with open(record(tree)) as f:
        for line in f:
            line = line.rstrip("\n")
            if line == "---":  # the failed tests follow
                break
            parts = line.split(" ")
            # CTest reads a line as NAME RUNS COST, split at blanks: a name with one in it is never found.
            if len(parts) != 3:
                continue
            name, cost = parts[0], float(parts[2])
            if cost >= least:
                rows.append((cost, name))
    rows.sort(key=lambda r: (-r[0], r[1]))
    with open(committed, "w") as out:
        for cost, name in rows:
            out.write(f"{name} 1 {cost:.2f}\n")
        out.write("---\n")
    print(f"{committed}: {len(rows)} tests of {least} s or more, {sum(r[0] for r in rows):.0f} s in all")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("action", choices=["seed", "save"])
    parser.add_argument("tree")
    parser.add_argument("committed")
    parser.add_argument("--least", type=float, default=1.0)
    args = parser.parse_args()
    if args.action == "seed":
        return seed(args.tree, args.committed)
    return save(args.tree, args.committed, args.least)


if __name__ == "__main__":
    sys.exit(main())
