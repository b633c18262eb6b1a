// --check DISC...: whether each disc (a mounted disc or a disc folder) is
// exactly what its manifest says.
#pragma once

#include <ostream>
#include <string>
#include <vector>

/// Reads every file that the manifest of each disc of `discs` names and
/// compares its size and digest; names on `err` every file missing,
/// extra, short or different, and on `out` a line per disc. With `live`,
/// `out` is a terminal and shows a progress line while a disc is read.
/// Returns 0 when every disc is exactly what its manifest says, 2 when one
/// differs, 1 when one cannot be checked at all (no manifest, not there).
int checkdiscs(const std::vector<std::string> &discs, std::ostream &out, std::ostream &err,
               bool live);
