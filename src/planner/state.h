// The run state that main owns and the disc sweep and the output share.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/common.h"

/// What one disc got, for the preview.
struct discsummary {
  int disc = 0;       ///< its number
  int files = 0;      ///< files taken onto it
  double bytes = 0.0; ///< their bytes (the disc total)
  double room = 0.0;  ///< room they take on the medium (bytes when planning raw sizes)
};

/// A folder that --whole-folders could not keep on one disc: its files were
/// placed one by one.
struct splitfolder {
  std::string folder; ///< its full path, as catalogued paths begin
  double bytes = 0.0; ///< the bytes of all its files
};

/// Counters, disc total and streams of one run (names as the planner uses them).
struct runstate {
  std::ostream *console = nullptr; ///< the console stream (standard output); null for no text
  std::ostream *myfile = nullptr;  ///< the move log; null for no log
  int disc = 0;              ///< disc being filled; after the last one, the number of discs used
  int sizey = 0;             ///< records in the catalogue after the sort
  int counter = 0;           ///< files handled: taken and dropped
  int toobig = 0;            ///< files dropped for being larger than a disc
  int notmoved = 0;          ///< taken files whose move failed; they stay in place
  int skipped = 0;           ///< entries the walk left out because of an error
  double size = 0.0;         ///< bytes placed on the current disc
  double dvd = 4693641820.0; ///< capacity of one disc in bytes
  float percent = 0.0f;      ///< counter as a percentage of sizey
  int mark = 0;              ///< taken files since the last progress refresh
  int marky = 0;             ///< taken files since the last joke draw
  int markism = 0;           ///< joke line shown by the refresh: 0 for none, else 1 to 7
  long long kbyte = 0, mbyte = 0, gbyte = 0; ///< the disc total in units of 1024, 1024^2, 1024^3
  bool logfailed = false; ///< a write to the move log failed: no further move may start

  std::string root;   ///< the root as the system reports it (paths below it are planned)
  bool media = false; ///< plan for a medium: files take sectors and records (see media.h)
  double used = 0.0;  ///< room taken on the current disc (bytes, or room on the medium)
  std::unordered_set<std::string> onfolders; ///< folders already on the current disc (media)
  std::vector<discsummary> summary;          ///< one entry per finished disc
  std::vector<files> dropped;                ///< the files too big for any disc
  int taken = 0;                             ///< files taken onto the current disc
  std::vector<splitfolder> splits;           ///< folders too big for one disc (--whole-folders)

  /// Files that a link or copy run passes over (a disc not asked for, a file
  /// an earlier run made already): each keeps its place in the plan and its
  /// totals, with no log line and no move. Null: every taken file is made.
  std::function<bool(const files &r, int disc)> passover;
  /// Names a taken file that was not made, on standard error.
  const char *notdoneword = "Not moved";
  /// The log's line after it; null for the move log's "not moved: ".
  const char *notdoneline = nullptr;
};
