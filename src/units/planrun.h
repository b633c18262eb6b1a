// Choosing how a run's discs are planned: files alone, or folders kept whole;
// and what the preview shows of whole folders.
#pragma once

#include "common/common.h"
#include "plan/plan.h"
#include "plan/preview.h"
#include "planner/state.h"
#include "planner/sweep.h"

#include <ostream>
#include <string>
#include <vector>

/// A folder kept whole and the disc the plan gave it (for the preview).
struct wholefolder {
  std::string folder;    ///< its full path
  int disc = 0;          ///< its disc
  std::size_t files = 0; ///< its files
  double bytes = 0.0;    ///< their bytes
};

/// What the preview shows of a plan besides the discs' own lines.
struct planview {
  bounds bound;            ///< lower bounds of the discs: over units when folders are kept whole
  int depth = 0;           ///< the depth of the folders kept whole, 0 when files are planned alone
  std::size_t singles = 0; ///< units of one file (with depth)
  std::vector<wholefolder> folders; ///< the folders kept whole, in the order taken (with depth)
};

/// Fills the discs for the sorted catalogue `cat`, moving each taken file
/// with `move`: with `depth` 0 file by file (`plandiscs`), otherwise with
/// every folder `depth` levels below the root kept whole on one disc, the
/// folders too big for that named in `st.splits`. With `preview` it also
/// works out what the preview shows. Empties `cat`.
planview planrun(runstate &st, std::vector<files> &cat, packer how, int depth, const mover &move,
                 bool preview);

/// Writes the preview's lines about folders kept whole (nothing with depth
/// 0): how many units there are, each folder kept whole with its disc, and
/// every folder that had to be split.
void writeunits(std::ostream &out, const runstate &st, const planview &view);
