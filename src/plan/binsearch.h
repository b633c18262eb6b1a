// The search for a packing into fewer bins: every bin but two kept within
// its capacity, the items of the last two waiting, and small exchanges between
// one bin and the waiting items until those fit into two bins.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

/// The steps a search may spend and has spent: every part of the packer draws
/// on the same count, so that the effort, not the clock, ends the search.
struct stepbudget {
  long long limit = 0; ///< steps allowed in all
  long long spent = 0; ///< steps spent so far
  /// Returns true when no step is left.
  bool over() const { return spent >= limit; }
};

/// Packs the items of `w` (falling order, each at most `cap`) into fewer bins
/// than the packing `binof` (bin 0, 1, ... of every item) uses, one bin fewer
/// at a time, down to `floor` bins at the least, while `steps` last. `binof`
/// is left the best packing found; returns the bins it uses. A packing found
/// is taken only when `accept` (if given) takes it; the search ends at the
/// first it refuses. Deterministic: `seed` alone stands in for chance.
int packdown(const std::vector<std::uint64_t> &w, std::uint64_t cap, std::vector<int> &binof,
             int floor, stepbudget &steps, std::uint64_t seed,
             const std::function<bool(const std::vector<int> &)> &accept = {});
