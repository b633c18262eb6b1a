#include "plan/packer.h"

#include "plan/binlp.h"
#include "plan/binreduce.h"
#include "planner/sweep.h"
#include "plantest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Every item on exactly one disc from 1 to discs (an item larger than a disc
// on none), no disc over capacity or empty, and the counts consistent.
void checkpacking(const std::vector<std::uint64_t> &w, std::uint64_t cap, const packresult &r) {
  ASSERT_EQ(r.discof.size(), w.size());
  std::vector<std::uint64_t> load(static_cast<std::size_t>(r.discs) + 1, 0);
  std::vector<int> items(static_cast<std::size_t>(r.discs) + 1, 0);
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] > cap) {
      EXPECT_EQ(r.discof[i], 0) << "item " << i;
      continue;
    }
    ASSERT_GE(r.discof[i], 1) << "item " << i;
    ASSERT_LE(r.discof[i], r.discs) << "item " << i;
    load[static_cast<std::size_t>(r.discof[i])] += w[i];
    ++items[static_cast<std::size_t>(r.discof[i])];
  }
  for (int d = 1; d <= r.discs; ++d) {
    EXPECT_LE(load[static_cast<std::size_t>(d)], cap) << "disc " << d;
    EXPECT_GT(items[static_cast<std::size_t>(d)], 0) << "disc " << d;
  }
  EXPECT_LE(r.discs, r.largestfirst);
  EXPECT_GE(r.discs, r.bound);
  EXPECT_EQ(r.optimal, r.discs == r.bound);
}

std::vector<std::uint64_t> falling(std::vector<std::uint64_t> w) {
  std::sort(w.begin(), w.end(), std::greater<>());
  return w;
}

// The fewest bins for a few items, by trying every subset: the least bins
// and, with as few, the least load in the last one, over each set of items
// placed so far.
int fewestbins(const std::vector<std::uint64_t> &w, std::uint64_t cap) {
  const std::size_t n = w.size();
  std::vector<std::pair<int, std::uint64_t>> best(std::size_t{1} << n, {1 << 30, 0});
  best[0] = {0, cap};
  for (std::size_t mask = 0; mask < best.size(); ++mask)
    for (std::size_t i = 0; i < n; ++i) {
      if (mask >> i & 1)
        continue;
      auto [bins, last] = best[mask];
      if (last + w[i] <= cap)
        last += w[i];
      else {
        ++bins;
        last = w[i];
      }
      auto &to = best[mask | std::size_t{1} << i];
      if (std::make_pair(bins, last) < to)
        to = {bins, last};
    }
  return best.back().first;
}

TEST(PackerTest, LowerBoundL2) {
  struct row {
    std::vector<std::uint64_t> w;
    std::uint64_t cap;
    int bound;
  };
  const row rows[] = {
      {{}, 100, 0},
      {{100}, 100, 1},
      {{60, 60, 60}, 100, 3}, // no two share a bin, though the sum fits two
      {{50, 50, 50, 50}, 100, 2},
      {{70, 40, 40, 40}, 100, 3}, // 70 alone; the three 40s need two
      {{34, 34, 34, 33, 33, 33}, 100, 3},
      {{99, 2, 2}, 100, 2},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.w));
    EXPECT_EQ(l2bound(r.w, r.cap), r.bound);
  }
}

// The bound as its definition reads, every threshold counted afresh.
int l2direct(const std::vector<std::uint64_t> &w, std::uint64_t cap) {
  std::uint64_t total = 0;
  for (std::uint64_t x : w)
    total += x;
  std::uint64_t best = w.empty() ? 0 : (total + cap - 1) / cap;
  std::vector<std::uint64_t> alphas = {0};
  for (std::uint64_t x : w)
    if (x <= cap / 2)
      alphas.push_back(x);
  for (std::uint64_t a : alphas) {
    std::uint64_t n1 = 0, n2 = 0, sum2 = 0, sum3 = 0;
    for (std::uint64_t x : w) {
      if (x > cap - a)
        ++n1;
      else if (x > cap / 2)
        ++n2, sum2 += x;
      else if (x >= a)
        sum3 += x;
    }
    const std::uint64_t room2 = n2 * cap - sum2;
    const std::uint64_t extra = sum3 > room2 ? (sum3 - room2 + cap - 1) / cap : 0;
    best = std::max(best, n1 + n2 + extra);
  }
  return w.empty() ? 0 : static_cast<int>(best);
}

