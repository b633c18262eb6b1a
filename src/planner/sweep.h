// The disc sweep: largest first, one disc at a time.
#pragma once

#include "planner/state.h"
#include "relocation/move.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/// Moves one taken file, catalogued with `size` bytes, to disc `num`; the run
/// uses movefilezomg.
using mover = std::function<moveresult(std::string_view file, int num, double size)>;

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

/// Fills disc `st.disc + 1` from the sorted catalogue `cat`: sweeps the waiting
/// records from the largest, takes (logs, moves) every one that still fits,
/// drops every one larger than a disc, and writes the disc's texts. Stops
/// early, before any further move, once a write to the move log fails.
void filldisc(runstate &st, const std::vector<files> &cat, waitlist &w, const mover &move);

/// Fills discs 1, 2, ... as `discof` says (the disc of every record of `cat`,
/// 0 for a file too big for any disc): each disc takes its files largest
/// first, with the same texts and moves as the sweep; then empties `cat`.
void fillplanned(runstate &st, std::vector<files> &cat, const std::vector<int> &discof,
                 const mover &move);

/// Returns how many discs the sweep would fill for `cat` with the capacity,
/// model and root of `like`, without moving or writing anything.
int countdiscs(const runstate &like, const std::vector<files> &cat);

/// Fills discs while records of `cat` wait (and the move log can be written),
/// then empties `cat`.
void fillall(runstate &st, std::vector<files> &cat, const mover &move);
