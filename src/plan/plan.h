// A run's plan: which file goes onto which disc, worked out whole before
// anything is done, and carried out step by step afterwards. The classic
// sweep, the packer and whole-folder units all make one of these.
#pragma once

#include "common/common.h"
#include "common/splitfolder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

/// The capacity of one disc when nothing else is asked for, in bytes.
inline constexpr double defaultdvd = 4693641820.0;

/// The room that a feature's own files take on a disc for each file planned
/// onto it (a disc's manifest describes every file on lines of its own): the
/// feature gives it to the plan, which counts it without knowing the feature.
struct roompolicy {
  virtual ~roompolicy() = default;
  /// Returns the room that a file of `bytes` bytes at `rel` (its path below
  /// the root, its names joined by `sep`) adds on its disc.
  virtual double fileroom(std::string_view rel, char sep, double bytes) const = 0;
};

/// What a plan is made for: the room of one disc, and how a file takes it.
struct capacity {
  double dvd = defaultdvd; ///< room of one disc in bytes (on a medium: its sectors' bytes)
  bool media = false;      ///< files take whole sectors and records (plan/media.h)
  std::string root;        ///< the root as catalogued paths begin; a medium counts its folders
  /// Every disc gets its manifest files (--manifest): the room each file's
  /// lines take (manifest::planroom()); null when no disc gets them.
  const roompolicy *manifest = nullptr;
  /// With --manifest and --span: the room of the description lines of the
  /// file that a part (by its path as the catalogue holds it) was cut from,
  /// counted with the part; null when no file is cut.
  const std::unordered_map<std::string_view, double> *spanroom = nullptr;
};

/// Returns the room the manifest lines of record `r` take on its disc (its
/// digest and its size, each on a line of their own, as `c.manifest` counts
/// them), or 0 when the plan makes no manifest.
double manifestroom(const capacity &c, const files &r);

/// How the discs are filled.
enum class packer {
  largestfirst, ///< the classic sweep: each disc takes every file that still fits
  fewest,       ///< search for a plan with fewer discs (never more than the sweep)
};

/// One record of the sorted catalogue as the plan handles it.
struct planstep {
  std::uint32_t record : 31; ///< its position in the catalogue
  std::uint32_t drop : 1;    ///< 1: too big for any disc, it stays where it is
};

/// What one disc of the plan gets.
struct discsummary {
  int disc = 0;        ///< its number
  int files = 0;       ///< files planned onto it
  double bytes = 0.0;  ///< their bytes
  double room = 0.0;   ///< room they take on the medium (bytes when planning raw sizes)
  std::size_t end = 0; ///< where its steps end in `discplan::steps`
};

/// A whole plan. It hears no outcome: a file whose move fails keeps its room
/// on its disc, and no later file takes it.
struct discplan {
  /// Every record once, disc after disc, in the order the run handles them;
  /// a disc's steps end where its summary says, the first disc's include
  /// the records too big for any disc.
  std::vector<planstep> steps;
  std::vector<discsummary> discs; ///< one per disc, in order
  int toobig = 0;                 ///< records too big for any disc
  int bound = 0;                  ///< the packer's lower bound (raw sizes only); 0 when it has none
  std::vector<splitfolder> splits; ///< folders too big to stay whole (--whole-folders)
};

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

/// Returns the plan that puts the records `order` of `cat` (every record
/// once, in the order they are to be handled) on the discs `discof` gives
/// them (one each, in the same order; 0 for a record too big for any disc):
/// each disc takes its records in that order, and the first disc drops
/// those too big for any disc in their place.
discplan planbydisc(const capacity &c, const std::vector<files> &cat,
                    const std::vector<std::uint32_t> &order, const std::vector<int> &discof);

/// Returns the packer's plan for the sorted catalogue `cat` (`--pack
/// fewest`) when it uses fewer discs than `sweep`, the classic sweep's plan
/// of the same catalogue; `sweep` otherwise.
/// `effort` bounds the packer's search (--pack-effort).
discplan packdiscs(const capacity &c, const std::vector<files> &cat, discplan sweep, int effort);
