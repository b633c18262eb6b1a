// Runs the disc planner in process, on a catalogue, with a stand-in mover.
#pragma once

#include "common/common.h"
#include "planner/output.h"
#include "planner/run.h"
#include "planner/state.h"
#include "planner/sweep.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

/// What one planner run wrote and asked to move.
struct plantrace {
  std::string console;
  std::string log;
  std::vector<std::pair<std::string, int>> moves; ///< (file, disc) in the order asked
  runstate st;
};

/// Returns a mover that records every request and fails those for which `fails(file)` holds.
template <class Fails> mover recordingmover(plantrace &t, Fails fails) {
  return [&t, fails](std::string_view view, int num, double) {
    const std::string file(view);
    t.moves.emplace_back(file, num);
    moveresult m;
    m.destination = "dest:" + file;
    if (fails(file))
      m.ec = std::make_error_code(std::errc::file_exists);
    return m;
  };
}

/// Sorts `catalogue` as the run does, plans it with `fill` and returns the trace.
template <class Fill, class Fails>
plantrace plan(std::vector<files> catalogue, Fill fill, Fails fails, bool sorted = false) {
  plantrace t;
  std::ostringstream console, log;
  v = std::move(catalogue);
  if (!sorted)
    std::sort(v.begin(), v.end(), cmp);
  t.st.console = &console;
  t.st.myfile = &log;
  t.st.sizey = static_cast<int>(v.size());
  fill(t.st, v, recordingmover(t, fails));
  finalsummary(t.st);
  t.console = console.str();
  t.log = log.str();
  return t;
}

inline bool neverfails(const std::string &) {
  return false;
}
