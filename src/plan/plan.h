// Choosing the plan: the classic sweep, or the packer's search for fewer discs.
#pragma once

#include "common/common.h"
#include "planner/state.h"
#include "planner/sweep.h"

#include <vector>

/// How the discs are filled.
enum class packer {
  largestfirst, ///< the classic sweep: each disc takes every file that still fits
  fewest,       ///< search for a plan with fewer discs (never more than the sweep)
};

/// Fills the discs for the sorted catalogue `cat` with the packer `how`,
/// moving each taken file with `move`; the search for fewer discs replaces
/// the sweep's plan only when it found a better one. Empties `cat`.
void plandiscs(runstate &st, std::vector<files> &cat, packer how, const mover &move);
