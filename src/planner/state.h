// The run state that main owns and the disc sweep and the output share.
#pragma once

#include "plan/plan.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

/// Counters, disc total and streams of one run (names as the planner uses them).
struct runstate {
  std::ostream *console = nullptr; ///< the console stream (standard output); null for no text
  std::ostream *myfile = nullptr;  ///< the move log; null for no log
  int disc = 0;            ///< disc being filled; after the last one, the number of discs used
  int sizey = 0;           ///< records in the catalogue after the sort
  int counter = 0;         ///< files handled: taken and dropped
  int toobig = 0;          ///< files dropped for being larger than a disc
  int notmoved = 0;        ///< taken files whose move failed; they stay in place
  int skipped = 0;         ///< entries the walk left out because of an error
  double size = 0.0;       ///< bytes placed on the current disc
  double dvd = defaultdvd; ///< capacity of one disc in bytes
  float percent = 0.0f;    ///< counter as a percentage of sizey
  int mark = 0;            ///< taken files since the last progress refresh
  int marky = 0;           ///< taken files since the last joke draw
  int markism = 0;         ///< joke line shown by the refresh: 0 for none, else 1 to 7
  long long kbyte = 0, mbyte = 0, gbyte = 0; ///< the disc total in units of 1024, 1024^2, 1024^3
  bool logfailed = false; ///< a write to the move log failed: no further move may start
  /// The root as a continued log names it when this run reached it by
  /// another spelling (a drive letter, a mount): each path written to the
  /// log is spelled so. Empty: as catalogued.
  std::string logroot;

  std::vector<splitfolder> splits; ///< folders too big to stay whole (--whole-folders)

  // What a run with options changes of the screen; the classic run keeps these.
  bool jokes = true; ///< the frames draw and show the joke lines
  int tomove = 0;    ///< files the frames count to (taken ones alone); 0: all of sizey
  int taken = 0;     ///< taken files handled so far, counted to tomove
  /// What the console calls a file done and not done: "moved" and the
  /// log's "not moved (still in place): " (the classic run's), or a link or
  /// copy run's own words; the log keeps its own words.
  const char *doneword = "moved";
  const char *notdonecount = nullptr;
  /// With a status line instead of frames (console null): where a newly drawn
  /// joke goes, as a line of its own above the status line; null for none.
  std::ostream *jokelines = nullptr;
  /// Takes a status line off the terminal before a line goes there; empty
  /// when there is none.
  std::function<void()> aside;
};
