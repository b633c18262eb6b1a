// Disc lists (--lists-to DIR): every disc of a plan as a list of paths that
// archiving and burning tools read, written instead of moving anything.
#pragma once

#include "common/common.h"
#include "plan/plan.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <system_error>
#include <unordered_map>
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
/// A record of the catalogue that is a byte range of another file (a part
/// of a file cut into parts, --span).
struct listrange {
  std::string source;      ///< the whole file's full path
  std::int64_t offset = 0; ///< where the range starts in it
  std::int64_t length = 0; ///< its bytes
};

/// With `ranges` (records by their full paths that are byte ranges of
/// other files): those records are left out of DiscN.txt, .graft and .lst0
/// and listed in `dir`/DiscN.ranges instead, written for every disc: one
/// line a range, "PATH_ON_DISC OFFSET LENGTH SOURCE", '/' between names,
/// the source absolute, every blank and backslash of both paths escaped by
/// a backslash (as the shell's `read` takes them apart).
int writelists(std::ostream &out, std::ostream &err, const std::string &dir,
               const std::string &root, const discplan &plan, const std::vector<files> &cat,
               const std::string &data = std::string(), const std::string &datatext = std::string(),
               const std::unordered_map<std::string, listrange> *ranges = nullptr);

/// Returns the line of `DiscN.ranges` (without its line end) of the range `r`
/// standing at the catalogued `file` below `root`.
std::string rangeline(const std::string &root, const std::string &file, const listrange &r);

/// Returns the plan as data in `format`, "json" or "csv": every file of
/// the sorted catalogue `cat` with its disc (none for a file too big for
/// any disc), its path below `root` ('/' between names) and its bytes, and
/// its sectors when planned for the medium named `media` (null for raw
/// sizes); JSON also gives the root, the disc's `capacity` and the count of
/// discs.
std::string plandata(const std::string &format, const std::string &root, const discplan &plan,
                     const std::vector<files> &cat, double capacity, const char *media);
