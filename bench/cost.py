#!/usr/bin/env python3
"""The cost of the move run's checks: discmix's full run and its undo against
the floors of bench/minimal.c, in paired rounds on fresh copies of one tree.

Every round makes a fresh copy of the tree for each command (the copy is not
timed) and runs, in an order that is reversed every other round:
  run        discmix ROOT (then, on the same copy, undo: discmix --undo ROOT)
  minimal    bench/minimal.c: the same calls a move needs, checks included
  unchecked  bench/minimal.c --unchecked: renames by path from the root alone
  old        with --old DISCMIX: another build's run (and its undo), for a
             before-and-after pair
Ratios are medians of the per-round ratios.

    bench/cost.py TREE [--runs 5] [--old path/to/discmix] [--work /tmp/discmix-cost]

Make the tree with bench/gentree.py; it is never changed.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.path.join(os.path.dirname(HERE), "build", "native")


def timed(argv):
    start = time.perf_counter()
    status = subprocess.call(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             stdin=subprocess.DEVNULL)
    secs = time.perf_counter() - start
    if status != 0:
        sys.exit("%s failed with status %d" % (" ".join(argv), status))
    return secs


def fresh(tree, copy):
    subprocess.run(["rm", "-rf", copy], check=True)
    subprocess.run(["cp", "-a", tree, copy], check=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tree")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--old", help="another build of discmix, run and undone in the same rounds")
    ap.add_argument("--work", default="/tmp/discmix-cost")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    # Binaries copied first: a rebuild meanwhile changes nothing measured.
    snap = os.path.join(a.work, "bin")
    os.makedirs(snap, exist_ok=True)
    progs = {"discmix": os.path.join(BIN, "discmix"),
             "minimal": os.path.join(BIN, "bench", "discmix_minimal")}
    if a.old:
        progs["old"] = a.old
    for k, v in list(progs.items()):
        dst = os.path.join(snap, k)
        subprocess.run(["cp", v, dst], check=True)
        progs[k] = dst
    copy = os.path.join(a.work, "copy")
    with_undo = {"run": progs["discmix"]}
    if a.old:
        with_undo["old"] = progs["old"]
    cmds = {"minimal": [progs["minimal"], copy],
            "unchecked": [progs["minimal"], "--unchecked", copy]}
    names = list(with_undo) + list(cmds)
    t = {n: [] for n in names}
    for n in with_undo:
        t[n + " undo"] = []
    for r in range(a.runs):
        order = names if r % 2 == 0 else names[::-1]
        for n in order:
            fresh(a.tree, copy)
            if n in with_undo:
                t[n].append(timed([with_undo[n], copy]))
                t[n + " undo"].append(timed([with_undo[n], "--undo", copy]))
            else:
                t[n].append(timed(cmds[n]))
        print("round %d: %s" % (r + 1, {k: round(v[-1], 2) for k, v in t.items()}), flush=True)
    subprocess.run(["rm", "-rf", copy], check=True)

    def ratio(x, y):
        return statistics.median(p / q for p, q in zip(t[x], t[y]))

    out = {"medians_s": {k: statistics.median(v) for k, v in t.items()},
           "run / unchecked": ratio("run", "unchecked"),
           "run / minimal": ratio("run", "minimal"),
           "minimal / unchecked": ratio("minimal", "unchecked"),
           "undo / run": ratio("run undo", "run")}
    if a.old:
        out["run / old run"] = ratio("run", "old")
        out["undo / old undo"] = ratio("run undo", "old undo")
        out["old run / unchecked"] = ratio("old", "unchecked")
        out["old undo / old run"] = ratio("old undo", "old")
    print(json.dumps(out, indent=1))


if __name__ == "__main__":
    main()