TEST(PackerTest, LowerBoundMatchesItsDefinitionOnRandomWeights) {
  std::mt19937_64 gen(11);
  for (int round = 0; round < 300; ++round) {
    const std::uint64_t cap = 50 + gen() % 200;
    std::vector<std::uint64_t> w(gen() % 40);
    // Few distinct weights as often as many: ties are where a walk can slip.
    const std::uint64_t spread = round % 2 ? cap + 1 : 1 + gen() % 6;
    for (std::uint64_t &x : w)
      x = round % 2 ? gen() % spread : (gen() % spread) * (cap / 6);
    std::sort(w.begin(), w.end(), std::greater<>());
    SCOPED_TRACE(testing::PrintToString(w) + " in bins of " + std::to_string(cap));
    EXPECT_EQ(l2bound(w, cap), l2direct(w, cap));
  }
}

// Instances whose optimum is known, each with what proves it.
TEST(PackerTest, ReachesAndProvesTheOptimumOfKnownInstances) {
  struct row {
    const char *what;
    std::vector<std::uint64_t> w;
    std::uint64_t cap;
    int optimum;
  };
  std::vector<std::uint64_t> thirds(10, 30); // three a bin at most: 10 need 4
  std::vector<std::uint64_t> fifths;         // five of 20-21 fill a bin of 100
  for (int i = 0; i < 25; ++i)
    fifths.push_back(i % 5 == 4 ? 16 : 21);
  const row rows[] = {
      {"a perfect fit that largest-first misses", {5, 4, 3, 3, 3, 2}, 10, 2},
      {"no two fit together", {60, 60, 60, 51}, 100, 4},
      {"three a bin, which the sum and L2 do not see", thirds, 100, 4},
      {"five a bin, exactly full", fifths, 100, 5},
      {"too large and empty items beside", {150, 120, 50, 50, 0, 0}, 100, 1},
      {"large items set aside by the reduction", {90, 80, 70, 30, 20, 10, 10}, 100, 4},
      {"one item", {7}, 10, 1},
      {"nothing at all", {}, 10, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    const std::vector<std::uint64_t> w = falling(r.w);
    const packresult p = packfewest(w, r.cap);
    checkpacking(w, r.cap, p);
    EXPECT_EQ(p.discs, r.optimum);
    EXPECT_TRUE(p.optimal);
    EXPECT_EQ(p.bound, r.optimum);
  }
}

// Triplets: every bin exactly filled by three items, so the optimum is n/3.
std::vector<std::uint64_t> triplets(std::mt19937_64 &gen, int bins, std::uint64_t cap) {
  std::vector<std::uint64_t> w;
  for (int b = 0; b < bins; ++b) {
    for (;;) {
      std::uint64_t x = cap / 4 + 1 + gen() % (cap / 4 - 1);
      std::uint64_t y = cap / 4 + 1 + gen() % (cap / 4 - 1);
      if (x + y >= cap * 3 / 4 || cap - x - y >= cap / 2)
        continue;
      w.insert(w.end(), {x, y, cap - x - y});
      break;
    }
  }
  return falling(w);
}

TEST(PackerTest, ReachesTheOptimumOfTripletInstances) {
  std::mt19937_64 gen(60);
  int belowlargestfirst = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::uint64_t> w = triplets(gen, 40, 1000);
    packresult r = packfewest(w, 1000);
    checkpacking(w, 1000, r);
    EXPECT_EQ(r.discs, 40);
    EXPECT_TRUE(r.optimal);
    if (r.largestfirst > 40)
      ++belowlargestfirst;
  }
  EXPECT_GT(belowlargestfirst, 0) << "the instances should be hard for largest-first";
}

// The bound is never above the fewest bins, and the plan reaches them, on
// instances small enough to know the fewest by trying every subset.
TEST(PackerTest, BoundAndPlanMeetTheFewestBinsOfSmallInstances) {
  std::mt19937_64 gen(5);
  for (int round = 0; round < 300; ++round) {
    const std::uint64_t cap = 20 + gen() % 200;
    std::vector<std::uint64_t> w(1 + gen() % 12);
    for (std::uint64_t &x : w)
      x = 1 + gen() % (round % 3 == 0 ? cap : cap / 2);
    w = falling(w);
    SCOPED_TRACE(testing::PrintToString(w) + " in bins of " + std::to_string(cap));
    const int fewest = fewestbins(w, cap);
    const packresult r = packfewest(w, cap, 1);
    checkpacking(w, cap, r);
    EXPECT_LE(r.bound, fewest);
    EXPECT_EQ(r.discs, fewest);
  }
}

