// The disc sweep, largest first, one disc at a time; and the filling of the
// discs, step by step, as a plan says.
#pragma once

#include "plan/plan.h"
#include "planner/state.h"
#include "relocation/move.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

/// Moves one taken file, catalogued with `size` bytes, to disc `num`; the
/// classic run uses movefilezomg.
using mover = std::function<moveresult(std::string_view file, int num, double size)>;

/// What a run does with every file its plan takes, and how it names one that
/// failed.
struct action {
  /// Makes the file on its disc (moves, links or copies it); empty for a plan
  /// carried out in words alone (the preview's list), where every file lands.
  mover make;
  /// Returns true for a file passed over (a disc not asked for, a file an
  /// earlier run made already): it keeps its place and its totals, with no
  /// log line and nothing done. Empty: none is.
  std::function<bool(const files &r, int disc)> passover;
  /// Names a taken file that was not made, on standard error.
  const char *notdoneword = "Not moved";
  /// The log's line after it; null for the move log's "not moved: ".
  const char *notdoneline = nullptr;
  /// Called once a disc is done, with its number and where its steps lie
  /// in the plan; returning false stops the run before the next disc.
  /// Empty: nothing is done.
  std::function<bool(int disc, std::size_t from, std::size_t to)> finished;
  /// Called once the files of disc `disc` are done, before its totals: what
  /// else goes onto it. Empty: nothing does.
  std::function<void(int disc)> beforetotals;
};

/// Returns the classic sweep's plan for the sorted catalogue `cat`: each disc
/// in turn sweeps the waiting records from the largest, takes every one that
/// still fits and drops every one larger than a disc.
discplan sweepdiscs(const capacity &c, const std::vector<files> &cat);

/// Fills the discs of `plan`, made for the sorted catalogue `cat`, one after
/// another: each disc's header, then its records in the plan's order (the
/// progress check, the log line and `act` for a taken file; the too-big
/// notice for a dropped one), then its totals, which count the bytes that
/// landed, then `act.finished`. Stops before any further file once a write
/// to the move log fails or `act.finished` says so.
void filldiscs(runstate &st, const std::vector<files> &cat, const discplan &plan,
               const action &act);
