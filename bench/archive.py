#!/usr/bin/env python3
"""Benchmarks the manifests and the check of a disc, the data in the page cache.

  hash      discmix --check DISC against `sha256sum -c` of the same manifest in
            the same disc folder: the time to read and hash every file;
  manifest  discmix --manifest --copy-to DIR ROOT against the same run without
            --manifest, and discmix --manifest ROOT (moves) against the
            classic move run: the added work is one read and hash of every
            file as it lies on its disc.
Every file is read once before the rounds, so that the times are those of the
hashing, not of the device. Runs are paired: every round runs both commands
once, in alternating order, and ratios are medians of the per-round ratios.

    bench/archive.py [--files 8] [--mib 64] [--runs 5] [--work DIR]

Needs a native build (cmake --preset native && cmake --build --preset native).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DISCMIX = os.path.join(os.path.dirname(HERE), "build", "native", "discmix")


def timed(argv, cwd=None):
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        status = subprocess.call(argv, stdout=null, stderr=null, cwd=cwd)
    secs = time.perf_counter() - start
    if status != 0:
        sys.exit("failed (%d): %s" % (status, argv))
    return secs


def bigtree(root, files, mib):
    os.makedirs(root)
    for i in range(files):
        with open(os.path.join(root, "f%d.bin" % i), "wb") as f:
            for _ in range(mib):
                f.write(os.urandom(1 << 20))


def warm(root):
    for dirpath, _, names in os.walk(root):
        for n in names:
            with open(os.path.join(dirpath, n), "rb") as f:
                while f.read(1 << 20):
                    pass


def paired(runs, first, second, before=None):
    ratios, a, b = [], [], []
    for k in range(runs):
        order = [(0, first), (1, second)] if k % 2 == 0 else [(1, second), (0, first)]
        t = [0.0, 0.0]
        for which, run in order:
            if before:
                before()
            t[which] = run()
        a.append(t[0])
        b.append(t[1])
        ratios.append(t[0] / t[1])
    return statistics.median(a), statistics.median(b), statistics.median(ratios)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--files", type=int, default=8)
    ap.add_argument("--mib", type=int, default=64)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--work", default="/tmp/discmix-bench-archive")
    args = ap.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    root = os.path.join(args.work, "root")
    bigtree(root, args.files, args.mib)
    size = str(args.files * args.mib * 1048576 + 10 * 1048576)
    mib = args.files * args.mib

    # hash: a disc folder with its manifest, checked both ways.
    out = os.path.join(args.work, "out")
    timed([DISCMIX, "--manifest", "--size", size, "--copy-to", out, root])
    disc = os.path.join(out, "Disc1")
    warm(disc)
    d, s, r = paired(args.runs, lambda: timed([DISCMIX, "--check", disc]),
                     lambda: timed(["sha256sum", "--quiet", "-c", "discmix-Disc1.sha256"],
                                   cwd=disc))
    print("hash: %d MiB, discmix --check %.3f s (%.0f MiB/s), sha256sum -c %.3f s (%.0f MiB/s), "
          "ratio %.2f" % (mib, d, mib / d, s, mib / s, r))

    # manifest, copies: each into an emptied DIR.
    def emptied():
        shutil.rmtree(out, ignore_errors=True)
    warm(root)
    m, p, r = paired(args.runs,
                     lambda: timed([DISCMIX, "--manifest", "--size", size, "--copy-to", out, root]),
                     lambda: timed([DISCMIX, "--size", size, "--copy-to", out, root]),
                     before=emptied)
    print("manifest, --copy-to: with %.3f s, without %.3f s, ratio %.2f" % (m, p, r))
    emptied()

    # manifest, moves: each on the tree moved back by --undo (not timed).
    def undone():
        subprocess.call([DISCMIX, "--undo", root], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
    m, p, r = paired(args.runs, lambda: timed([DISCMIX, "--manifest", "--size", size, root]),
                     lambda: timed([DISCMIX, "--size", size, root]), before=undone)
    undone()
    print("manifest, moves: with %.3f s, without %.3f s, ratio %.2f" % (m, p, r))
    shutil.rmtree(args.work, ignore_errors=True)


if __name__ == "__main__":
    main()
