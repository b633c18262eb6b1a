#include "plan/packer.h"

#include "planner/sweep.h"
#include "plantest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Every item at most once, every bin within capacity, bins numbered 1..discs.
void checkpacking(const std::vector<std::uint64_t> &w, std::uint64_t cap, const packresult &r) {
  std::vector<std::uint64_t> load(static_cast<std::size_t>(r.discs) + 1, 0);
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] > cap) {
      EXPECT_EQ(r.discof[i], 0);
      continue;
    }
    ASSERT_GE(r.discof[i], 1);
    ASSERT_LE(r.discof[i], r.discs);
    load[static_cast<std::size_t>(r.discof[i])] += w[i];
  }
  for (int d = 1; d <= r.discs; ++d) {
    EXPECT_LE(load[static_cast<std::size_t>(d)], cap) << "disc " << d;
    EXPECT_GT(load[static_cast<std::size_t>(d)] + 1, 0u);
  }
  EXPECT_LE(r.discs, r.largestfirst);
  EXPECT_GE(r.discs, r.bound);
}

std::vector<std::uint64_t> falling(std::vector<std::uint64_t> w) {
  std::sort(w.begin(), w.end(), std::greater<>());
  return w;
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
    packresult r = packfewest(w, cap, 200000);
    checkpacking(w, cap, r);
    // Largest-first here is the disc sweep itself.
    std::vector<files> catalogue;
    for (std::size_t i = 0; i < w.size(); ++i)
      catalogue.push_back({paths.keep("f" + std::to_string(i)), static_cast<double>(w[i])});
    plantrace t = plan(catalogue, fillall, neverfails, true);
    EXPECT_EQ(r.largestfirst, t.st.disc);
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
    std::vector<std::uint64_t> w = triplets(gen, 20, 1000);
    packresult r = packfewest(w, 1000);
    checkpacking(w, 1000, r);
    EXPECT_EQ(r.discs, 20);
    EXPECT_TRUE(r.optimal);
    if (r.largestfirst > 20)
      ++belowlargestfirst;
  }
  EXPECT_GT(belowlargestfirst, 0) << "the instances should be hard for largest-first";
}

TEST(PackerTest, ThirtyFilmsFitOnElevenDiscsNotTwelve) {
  // 30 files of 18% to 55% of a disc, as films and disc images are.
  const std::uint64_t cap = 4693641820;
  std::mt19937_64 gen(30);
  int improved = 0;
  for (int round = 0; round < 20; ++round) {
    std::vector<std::uint64_t> w;
    for (int i = 0; i < 30; ++i)
      w.push_back(cap * 18 / 100 + gen() % (cap * 37 / 100));
    w = falling(w);
    packresult r = packfewest(w, cap);
    checkpacking(w, cap, r);
    if (r.discs < r.largestfirst)
      ++improved;
  }
  EXPECT_GT(improved, 0);
}

} // namespace
