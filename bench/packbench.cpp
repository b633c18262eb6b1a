// Benchmark of the packer on classic bin-packing sets, generated as their
// authors describe them (seeded, so every run sees the same instances):
//   uniform  Falkenauer's u120/u250/u500: items uniform in [20, 100], bins of 150;
//   triplet  Falkenauer's t60/t120/t249: three items fill each bin of 1000 exactly,
//            so the optimum is n/3.
// For each set: how many instances largest-first and the packer solve to the
// best known count (n/3 for triplets, the proven lower bound for uniform), and
// the time taken.
#include "plan/packer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::uint64_t> uniform(std::mt19937_64 &gen, int n) {
  std::vector<std::uint64_t> w;
  for (int i = 0; i < n; ++i)
    w.push_back(20 + gen() % 81);
  std::sort(w.begin(), w.end(), std::greater<>());
  return w;
}

std::vector<std::uint64_t> triplet(std::mt19937_64 &gen, int n) {
  std::vector<std::uint64_t> w;
  while (static_cast<int>(w.size()) < n) {
    std::uint64_t x = 250 + 1 + gen() % 249, y = 250 + 1 + gen() % 249;
    if (x + y >= 750 || 1000 - x - y >= 500)
      continue;
    w.insert(w.end(), {x, y, 1000 - x - y});
  }
  std::sort(w.begin(), w.end(), std::greater<>());
  return w;
}

} // namespace

int main() {
  struct set {
    const char *name;
    int n;
    std::uint64_t cap;
    bool triplets;
  };
  const set sets[] = {{"u120", 120, 150, false}, {"u250", 250, 150, false},
                      {"u500", 500, 150, false}, {"t60", 60, 1000, true},
                      {"t120", 120, 1000, true}, {"t249", 249, 1000, true},
                      {"t501", 501, 1000, true}};
  std::printf(
      "| set | instances | best known reached: largest-first | best known reached: fewest "
      "| proven optimal | mean time (ms) | max time (ms) |\n|---|---|---|---|---|---|---|\n");
  for (const set &s : sets) {
    std::mt19937_64 gen(std::hash<std::string>{}(s.name));
    int ffd = 0, fewest = 0, proven = 0;
    double total = 0, worst = 0;
    const int instances = 20;
    for (int i = 0; i < instances; ++i) {
      std::vector<std::uint64_t> w = s.triplets ? triplet(gen, s.n) : uniform(gen, s.n);
      auto start = std::chrono::steady_clock::now();
      packresult r = packfewest(w, s.cap);
      double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      total += ms;
      worst = std::max(worst, ms);
      const int best = s.triplets ? s.n / 3 : r.bound;
      ffd += r.largestfirst == best;
      fewest += r.discs == best;
      proven += r.optimal;
    }
    std::printf("| %s | %d | %d | %d | %d | %.1f | %.1f |\n", s.name, instances, ffd, fewest,
                proven, total / instances, worst);
  }
  return 0;
}
