// The catalogue record and the few globals that the subsystems share.
#pragma once

#include <string>
#include <vector>

/// One catalogued file: its full path and its length in bytes.
struct files {
  std::string file;  ///< full path: the working directory as reported, a separator, the name
  double size = 0.0; ///< length in bytes (exact below 2^53)
};

/// The root's text as the operating system reports it once the run stands in it.
extern std::string curdir;
/// The catalogue: filled by the walk, sorted by the planner, then emptied disc by disc.
extern std::vector<files> v;
/// Scratch record that the walk fills for every file before appending a copy to `v`.
extern files temp;
/// Heckle pacing of the walk: files since the last heckle.
extern int stuff;
/// Heckle pacing of the walk: heckles left before a new draw.
extern int stuffcount;

/// Name of the move log, which lies directly in the root.
inline constexpr const char *logname = "discmix_log.txt";

/// Returns `s` with its control bytes escaped (a line break as \n, others as
/// \xNN), for naming a file in a message: a name cannot then hide or forge
/// a line of its own.
std::string escaped(const std::string &s);

/// Puts every shared global back to its start-of-run value (used between runs in one process).
void resetglobals();
