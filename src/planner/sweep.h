// The disc sweep: largest first, one disc at a time.
#pragma once

#include "planner/state.h"
#include "relocation/move.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/// Moves one taken file to disc `num`; the run uses movefilezomg.
using mover = std::function<moveresult(std::string file, int num)>;

/// The records of the sorted catalogue that still wait for a disc. Taking
/// or dropping a record unlinks it instead of erasing it from the array, so
/// the sweep never shifts the records behind it.
struct waitlist {
  std::vector<std::uint32_t> next; ///< next[i] leads to the first waiting record at or after i
  /// Returns the position of the first waiting record at or after `i` (the count when none).
  std::size_t find(std::size_t i);
  /// Marks the record at `i` as no longer waiting.
  void remove(std::size_t i) { next[i] = static_cast<std::uint32_t>(i + 1); }
};

/// Returns a waitlist in which all `n` records wait.
waitlist makewaitlist(std::size_t n);

/// Fills disc `st.disc + 1` from the sorted catalogue `v`: sweeps the waiting
/// records from the largest, takes (logs, moves) every one that still fits,
/// drops every one larger than a disc, and writes the disc's texts. Stops
/// early, before any further move, once a write to the move log fails.
void filldisc(runstate &st, waitlist &w, const mover &move);

/// Fills discs 1, 2, ... as `discof` says (the disc of every record of `v`,
/// 0 for a file too big for any disc): each disc takes its files largest
/// first, with the same texts and moves as the sweep; then empties `v`.
void fillplanned(runstate &st, const std::vector<int> &discof, const mover &move);

/// Returns the room record `r` takes on a disc of a medium on which none of
/// its folders is yet: its sectors, its records and those of its folders.
/// (Used also to drop, on the first disc, files too big for any disc.)
double mediaalone(const files &r);

/// Returns how many discs the sweep would fill for `v` with the capacity and
/// model of `like`, without moving or writing anything; `v` stays as it is.
int countdiscs(const runstate &like);

/// Fills discs while records wait (and the move log can be written), then
/// empties `v`.
void fillall(runstate &st, const mover &move);
