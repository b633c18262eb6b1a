#!/usr/bin/env python3
"""Makes a seeded, realistic tree of sparse files for benchmarks.

Folders lie 3 to 6 levels deep and hold 20 to 200 files each; file sizes are
drawn from the size distribution of /usr (bench/usr-sizes.txt), scaled so the
whole tree spans about --discs single-layer DVDs. Sparse files cost no disk.

    bench/gentree.py ROOT NFILES [--seed N] [--discs N]
"""
import argparse
import math
import os
import random

DVD = 4693641820


def quantiles():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "usr-sizes.txt")) as f:
        return [int(line) for line in f if line.strip() and not line.startswith("#")]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("nfiles", type=int)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--discs", type=float, default=100)
    a = ap.parse_args()
    rnd = random.Random(a.seed)
    q = quantiles()

    def draw():
        # Log-linear between neighbouring quantiles.
        x = rnd.random() * (len(q) - 1)
        i = int(x)
        lo, hi = max(q[i], 1), max(q[min(i + 1, len(q) - 1)], 1)
        return math.exp(math.log(lo) + (x - i) * (math.log(hi) - math.log(lo)))

    raw = [draw() for _ in range(a.nfiles)]
    scale = a.discs * DVD / sum(raw)
    sizes = [int(s * scale) for s in raw]

    os.makedirs(a.root, exist_ok=True)
    made = 0
    folders = set()
    while made < a.nfiles:
        depth = rnd.randint(3, 6)
        parts = ["d%d" % rnd.randint(0, 11) for _ in range(depth)]
        folder = os.path.join(a.root, *parts)
        if folder in folders:
            continue
        folders.add(folder)
        os.makedirs(folder, exist_ok=True)
        for _ in range(min(rnd.randint(20, 200), a.nfiles - made)):
            fd = os.open(os.path.join(folder, "f%07d.dat" % made), os.O_CREAT | os.O_WRONLY, 0o644)
            os.ftruncate(fd, sizes[made])
            os.close(fd)
            made += 1
    print("%s: %d files in %d folders, %.1f discs of data" %
          (a.root, made, len(folders), sum(sizes) / DVD))


if __name__ == "__main__":
    main()
