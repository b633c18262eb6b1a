// Where the files of a link or copy log lie, found from held folders only.
#pragma once

#include "log/movelog.h"
#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_set>

/// A place below a held folder: a folder path (names joined by the
/// separator, empty for the folder itself) and a name in it.
struct ondisc {
  std::string dir;  ///< the folder, relative
  std::string name; ///< the file's name
};

/// The place of `file` (a full path below `root`) on disc `disc`, relative
/// to the folder that holds the disc folders: "DiscN/<its folders>", its
/// name. Returns false for a path that has no place below `root`.
bool placeondisc(const std::string &root, const std::string &file, int disc, ondisc &out);

/// Adds the relative folder `rel` ("Disc1/a/b") and every folder above it
/// ("Disc1", "Disc1/a") to `out`: the folders an undo removes once empty.
void addlevels(const std::string &rel, std::set<std::string> &out);

/// The place of `file` itself, relative to `root`.
bool placeoriginal(const std::string &root, const std::string &file, ondisc &out);

/// Measures `at.name` in the folder `dir` below `base`, never through a link.
std::error_code measureplace(const platform::folder &base, const std::string &dir,
                             const std::string &name, platform::entryinfo &out);

/// Calls `found` with every file of the log `r` (a full path below `root`)
/// that stands as a regular file at its place on its disc below `base`,
/// with what stands there; a file for which `wanted` is false is not looked
/// for. A disc folder that is gone is looked for once, not once a file.
void eachstanding(
    const movelog::logread &r, const std::string &root, const platform::folder &base,
    const std::function<bool(const movelog::moved &)> &wanted,
    const std::function<void(const movelog::moved &, const platform::entryinfo &)> &found);

/// Returns the spelling of a root by which the log `r` names its files when
/// that is another spelling of the root held in `root` (another drive
/// letter, a mount or link of the same folder, another case): the header's
/// root of a link or copy log, for a move log the folder its files lie in.
/// It is recognised by the folder's identity where that folder can still be
/// reached, otherwise by the log's own shape (its files stand in the disc
/// folders below `root`). Empty when the log already names `root` as it is,
/// or names another folder.
std::string otherspelling(const movelog::logread &r, const platform::folder &root);

/// Rewrites `path` to start with the root `to` when it starts with the
/// root `from`; returns whether it did.
bool respellpath(std::string &path, const std::string &from, const std::string &to);

/// Rewrites every path of `r` that starts with the root `from` to start
/// with `to` instead, the header's root included.
void respell(movelog::logread &r, const std::string &from, const std::string &to);

/// Returns true when the modification times `a` and `b` are one at the step
/// `grain` (nanoseconds) of the file system that keeps them (2 s on FAT).
bool sametime(const platform::filetime &a, const platform::filetime &b, std::int64_t grain);

/// Removes the temporary files that the copy log `r` names (each was named
/// before it was made) and that still stand as regular files in their disc
/// folders below `target`, never a file the log records under its real
/// name nor the temporary of a copy whose file line's number is in
/// `renamed` (sorted: copies found at their real names as recorded);
/// returns how many went.
int removetemps(const movelog::logread &r, const platform::folder &target,
                const std::vector<int> &renamed = {});

/// Tells on `err` of every disc folder ("Disc" and a number) of `base` that
/// still holds entries once an undo is through (files the log does not
/// name: a user's own, or a log that was cut or edited), naming the folder
/// and what it holds; links below are counted, never followed. The paths of
/// `own` (below `base`, the log's originals that lie in a folder named like
/// a disc) are where they belong and are not counted. Returns how many
/// entries were found.
int leftindiscs(const platform::folder &base, const std::unordered_set<std::string> &own,
                std::ostream &err);

/// Adds to `out` the place below `root` of every file of `moves` whose
/// original lies in a folder of the root named like a disc.
void originsindiscs(const std::vector<movelog::moved> &moves, const std::string &root,
                    std::unordered_set<std::string> &out);

/// Removes the files of a link test that a killed run left in `dir`, as the
/// log read as `r` names them: empty regular files alone.
void removelinktests(const movelog::logread &r, const platform::folder &dir);