TEST(PackerTest, ReductionSetsAsideBinsAnOptimalPackingHolds) {
  std::mt19937_64 gen(9);
  for (int round = 0; round < 300; ++round) {
    const std::uint64_t cap = 30 + gen() % 100;
    std::vector<std::uint64_t> w(1 + gen() % 11);
    for (std::uint64_t &x : w)
      x = 1 + gen() % cap;
    w = falling(w);
    SCOPED_TRACE(testing::PrintToString(w) + " in bins of " + std::to_string(cap));
    long long steps = 1000000;
    const reduction red = reducebins(w, cap, steps);
    std::vector<int> seen(w.size(), 0);
    for (const std::vector<std::size_t> &bin : red.bins) {
      std::uint64_t load = 0;
      for (std::size_t i : bin) {
        load += w[i];
        ++seen[i];
      }
      EXPECT_LE(load, cap);
    }
    std::vector<std::uint64_t> rest;
    for (std::size_t i : red.rest) {
      ++seen[i];
      rest.push_back(w[i]);
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(w.size()));
    EXPECT_EQ(static_cast<int>(red.bins.size()) + fewestbins(rest, cap), fewestbins(w, cap));
  }
}

TEST(PackerTest, RelaxationBoundIsCertifiedAndNeverAboveTheFewestBins) {
  std::mt19937_64 gen(13);
  for (int round = 0; round < 100; ++round) {
    const std::uint64_t cap = round % 2 ? 1000 + gen() % 100000 : 10 + gen() % 100;
    std::vector<std::uint64_t> w(1 + gen() % 12);
    for (std::uint64_t &x : w)
      x = 1 + gen() % cap;
    w = falling(w);
    SCOPED_TRACE(testing::PrintToString(w) + " in bins of " + std::to_string(cap));
    stepbudget steps;
    steps.limit = 100000000;
    const lpresult lp = lpsolve(typesof(w), cap, -1, 1 << 30, steps);
    EXPECT_TRUE(lp.solved);
    EXPECT_LE(lp.bound, fewestbins(w, cap));
    EXPECT_GE(lp.bound, l2bound(w, cap) - 1); // the relaxation is as strong as L2, but for rounding
  }
}

// The dive on the relaxation packs instances whose relaxation rounded up is
// the optimum into exactly that many bins: every item once, no bin over.
TEST(PackerTest, DiveMeetsTheRelaxationWhereItIsTheOptimum) {
  struct row {
    const char *what;
    std::vector<std::uint64_t> w;
    std::uint64_t cap;
    int optimum;
  };
  std::mt19937_64 gen(77);
  std::vector<std::uint64_t> fifths;
  for (int i = 0; i < 40; ++i)
    fifths.push_back(i % 5 == 4 ? 16 : 21);
  // Bins of 1000 cut into two to four parts each: every bin of the optimum
  // exactly full, the parts shuffled among all.
  std::vector<std::uint64_t> cut;
  for (int b = 0; b < 30; ++b) {
    std::uint64_t left = 1000;
    const int parts = 2 + static_cast<int>(gen() % 3);
    for (int k = 1; k < parts; ++k) {
      const std::uint64_t x = 150 + gen() % (left / 2 - 100);
      cut.push_back(x);
      left -= x;
    }
    cut.push_back(left);
  }
  const row rows[] = {
      {"a perfect fit that largest-first misses", {5, 4, 3, 3, 3, 2}, 10, 2},
      {"five a bin, exactly full", fifths, 100, 8},
      {"triplets", triplets(gen, 30, 1000), 1000, 30},
      {"bins cut into parts", cut, 1000, 30},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    const std::vector<std::uint64_t> w = falling(r.w);
    const itemtypes t = typesof(w);
    stepbudget steps;
    steps.limit = 200000000;
    std::vector<pattern> bins;
    ASSERT_TRUE(lpdive(t, r.cap, r.optimum, 8, steps, {}, bins));
    ASSERT_EQ(static_cast<int>(bins.size()), r.optimum);
    std::vector<int> seen(t.weight.size(), 0);
    for (const pattern &p : bins) {
      std::uint64_t load = 0;
      for (std::size_t k = 0; k < p.type.size(); ++k) {
        load +=
            t.weight[static_cast<std::size_t>(p.type[k])] * static_cast<std::uint64_t>(p.count[k]);
        seen[static_cast<std::size_t>(p.type[k])] += p.count[k];
      }
      EXPECT_LE(load, r.cap);
    }
    EXPECT_EQ(seen, t.count);
  }
}

TEST(PackerTest, SamePlanEveryTime) {
  std::mt19937_64 gen(21);
  std::vector<std::uint64_t> w;
  for (int i = 0; i < 300; ++i)
    w.push_back(200 + gen() % 300);
  w = falling(w);
  const packresult a = packfewest(w, 1000, 3), b = packfewest(w, 1000, 3);
  EXPECT_EQ(a.discof, b.discof);
  EXPECT_EQ(a.nodes, b.nodes);
  EXPECT_EQ(a.bound, b.bound);
}

// A digest of a plan, its bound and the steps it took.
std::uint64_t digest(const packresult &r) {
  std::uint64_t h = 1469598103934665603u;
  auto mix = [&h](std::uint64_t x) {
    h ^= x;
    h *= 1099511628211u;
  };
  for (int d : r.discof)
    mix(static_cast<std::uint64_t>(d));
  mix(static_cast<std::uint64_t>(r.bound));
  mix(static_cast<std::uint64_t>(r.nodes));
  return h;
}

