#!/usr/bin/env python3
"""Benchmarks discmix side by side with reference tools on generated trees.

For each tree size (files):
  full run     discmix ROOT against the minimal C program (bench/minimal.c),
               each on a fresh copy of the tree (the copy is not timed);
  walk + plan  discmix_walkplan (the program's own walk, sort and sweep, no
               moves) and the dry run `discmix -n ROOT` against
               `find ROOT -type f -printf '%s %p\\n'` and `fpart -s 4693641820 ROOT`;
  undo         `discmix --undo` right after a full run, against that run (each
               round: a fresh copy, the run, then its undo);
  peak memory  the maximum resident set size of each run (getrusage of the
               child, the figure /usr/bin/time -v reports);
  --growth N   a tree of N files too large to copy for every round: the dry
               run against fpart in paired rounds, then one full run on the
               tree itself and its undo (which puts the tree back), with their
               peak memory; its times set against the largest of --sizes.
Runs are paired: every round runs each command once, in alternating order,
and ratios are medians of the per-round ratios.

    bench/bench.py [--sizes 10000 100000 1000000] [--runs 5] [--wine [--wine-runs 1]]
                   [--growth 4000000]

Needs: a native build (cmake --preset native && cmake --build --preset native),
fpart (Debian package fpart); --wine also needs the Windows build.
"""
import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
BIN = os.path.join(REPO, "build", "native")
WORK = "/tmp/discmix-bench"


def timed(argv, cwd=None, env=None):
    """Runs argv with output discarded; returns (seconds, peak RSS in KiB, exit status).

    The peak RSS is the one /usr/bin/time reports for the command itself."""
    rss = os.path.join(WORK, "rss.txt")
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", rss] + argv, stdout=null,
                                 stderr=null, stdin=subprocess.DEVNULL, cwd=cwd, env=env)
    secs = time.perf_counter() - start
    with open(rss) as f:
        kib = int(f.read().split()[-1])
    return secs, kib, status


def fresh(tree, copy):
    # rm and cp are much faster than Python's own tree walks at a million files.
    subprocess.run(["rm", "-rf", copy], check=True)
    subprocess.run(["cp", "-a", tree, copy], check=True)


def winpath(p):
    return "Z:" + p.replace("/", "\\")


def measure(commands, runs, prepare=None):
    """commands: name -> argv. Returns name -> list of (seconds, rss)."""
    out = {name: [] for name in commands}
    names = list(commands)
    for r in range(runs):
        order = names if r % 2 == 0 else names[::-1]
        for name in order:
            if prepare:
                prepare()
            secs, rss, status = timed(commands[name])
            if status not in (0, 2):
                sys.exit("%s failed with status %d" % (name, status))
            out[name].append((secs, rss))
    return out


def ratio(results, a, b):
    return statistics.median(x[0] / y[0] for x, y in zip(results[a], results[b]))


def med(results, name, i=0):
    return statistics.median(x[i] for x in results[name])


