// The linear relaxation of the pattern model of bin packing, solved by column
// generation: its value bounds the bins from below (the bound is certified in
// whole numbers), and its solution guides a dive towards a packing.
#pragma once

#include "plan/binsearch.h"

#include <cstdint>
#include <vector>

/// Items grouped by weight: `weight` falling, `count` of each.
struct itemtypes {
  std::vector<std::uint64_t> weight; ///< distinct weights, falling
  std::vector<int> count;            ///< items of each weight
};

/// Groups the items of `w` (falling order) by weight.
itemtypes typesof(const std::vector<std::uint64_t> &w);

/// A bin's contents as counts of each type.
struct pattern {
  std::vector<int> type;  ///< the types it holds, rising
  std::vector<int> count; ///< how many of each
};

/// What the relaxation gave.
struct lpresult {
  int bound = 0;                 ///< certified lower bound on the bins (0 when none was found)
  bool solved = false;           ///< the relaxation was solved to its optimum
  double value = 0;              ///< its value (or the best estimate when not solved)
  std::vector<pattern> patterns; ///< the patterns of the last basis...
  std::vector<double> use;       ///< ...and how much of each the solution takes
};

/// Solves the relaxation for `types` in bins of `cap`, while `steps` last.
/// Stops early once the bound reaches `enough` (a known packing uses that
/// many bins), or once it cannot rise above `known` (a `known` below zero
/// solves the relaxation to its optimum). `start` holds patterns
/// to begin with (the bins of a known packing). The bound is the largest
/// whole number the duals prove, checked in whole-number arithmetic, so no
/// rounding of the floating-point solution can make it too high.
lpresult lpsolve(const itemtypes &types, std::uint64_t cap, int known, int enough,
                 stepbudget &steps, const std::vector<pattern> &start = {});

/// Looks for a packing of `types` into `target` bins by diving on the
/// relaxation: a pattern its solution uses is fixed as a bin, the relaxation
/// of the items left solved again, and so on, while the bins left can hold
/// the items left. First one dive on the pattern used most; then dives that
/// fix the bin of the largest item left, the pattern of it used most, with
/// up to 0, 1, ... `discrepancies` places along the way where the next is
/// taken instead. Returns true and the bins (as patterns) in `bins` when it
/// finds one; otherwise `bins` is the packing with the fewest bins it met.
bool lpdive(const itemtypes &types, std::uint64_t cap, int target, int discrepancies,
            stepbudget &steps, const std::vector<pattern> &start, std::vector<pattern> &bins);

/// The patterns of the bins of the packing `binof` (bin 0, 1, ... of every
/// item of `w`, falling order) in terms of `typesof(w)`.
std::vector<pattern> patternsof(const std::vector<std::uint64_t> &w, const std::vector<int> &binof);
