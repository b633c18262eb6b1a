// Discs in the tree's order (--order path): each disc holds a stretch of
// the tree's paths, so a shelf of discs reads like the folder.
#pragma once

#include "common/common.h"
#include "plan/plan.h"

#include <cstdint>
#include <vector>

/// Returns the positions of the records of `cat` in the order of their
/// paths (`pathless`).
std::vector<std::uint32_t> inpathorder(const std::vector<files> &cat);

/// Returns the plan that fills one disc at a time with the files of `cat`
/// in path order: a disc takes every next file while it fits, and the next
/// disc starts at the first that does not; a file too big for any disc is
/// dropped on the first disc.
discplan pathdiscs(const capacity &c, const std::vector<files> &cat);