def growth(a, n, report):
    tree = os.path.join(a.work, "t%d" % n)
    if not os.path.isdir(tree):
        subprocess.run([os.path.join(HERE, "gentree.py"), tree, str(n), "--seed", "1"], check=True)
    wp = measure({"dry run": [os.path.join(BIN, "discmix"), "-n", tree],
                  "fpart": ["fpart", "-s", "4693641820", tree]}, a.runs)
    out = {"files": n,
           "dry run": {"median_s": med(wp, "dry run"), "peak_kib": max(x[1] for x in wp["dry run"])},
           "fpart": {"median_s": med(wp, "fpart"), "peak_kib": max(x[1] for x in wp["fpart"])},
           "dry run / fpart": ratio(wp, "dry run", "fpart"),
           "dry run memory / fpart": (max(x[1] for x in wp["dry run"]) /
                                      max(x[1] for x in wp["fpart"]))}
    for name, argv in (("full", [os.path.join(BIN, "discmix"), tree]),
                       ("undo", [os.path.join(BIN, "discmix"), "--undo", tree])):
        secs, rss, status = timed(argv)
        if status != 0:
            sys.exit("%s failed with status %d" % (name, status))
        out[name] = {"seconds": secs, "peak_kib": rss}
    if report["sizes"]:
        base = report["sizes"][str(max(int(k) for k in report["sizes"]))]
        out["growth from %s" % base["files"]] = {
            "dry run": out["dry run"]["median_s"] / base["walkplan"]["dry run"]["median_s"],
            "full": out["full"]["seconds"] / base["full"]["discmix"]["median_s"],
            "undo": out["undo"]["seconds"] / base["undo"]["undo"]["median_s"]}
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", type=int, nargs="+", default=[10000, 100000, 1000000])
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--work", default=os.environ.get("BENCH_DIR", "/tmp/discmix-bench"))
    ap.add_argument("--wine", action="store_true", help="also time discmix.exe under Wine")
    ap.add_argument("--wine-runs", type=int, default=1)
    ap.add_argument("--growth", type=int, default=0)
    a = ap.parse_args()
    global WORK, BIN
    WORK = a.work
    os.makedirs(a.work, exist_ok=True)
    # The binaries are copied first, so that a rebuild during a long run
    # cannot change what is measured half-way.
    snap = os.path.join(a.work, "bin")
    if os.path.exists(snap):
        shutil.rmtree(snap)
    os.makedirs(os.path.join(snap, "bench"))
    for rel in ["discmix", "bench/discmix_walkplan", "bench/discmix_minimal"]:
        shutil.copy2(os.path.join(BIN, rel), os.path.join(snap, rel))
    if a.wine:
        shutil.copy2(os.path.join(REPO, "build", "windows", "discmix.exe"), snap)
    BIN = snap
    report = {"machine": {"cpu": platform.processor() or platform.machine(),
                          "cores": os.cpu_count(), "kernel": platform.release(),
                          "filesystem": subprocess.run(["stat", "-f", "-c", "%T", a.work],
                                                       capture_output=True, text=True).stdout.strip()},
              "sizes": {}}
    for n in a.sizes:
        tree = os.path.join(a.work, "t%d" % n)
        copy = os.path.join(a.work, "copy%d" % n)
        if not os.path.isdir(tree):
            subprocess.run([os.path.join(HERE, "gentree.py"), tree, str(n), "--seed", "1"], check=True)
        full = {"discmix": [os.path.join(BIN, "discmix"), copy],
                "minimal": [os.path.join(BIN, "bench", "discmix_minimal"), copy]}
        fr = measure(full, a.runs, prepare=lambda: fresh(tree, copy))
        if a.wine and n <= 100000:
            # Under Wine a run takes minutes at 100k files: timed apart, fewer times.
            fr.update(measure({"discmix.exe (Wine)": [
                os.path.join(REPO, "tools", "wine-run"),
                os.path.join(snap, "discmix.exe"), winpath(copy)]},
                a.wine_runs, prepare=lambda: fresh(tree, copy)))
            fr.update(measure({"discmix.exe -n (Wine)": [
                os.path.join(REPO, "tools", "wine-run"),
                os.path.join(snap, "discmix.exe"), "-n", winpath(tree)]}, a.wine_runs))
        runs_undos = {"run": [], "undo": []}
        for r in range(a.runs):
            fresh(tree, copy)
            for name, argv in (("run", [os.path.join(BIN, "discmix"), copy]),
                               ("undo", [os.path.join(BIN, "discmix"), "--undo", copy])):
                secs, rss, status = timed(argv)
                if status != 0:
                    sys.exit("%s failed with status %d" % (name, status))
                runs_undos[name].append((secs, rss))
        wp = measure({"walkplan": [os.path.join(BIN, "bench", "discmix_walkplan"), tree],
                      "dry run": [os.path.join(BIN, "discmix"), "-n", tree],
                      "find": ["find", tree, "-type", "f", "-printf", "%s %p\n"],
                      "fpart": ["fpart", "-s", "4693641820", tree]}, a.runs)
        res = {"files": n,
               "full": {k: {"median_s": med(fr, k), "peak_kib": max(x[1] for x in fr[k])} for k in fr},
               "walkplan": {k: {"median_s": med(wp, k), "peak_kib": max(x[1] for x in wp[k])} for k in wp},
               "undo": {k: {"median_s": med(runs_undos, k),
                            "peak_kib": max(x[1] for x in runs_undos[k])} for k in runs_undos},
               "ratios": {"full / minimal": ratio(fr, "discmix", "minimal"),
                          "walkplan / find": ratio(wp, "walkplan", "find"),
                          "walkplan / fpart": ratio(wp, "walkplan", "fpart"),
                          "dry run / fpart": ratio(wp, "dry run", "fpart"),
                          "dry run / find": ratio(wp, "dry run", "find"),
                          "undo / run": ratio(runs_undos, "undo", "run"),
                          "undo memory / run": (max(x[1] for x in runs_undos["undo"]) /
                                                max(x[1] for x in runs_undos["run"])),
                          "dry run memory / fpart": (
                              max(x[1] for x in wp["dry run"]) / max(x[1] for x in wp["fpart"]))}}
        if "discmix.exe (Wine)" in fr:
            res["ratios"]["Wine / native"] = med(fr, "discmix.exe (Wine)") / med(fr, "discmix")
            res["ratios"]["Wine dry run / native dry run"] = (
                med(fr, "discmix.exe -n (Wine)") / med(wp, "dry run"))
        res["bytes_per_file"] = {"discmix": res["full"]["discmix"]["peak_kib"] * 1024 / n,
                                 "fpart": res["walkplan"]["fpart"]["peak_kib"] * 1024 / n}
        report["sizes"][str(n)] = res
        print(json.dumps(res, indent=1), flush=True)
        subprocess.run(["rm", "-rf", copy], check=True)
    if a.growth:
        report["growth"] = growth(a, a.growth, report)
        print(json.dumps(report["growth"], indent=1), flush=True)
    sizes = sorted(int(k) for k in report["sizes"])
    for small, big in zip(sizes, sizes[1:]):
        report["growth %d -> %d" % (small, big)] = (
            report["sizes"][str(big)]["full"]["discmix"]["median_s"] /
            report["sizes"][str(small)]["full"]["discmix"]["median_s"])
    os.makedirs(os.path.join(HERE, "results"), exist_ok=True)
    with open(os.path.join(HERE, "results", "latest.json"), "w") as f:
        json.dump(report, f, indent=1)
    print(json.dumps({k: v for k, v in report.items() if k != "sizes"}, indent=1))


if __name__ == "__main__":
    main()
