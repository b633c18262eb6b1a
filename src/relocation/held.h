// Folders held open: the chain of a folder's levels, held from a base and
// never through a link, and the folders kept held from one use to the next.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

/// Folders kept held from one move to the next, by their names below the
/// root (or the disc folders' base) joined with `sep`; at most `most`, the
/// half used least recently let go when it is full; and the watch that
/// tells they still stand where they were held.
struct heldfolders {
  /// A folder held and when it was last used.
  struct entry {
    platform::folder dir; ///< the folder
    std::uint64_t used;   ///< the move that last used it
  };
  std::unordered_map<std::string, entry> byname; ///< the folders held
  std::size_t most = 4096;                       ///< how many at most
  std::uint64_t clock = 0;                       ///< moves counted, for `used`
  platform::pathwatch watch;                     ///< over every level of the folders kept
  std::size_t letgone = 0; ///< folders let go for room (`most` reached), over the run
};

/// Readies `hf` to keep up to `most` folders (at least 4, at most 65536).
void holdatmost(heldfolders &hf, std::size_t most);

/// Returns what a run's held folders `a` and `b` could not keep, in words
/// for `-v`: the folders let go for room (the open-file limit) and the
/// levels that could not be watched (the user's inotify watches), each
/// resolved anew for each file since; empty when all were kept.
std::string heldfallbacks(const heldfolders &a, const heldfolders &b);

/// Readies `hf` to keep folders (none kept before stays), at most what the
/// process may hold open allows.
void startheld(heldfolders &hf);

/// Lets go of every folder `hf` keeps and starts its watch afresh.
void letgo(heldfolders &hf);

/// Returns true while every folder `hf` keeps stands where it was held;
/// otherwise lets go of them all (they may lead anywhere now).
bool stillheld(heldfolders &hf);

/// As stillheld for `a` and `b`, looked at together; true when both hold.
bool bothheld(heldfolders &a, heldfolders &b);

/// Holds the folder `rel` below `base` into `local`, unless `hf` keeps it;
/// with `keep`, keeps it when it can be watched. Returns the folder, or null
/// with the reason in `why`.
const platform::folder *heldfrom(heldfolders &hf, const platform::folder &base,
                                 const std::string &rel, platform::folder &local,
                                 std::error_code &why, bool keep = true);

/// Returns the folder `rel` held in `hf` (and counts it used), or null.
const platform::folder *findheld(heldfolders &hf, const std::string &rel);

/// Keeps `dir` held in `hf` as `rel`, letting go of the half of the folders
/// used least recently when `hf` is full; returns where it is kept.
const platform::folder *keepheld(heldfolders &hf, const std::string &rel, platform::folder dir);

/// Returns true when `name` in `parent` is a folder (never a link to one),
/// which is then held in `out`; otherwise `why` tells what stands there.
bool PathExits(const platform::folder &parent, const std::string &name, platform::folder &out,
               std::error_code &why);

/// Holds the folder `names` (one name a level, parents first; none for
/// `base` itself) below `base`, in one step when it stands, otherwise level
/// by level with `PathExits`, creating the missing levels when `create`;
/// never through a link. Returns names.size(), or the index of the level
/// that failed (0 when, without `create`, the chain is not there) and `why`.
std::size_t holdchain(const platform::folder &base, const std::vector<std::string> &names,
                      bool create, platform::folder &out, std::error_code &why);
