// The optional packer that looks for a plan with fewer discs than largest-first.
#pragma once

#include <cstdint>
#include <vector>

/// What the packer found.
struct packresult {
  std::vector<int> discof; ///< disc (1, 2, ...) of every item, 0 for an item larger than a disc
  int discs = 0;           ///< discs used
  int largestfirst = 0;    ///< discs that largest-first uses on the same items
  int bound = 0;           ///< lower bound: no plan can use fewer discs
  bool optimal = false;    ///< discs == bound: proven the fewest possible
  long nodes = 0;          ///< search steps spent
};

/// Returns the Martello-Toth lower bound L2 for `weights` (falling order, each
/// at most `capacity`): the fewest bins that any packing can use.
int l2bound(const std::vector<std::uint64_t> &weights, std::uint64_t capacity);

/// Packs `weights` (falling order) into bins of `capacity`: starts from
/// largest-first, and while it uses more bins than the lower bound, searches
/// (depth first, within a fixed budget of steps, so the result depends on the
/// input alone) for a packing into one bin fewer. Never uses more bins than
/// largest-first. Bins are numbered so that bin 1 holds the largest item, bin 2
/// the largest of the rest, and so on.
packresult packfewest(const std::vector<std::uint64_t> &weights, std::uint64_t capacity,
                      long budget = 100000000);
