// Writes the harder bin-packing sets that discmix_packsets measures, made as
// their authors describe them (seeded: every run writes the same files):
//
//   scholl_hard  Scholl, Klein and Juergens' "hard" set: 10 instances of 200
//                items, weights uniform in [20000, 35000], bins of 100000
//                (three to five items a bin).
//   hard28       28 instances in the manner of Schoenfield's hardest ones: 160
//                to 200 items, weights uniform in [1, 800], bins of 1000. Of
//                250000 such instances (the second argument), those kept
//                where neither L2 (after the reduction) proves largest-first's
//                count nor largest-first meets the relaxation rounded up, so
//                that both the search and the relaxation are needed; of
//                those, the 28 whose relaxation comes closest below the next
//                whole number of bins (little room to spare, if the optimum is
//                the relaxation rounded up), a relaxation that is a whole
//                number counting as the farthest.
//
//   perfect      20 perfect packings: 50 bins of 10000, each cut at random into
//                three to five items, so that the optimum is 50 and every bin
//                of an optimal packing is exactly full; the hardest kind for a
//                search, since nothing may be left empty.
//
//   discmix_genbins DIR [CANDIDATES]   (writes DIR/scholl_hard, DIR/hard28, DIR/perfect)
//
// Files are in the format of discmix_packsets: the number of items, the
// capacity, then one weight a line.
#include "plan/binlp.h"
#include "plan/binreduce.h"
#include "plan/packer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::uint64_t uniform(std::mt19937_64 &gen, std::uint64_t lo, std::uint64_t hi) {
  return lo + gen() % (hi - lo + 1);
}

// First-fit decreasing: the bins largest-first uses.
int firstfit(const std::vector<std::uint64_t> &w, std::uint64_t cap) {
  std::vector<std::uint64_t> room;
  for (std::uint64_t x : w) {
    std::size_t b = 0;
    while (b < room.size() && room[b] < x)
      ++b;
    if (b == room.size())
      room.push_back(cap);
    room[b] -= x;
  }
  return static_cast<int>(room.size());
}

void write(const fs::path &file, std::uint64_t cap, const std::vector<std::uint64_t> &w) {
  std::ofstream f(file);
  f << w.size() << "\n" << cap << "\n";
  for (std::uint64_t x : w)
    f << x << "\n";
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: discmix_genbins DIR [CANDIDATES]\n");
    return 2;
  }
  const fs::path dir = argv[1];
  const int candidates = argc > 2 ? std::atoi(argv[2]) : 250000;
  fs::create_directories(dir / "scholl_hard");
  fs::create_directories(dir / "hard28");
  fs::create_directories(dir / "perfect");

  std::mt19937_64 gen(1997);
  for (int k = 0; k < 10; ++k) {
    std::vector<std::uint64_t> w;
    for (int i = 0; i < 200; ++i)
      w.push_back(uniform(gen, 20000, 35000));
    char name[32];
    std::snprintf(name, sizeof name, "HARD%d.txt", k);
    write(dir / "scholl_hard" / name, 100000, w);
  }

  std::mt19937_64 genperfect(50);
  for (int k = 0; k < 20; ++k) {
    std::vector<std::uint64_t> w;
    for (int b = 0; b < 50; ++b) {
      // Distinct cuts in (0, 10000): the pieces between them and the ends.
      std::vector<std::uint64_t> cuts;
      const std::uint64_t parts = uniform(genperfect, 3, 5);
      while (cuts.size() + 1 < parts) {
        const std::uint64_t c = uniform(genperfect, 1, 9999);
        if (std::find(cuts.begin(), cuts.end(), c) == cuts.end())
          cuts.push_back(c);
      }
      std::sort(cuts.begin(), cuts.end());
      std::uint64_t last = 0;
      for (std::uint64_t c : cuts) {
        w.push_back(c - last);
        last = c;
      }
      w.push_back(10000 - last);
    }
    char name[32];
    std::snprintf(name, sizeof name, "PERFECT%02d.txt", k);
    write(dir / "perfect" / name, 10000, w);
  }

  struct candidate {
    double gap; // from the relaxation's value up to the next whole number
    int index;
    std::vector<std::uint64_t> w;
  };
  std::vector<candidate> pool;
  std::mt19937_64 gen28(2002);
  for (int k = 0; k < candidates; ++k) {
    std::vector<std::uint64_t> w(uniform(gen28, 160, 200));
    for (std::uint64_t &x : w)
      x = uniform(gen28, 1, 800);
    std::sort(w.begin(), w.end(), std::greater<>());
    const int lf = firstfit(w, 1000);
    if (lf <= l2bound(w, 1000) + 1)
      continue; // no whole number lies strictly between the bound and largest-first
    // The bound L2 gives after the reduction sets bins aside.
    long long reducesteps = 1LL << 40;
    const reduction red = reducebins(w, 1000, reducesteps);
    std::vector<std::uint64_t> rest;
    for (std::size_t i : red.rest)
      rest.push_back(w[i]);
    const int l2 = static_cast<int>(red.bins.size()) + l2bound(rest, 1000);
    if (lf <= l2 + 1)
      continue;
    // First whether the relaxation lies strictly between the two; then, for
    // those, its value.
    stepbudget steps;
    steps.limit = 2000000000;
    const lpresult quick = lpsolve(typesof(w), 1000, l2, lf, steps);
    if (quick.bound <= l2 || quick.bound >= lf)
      continue;
    const lpresult lp = lpsolve(typesof(w), 1000, -1, 1 << 30, steps);
    if (!lp.solved)
      continue;
    const double up = std::ceil(lp.value - 1e-9);
    if (up <= l2 || up >= lf)
      continue;
    // A relaxation of a whole number of bins comes last: the packings that
    // meet it fill every bin, which the search finds readily.
    const double gap = up - lp.value;
    pool.push_back({gap < 1e-3 ? gap + 1 : gap, k, w});
  }
  std::stable_sort(pool.begin(), pool.end(),
                   [](const candidate &a, const candidate &b) { return a.gap < b.gap; });
  for (std::size_t k = 0; k < 28 && k < pool.size(); ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "H28_%02zu.txt", k);
    write(dir / "hard28" / name, 1000, pool[k].w);
    std::printf("%s: candidate %d, %zu items, relaxation %.4f below the next bin\n", name,
                pool[k].index, pool[k].w.size(), pool[k].gap);
  }
  return 0;
}
