// Taking a link run or a copy run back: removing what it made, and only what
// is still exactly what it made.
#pragma once

#include "log/movelog.h"
#include "platform/platform.h"

#include <string>

/// Undoes the link or copy log `r` that lies in `dir` (the root for links,
/// DIR for copies; `logpath` names the log in messages): removes each link
/// that is still a link to its original (the same file, which must still
/// have its own name) and each copy that still has the size and time read
/// back after it was made, then any temporary file a killed copy left and
/// the disc folders left empty. Everything else stays and is named. Returns
/// 0 when all that the log records is gone, 2 when something stayed, 1 for a
/// log that names a file outside its root (then nothing is touched). With
/// `eachfile`, every link or copy removed is named on standard output.
int undomade(const platform::folder &dir, const movelog::logread &r, const std::string &logpath,
             bool eachfile = true);
