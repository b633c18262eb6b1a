// Disc lists (--lists-to DIR): every disc of a plan as a list of paths that
// archiving and burning tools read, written instead of moving anything.
#pragma once

#include "common/common.h"
#include "plan/plan.h"

#include <ostream>
#include <string>
#include <system_error>
#include <vector>

/// Returns the folder `given` made absolute against the working directory
/// (as it is when called), so that it keeps its meaning once the run has
/// changed into the root; sets `ec` when the working directory is unknown.
std::string absolutefolder(const std::string &given, std::error_code &ec);

/// Returns the path of the catalogued `file` below `root`, its names joined by '/'.
std::string listpath(const std::string &root, const std::string &file);

/// Returns `path` with every '\' and '=' escaped by a '\', as a path of a
/// graft point (-graft-points) must be written.
std::string graftescape(const std::string &path);

/// Returns the line of `DiscN.graft` for the catalogued `file` below `root`:
/// "PATH_ON_DISC=SOURCE", both escaped, the source absolute, '/' between names.
std::string graftline(const std::string &root, const std::string &file);

/// Writes, for every disc N of `plan` (made for the sorted catalogue `cat`),
/// `dir`/DiscN.txt (the disc's files below `root`, one a line),
/// `dir`/DiscN.graft (one graft line a file) and `dir`/DiscN.lst0 (the
/// paths of DiscN.txt, each ended by a NUL), in the plan's order, lines
/// ending in LF; with a `data` format ("json", "csv") also
/// `dir`/discmix-plan.FORMAT holding `datatext`; creates `dir` when it is
/// missing. Says where they went on `out`, what failed on `err`. Returns 0,
/// 1 when `dir` or a list cannot be created, 2 when a list could not be
/// written.
int writelists(std::ostream &out, std::ostream &err, const std::string &dir,
               const std::string &root, const discplan &plan, const std::vector<files> &cat,
               const std::string &data = std::string(),
               const std::string &datatext = std::string());

/// Returns the plan as data in `format`, "json" or "csv": every file of
/// the sorted catalogue `cat` with its disc (none for a file too big for
/// any disc), its path below `root` ('/' between names) and its bytes, and
/// its sectors when planned for the medium named `media` (null for raw
/// sizes); JSON also gives the root, the disc's `capacity` and the count of
/// discs.
std::string plandata(const std::string &format, const std::string &root, const discplan &plan,
                     const std::vector<files> &cat, double capacity, const char *media);