// The same plan from every system and build: the search counts steps, and
// what floating point decides is computed alike everywhere. The digests were
// taken from a Linux build; a Windows build under Wine must give the same.
TEST(PackerTest, SamePlanOnEverySystemAndBuild) {
  struct row {
    const char *what;
    int seed, items;
    std::uint64_t lo, hi, cap;
    std::uint64_t digest;
  };
  const row rows[] = {
      {"the search alone", 1, 250, 162, 240, 1000, 13727026001998665909u},
      {"the search, the relaxation and its dive", 2, 250, 162, 240, 1000, 17872514705284411617u},
      {"the relaxation proving the search right", 1, 100, 20000, 35000, 100000,
       5372529667860910402u},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    std::mt19937_64 gen(static_cast<std::uint64_t>(r.seed));
    std::vector<std::uint64_t> w;
    for (int i = 0; i < r.items; ++i)
      w.push_back(r.lo + gen() % (r.hi - r.lo + 1));
    w = falling(w);
    const packresult p = packfewest(w, r.cap, 100);
    checkpacking(w, r.cap, p);
    EXPECT_TRUE(p.optimal);
    EXPECT_EQ(digest(p), r.digest) << p.nodes << " steps";
  }
}

TEST(PackerTest, NeverWorseThanLargestFirstOnRandomCatalogues) {
  std::mt19937_64 gen(8);
  const std::uint64_t cap = 4693641820;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::uniform_int_distribution<int> count(0, round % 3 == 0 ? 2000 : 60);
    std::uniform_int_distribution<int> kind(0, 9);
    std::vector<std::uint64_t> w;
    for (int i = count(gen); i > 0; --i) {
      switch (kind(gen)) {
      case 0:
        w.push_back(0);
        break;
      case 1:
        w.push_back(cap + 1 + gen() % 1000); // too big for any disc
        break;
      case 2:
        w.push_back(cap);
        break;
      case 3:
        w.push_back(cap / 2);
        break;
      default:
        w.push_back(cap / 100 + gen() % (cap * 6 / 10));
      }
    }
    w = falling(w);
    packresult r = packfewest(w, cap, 1);
    checkpacking(w, cap, r);
    // Largest-first here is the disc sweep itself.
    std::vector<files> catalogue;
    for (std::size_t i = 0; i < w.size(); ++i)
      catalogue.push_back({paths.keep("f" + std::to_string(i)), static_cast<double>(w[i])});
    plantrace t = plan(catalogue, fillall, neverfails, true);
    EXPECT_EQ(r.largestfirst, t.st.disc);
  }
}

// Small files are not searched (those of a catalogue larger than the search
// takes, and tiny ones in any): they fill the gaps the large ones leave, and
// the plan is still proven the fewest when the large ones decide.
TEST(PackerTest, SmallFilesFillTheGapsOfTheLargeOnes) {
  const std::uint64_t cap = 4693641820;
  struct row {
    const char *what;
    int films, small;
    std::uint64_t smallest, largest;
  };
  const row rows[] = {
      {"more files than the search takes", 60, 20000, 1, cap / 5000},
      {"tiny files beside films", 30, 3000, 1, cap / 20000},
  };
  for (const row &k : rows) {
    SCOPED_TRACE(k.what);
    std::mt19937_64 gen(40);
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(round);
      std::vector<std::uint64_t> w;
      for (int i = 0; i < k.films; ++i)
        w.push_back(cap * 18 / 100 + gen() % (cap * 37 / 100));
      for (int i = 0; i < k.small; ++i)
        w.push_back(k.smallest + gen() % (k.largest - k.smallest + 1));
      w = falling(w);
      packresult r = packfewest(w, cap, 20);
      checkpacking(w, cap, r);
      if (k.small < 10000) {
        EXPECT_TRUE(r.optimal);
      }
    }
  }
}

TEST(PackerTest, ThirtyFilmsFitOnFewerDiscs) {
  // 30 files of 18% to 55% of a disc, as films and disc images are.
  const std::uint64_t cap = 4693641820;
  std::mt19937_64 gen(30);
  int improved = 0, proven = 0;
  for (int round = 0; round < 20; ++round) {
    std::vector<std::uint64_t> w;
    for (int i = 0; i < 30; ++i)
      w.push_back(cap * 18 / 100 + gen() % (cap * 37 / 100));
    w = falling(w);
    packresult r = packfewest(w, cap);
    checkpacking(w, cap, r);
    improved += r.discs < r.largestfirst;
    proven += r.optimal;
  }
  EXPECT_GT(improved, 0);
  EXPECT_EQ(proven, 20);
}

} // namespace
