// The dry run's view of a plan.
#pragma once

#include "plan/media.h"
#include "planner/state.h"

#include <ostream>

/// Lower bounds of the discs any plan needs for a catalogue.
struct bounds {
  int simple = 0; ///< the room all placeable files take / the room of one disc, rounded up
  int strong = 0; ///< the L2 bound: more when large files cannot share discs
};

/// Returns the lower bounds for the catalogue `cat` with the capacity and model of `st`.
bounds lowerbound(const runstate &st, const std::vector<files> &cat);

/// Writes the plan that `st` holds after the sweep, for the medium `media`
/// (null for raw sizes): one line per disc with its file
/// count, bytes and a fill bar, the disc count beside the lower bounds, then
/// the files too big for any disc.
void writeplan(std::ostream &out, const runstate &st, const bounds &b, const medium *media);
