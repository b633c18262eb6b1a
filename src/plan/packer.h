// The optional packer that looks for a plan with fewer discs than largest-first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

/// What the packer found.
struct packresult {
  std::vector<int> discof; ///< disc (1, 2, ...) of every item, 0 for an item larger than a disc
  int discs = 0;           ///< discs used
  int largestfirst = 0;    ///< discs that largest-first uses on the same items
  int bound = 0;           ///< lower bound: no plan can use fewer discs
  bool optimal = false;    ///< discs == bound: proven the fewest possible
  long long nodes = 0;     ///< search steps spent
};

/// Returns the Martello-Toth lower bound L2 for `weights` (falling order, each
/// at most `capacity`): the fewest bins that any packing can use.
int l2bound(const std::vector<std::uint64_t> &weights, std::uint64_t capacity);

/// The same bound over `n` weights in falling order, `weight(i)` giving the
/// i-th: no copy of them is made, and nothing is kept per weight.
template <class Weight> int l2boundof(std::size_t n, Weight weight, std::uint64_t capacity) {
  if (n == 0)
    return 0;
  const std::uint64_t cap = capacity;
  // Every threshold `a` (0, then each weight up to half a bin, rising) is
  // weighed by three counts that only move one way as `a` rises, each with
  // the sum of the weights before it: the items above C - a (more), above
  // C/2 (fixed) and at least a (fewer).
  std::uint64_t total = 0;
  std::size_t j12 = 0;
  std::uint64_t sum12 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t x = weight(i);
    total += x;
    if (x > cap / 2) {
      j12 = i + 1;
      sum12 = total;
    }
  }
  std::uint64_t best = (total + cap - 1) / cap;
  std::size_t j1 = 0, j123 = n;
  std::uint64_t sum1 = 0, sum123 = total;
  auto weigh = [&](std::uint64_t a) {
    while (j1 < n && weight(j1) > cap - a)
      sum1 += weight(j1++);
    while (j123 > 0 && weight(j123 - 1) < a)
      sum123 -= weight(--j123);
    const std::size_t n2 = j12 - j1;
    const std::uint64_t sum2 = sum12 - sum1;
    const std::uint64_t sum3 = sum123 - sum12;
    const std::uint64_t room2 = n2 * cap - sum2;
    const std::uint64_t extra = sum3 > room2 ? (sum3 - room2 + cap - 1) / cap : 0;
    best = std::max<std::uint64_t>(best, j1 + n2 + extra);
  };
  weigh(0);
  std::uint64_t last = 0;
  for (std::size_t i = n; i-- > 0;) {
    const std::uint64_t a = weight(i);
    if (a > cap / 2)
      break;
    if (a != last)
      weigh(a);
    last = a;
  }
  return static_cast<int>(best);
}

/// The effort of `--pack-effort` when none is given.
inline constexpr int packeffortdefault = 400;
/// The largest effort taken.
inline constexpr int packeffortmax = 100000;
/// Search steps that one unit of effort allows.
inline constexpr long long packstepsperunit = 1000000;

/// Packs `weights` (falling order) into bins of `capacity`: starts from
/// largest-first, and while it uses more bins than the lower bound, searches
/// for a packing with fewer (Martello and Toth's reduction first; then a
/// search that keeps all bins but two full and the rest of the items waiting;
/// then the pattern relaxation, whose bound is checked in whole numbers and
/// whose solution guides a dive), within `effort` times a million steps, never
/// the clock: the same input gives the same plan everywhere. The bound is the
/// best of L2, the reduction's and the relaxation's; the search ends as soon
/// as it meets it. Of a catalogue of more than 2000 items only the 2000
/// largest are searched, and where most items are of a thousandth of a bin
/// or less, those are not: the others complete each packing first fit (and
/// the relaxation of the searched ones bounds the whole). Never
/// uses more bins than largest-first. Bins are numbered so that bin 1 holds
/// the largest item, bin 2 the largest of the rest, and so on.
packresult packfewest(const std::vector<std::uint64_t> &weights, std::uint64_t capacity,
                      int effort = packeffortdefault);
