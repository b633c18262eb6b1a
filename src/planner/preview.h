// The dry run's view of a plan.
#pragma once

#include "planner/state.h"

#include <ostream>

/// Returns the fewest discs any plan could use (at least the room all
/// placeable files take divided by the room of one disc, rounded up; more when
/// large files cannot share discs).
int lowerbound(const runstate &st);

/// Writes the plan that `st` holds after the sweep: one line per disc with
/// its file count, bytes and a fill bar, the disc count beside the lower
/// bound, then the files too big for any disc.
void writeplan(std::ostream &out, const runstate &st, int bound);
