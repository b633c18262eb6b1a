// Bin completion (Korf's): an exact search for a packing into a given number
// of bins, strong where the bins can leave little room empty.
#pragma once

#include "plan/binsearch.h"

#include <cstdint>
#include <vector>

/// What the exact search settled.
enum class completion {
  found,      ///< a packing into the bins asked for
  impossible, ///< none exists: the search was complete
  unknown,    ///< the steps ran out first
};

/// Looks for a packing of `w` (falling order, each at most `cap`) into `bins`
/// bins: bins are filled one at a time, each with the largest item left and
/// then one of the undominated ways of completing it, fullest first, while
/// the room left empty in all stays within what `bins` bins allow. Writes
/// the packing (bin 0, 1, ... of every item) into `binof` when found.
completion completebins(const std::vector<std::uint64_t> &w, std::uint64_t cap, int bins,
                        stepbudget &steps, std::vector<int> &binof);
