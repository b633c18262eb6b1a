#!/usr/bin/env python3
"""Benchmarks the runs that leave the originals alone.

  --copy-to  discmix --copy-to DIR ROOT against `cp -r --reflink=never ROOT DIR`
             followed by `sync`, on a tree of large non-sparse files, each
             into an emptied target; throughput of discmix as a share of
             cp's (the copies are flushed by both: discmix flushes every copy
             itself, cp's are flushed by the sync);
  --link     discmix --link ROOT against the classic run discmix ROOT (moves),
             each on a fresh copy of a tree of many small files (the copy is
             not timed).
  copy-small discmix --copy-to DIR ROOT against cp -r --reflink=never + sync on
             a tree of --copies small files of 0-64 KiB of random data;
  copy-undo  discmix --undo DIR of those copies against `rm -r DIR/Disc*`,
             each on a fresh copy of the copied folder (the copy is not timed);
  link-undo  discmix --undo ROOT right after discmix --link ROOT against that
             link run (each round: a fresh copy of the tree, the run, its undo).
Runs are paired: every round runs both commands once, in alternating order
(the link run and its undo go in their own order), and ratios are medians of
the per-round ratios. --rows picks the rows (default: all).

    bench/modes.py [--rows big link copy-small copy-undo link-undo] [--files 8] [--mib 128]
                   [--small 100000] [--copies 20000] [--runs 3] [--work DIR]

Needs a native build (cmake --preset native && cmake --build --preset native).
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DISCMIX = os.environ.get("DISCMIX",
                         os.path.join(os.path.dirname(HERE), "build", "native", "discmix"))


def paired(commands, runs, prepare=None):
    """commands: [(name, argv or shell string)]. Runs each once a round, the
    order swapped every other round, `prepare(name)` before each (not timed).
    Returns name -> list of seconds."""
    out = {name: [] for name, _ in commands}
    for r in range(runs):
        order = commands if r % 2 == 0 else commands[::-1]
        for name, argv in order:
            if prepare:
                prepare(name)
            out[name].append(timed(argv, shell=isinstance(argv, str)))
    return out


def ratio(results, a, b):
    return statistics.median(x / y for x, y in zip(results[a], results[b]))


def smallcopies(root, n, seed=1):
    # Real bytes, not sparse: a copy of a hole costs nothing.
    rnd = random.Random(seed)
    for i in range(n):
        d = os.path.join(root, "d%d" % (i % 50), "e%d" % (i % 7))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%d" % i), "wb") as f:
            f.write(os.urandom(rnd.randint(0, 65536)))


def timed(argv, shell=False):
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        status = subprocess.call(argv, stdout=null, stderr=null, shell=shell)
    secs = time.perf_counter() - start
    if status != 0:
        sys.exit("failed (%d): %s" % (status, argv))
    return secs


def dropcaches():
    # Every run reads its source from the device, where the system allows it.
    subprocess.call(["sync"])
    try:
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
    except OSError:
        pass


def bigtree(root, files, mib):
    os.makedirs(root)
    for i in range(files):
        with open(os.path.join(root, "f%d.bin" % i), "wb") as f:
            for _ in range(mib):
                f.write(os.urandom(1 << 20))


def smalltree(root, n):
    for i in range(n):
        d = os.path.join(root, "d%d" % (i % 100), "e%d" % (i % 7))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%d" % i), "wb") as f:
            f.truncate(1000 + i % 5000)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--files", type=int, default=8)
    ap.add_argument("--mib", type=int, default=128)
    ap.add_argument("--small", type=int, default=100000)
    ap.add_argument("--copies", type=int, default=20000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--rows", nargs="+", default=["big", "link", "copy-small", "copy-undo",
                                                   "link-undo"])
    ap.add_argument("--work", default=os.environ.get("BENCH_DIR", "/tmp/discmix-bench-modes"))
    a = ap.parse_args()
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    if "big" in a.rows:
        bigrow(a)
    if "link" in a.rows:
        linkrow(a)
    if "copy-small" in a.rows or "copy-undo" in a.rows:
        smallrows(a)
    if "link-undo" in a.rows:
        linkundorow(a)


def bigrow(a):
    os.makedirs(a.work, exist_ok=True)
    src = os.path.join(a.work, "src")
    bigtree(src, a.files, a.mib)
    total = a.files * a.mib * (1 << 20)
    dst = os.path.join(a.work, "dst")

    def ours():
        shutil.rmtree(dst, ignore_errors=True)
        dropcaches()
        return timed([DISCMIX, "--copy-to", dst, "--size", "1G", src])

    def cp():
        shutil.rmtree(dst, ignore_errors=True)
        dropcaches()
        return timed("cp -r --reflink=never %s %s && sync" % (src, dst), shell=True)

    shares, us, them = [], [], []
    for r in range(a.runs):
        pair = [("discmix", ours), ("cp", cp)]
        if r % 2:
            pair.reverse()
        got = {name: f() for name, f in pair}
        us.append(got["discmix"])
        them.append(got["cp"])
        shares.append(got["cp"] / got["discmix"])
    mib = total / (1 << 20)
    print("copy %d files of %d MiB: discmix --copy-to %.0f MiB/s, cp -r --reflink=never + sync "
          "%.0f MiB/s; discmix at %.0f%% of cp's throughput (median of %d paired runs)" %
          (a.files, a.mib, mib / statistics.median(us), mib / statistics.median(them),
           100 * statistics.median(shares), a.runs))
    shutil.rmtree(a.work, ignore_errors=True)


def linkrow(a):
    os.makedirs(a.work, exist_ok=True)
    tree = os.path.join(a.work, "tree")
    smalltree(tree, a.small)
    run = os.path.join(a.work, "run")

    def fresh():
        shutil.rmtree(run, ignore_errors=True)
        subprocess.check_call(["cp", "-a", tree, run])
        subprocess.call(["sync"])

    def link():
        fresh()
        return timed([DISCMIX, "--link", "--size", "100M", run])

    def move():
        fresh()
        return timed([DISCMIX, "--size", "100M", run])

    ratios, lt, mt = [], [], []
    for r in range(a.runs):
        pair = [("link", link), ("move", move)]
        if r % 2:
            pair.reverse()
        got = {name: f() for name, f in pair}
        lt.append(got["link"])
        mt.append(got["move"])
        ratios.append(got["link"] / got["move"])
    print("%d small files: discmix --link %.2f s, classic run %.2f s; link/classic %.2f "
          "(median of %d paired runs)" % (a.small, statistics.median(lt), statistics.median(mt),
                                          statistics.median(ratios), a.runs))
    shutil.rmtree(a.work, ignore_errors=True)


def smallrows(a):
    os.makedirs(a.work, exist_ok=True)
    src = os.path.join(a.work, "small")
    smallcopies(src, a.copies)
    dst = os.path.join(a.work, "dst")
    if "copy-small" in a.rows:
        def clean(name):
            shutil.rmtree(dst, ignore_errors=True)
            dropcaches()
        res = paired([("discmix", [DISCMIX, "--copy-to", dst, "--size", "100M", src]),
                      ("cp", "cp -r --reflink=never %s %s && sync" % (src, dst))], a.runs, clean)
        print("copy %d small files (0-64 KiB): discmix --copy-to %.2f s, cp -r --reflink=never + "
              "sync %.2f s; discmix/cp %.2f (median of %d paired runs)" %
              (a.copies, statistics.median(res["discmix"]), statistics.median(res["cp"]),
               ratio(res, "discmix", "cp"), a.runs))
    if "copy-undo" in a.rows:
        made = os.path.join(a.work, "made")
        shutil.rmtree(made, ignore_errors=True)
        subprocess.check_call([DISCMIX, "--copy-to", made, "--size", "100M", src],
                              stdout=subprocess.DEVNULL)
        discs = sorted(d for d in os.listdir(made) if d.startswith("Disc"))

        def fresh(name):
            shutil.rmtree(dst, ignore_errors=True)
            subprocess.check_call(["cp", "-a", made, dst])
            subprocess.call(["sync"])
        res = paired([("undo", [DISCMIX, "--undo", dst]),
                      ("rm", ["rm", "-r"] + [os.path.join(dst, d) for d in discs])], a.runs, fresh)
        print("undo of %d copies: discmix --undo DIR %.2f s, rm -r DIR/Disc* %.2f s; undo/rm %.2f "
              "(median of %d paired runs)" %
              (a.copies, statistics.median(res["undo"]), statistics.median(res["rm"]),
               ratio(res, "undo", "rm"), a.runs))
        shutil.rmtree(made, ignore_errors=True)
    shutil.rmtree(a.work, ignore_errors=True)


def linkundorow(a):
    os.makedirs(a.work, exist_ok=True)
    tree = os.path.join(a.work, "tree")
    smalltree(tree, a.small)
    run = os.path.join(a.work, "run")
    runs, undos = [], []
    for r in range(a.runs):
        shutil.rmtree(run, ignore_errors=True)
        subprocess.check_call(["cp", "-a", tree, run])
        subprocess.call(["sync"])
        runs.append(timed([DISCMIX, "--link", "--size", "100M", run]))
        undos.append(timed([DISCMIX, "--undo", run]))
    print("%d small files: discmix --link %.2f s, its --undo %.2f s; undo/run %.2f "
          "(median of %d rounds)" % (a.small, statistics.median(runs), statistics.median(undos),
                                     statistics.median(u / r for u, r in zip(undos, runs)), a.runs))
    shutil.rmtree(a.work, ignore_errors=True)


if __name__ == "__main__":
    main()
