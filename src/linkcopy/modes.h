// What the runs that leave the originals where they are do with one file: a
// hard link in the root's disc folders (--link), or a copy into another
// folder's (--copy-to DIR); and what they find of an earlier run's files.
#pragma once

#include "linkcopy/copyfile.h"
#include "log/movelog.h"
#include "platform/platform.h"
#include "relocation/move.h"

#include <cstdint>
#include <ostream>
#include <set>
#include <string>

/// Returns the disc folder names ("Disc2") in which the link log `r` of the
/// root held in `root` records a link that still stands there (the same
/// file as its original), so that the walk leaves them out; empty for any
/// other log. A folder of that name without such a link is the user's own.
std::set<std::string> linkeddiscs(const movelog::logread &r, const platform::folder &root);

/// Returns how many files that the log `r`, lying in `logdir`, records as
/// made (moved, linked, copied) still stand in its disc folders there. A
/// disc folder that is gone is looked for once, not once a file.
int stillmade(const movelog::logread &r, const platform::folder &logdir);

/// Writes what a preview of a link run should know: that the root's file
/// system (tried with one link in `root`) cannot hold hard links.
void linknote(std::ostream &out, const platform::folder &root);

/// Returns true when the file `file` (below `root`) of disc `disc` stands
/// made at its place already: for links (`copy` false), the same file as its
/// original; for copies, a file of its original's size and modification time
/// (at the target's time step `grain`).
bool alreadymade(bool copy, const movecontext &mc, const std::string &root, const std::string &file,
                 int disc, std::int64_t grain);

/// Links `file` (catalogued with `size` bytes) into disc `num`'s folder below
/// the root held in `mc`, its record line in the result.
moveresult linkfile(const std::string &file, int num, double size, movecontext &mc);

/// Copies `file` (catalogued with `size` bytes) into disc `num`'s folder
/// below `mc.target`, through a temporary named for the log count `count`
/// (each name tried recorded with `record` first); with `verify` read back
/// and compared. Its record line is in the result; a failure of the
/// temporary's own is named with the temporary's path. With `hashed`, the
/// copy's SHA-256, computed on the way, is in the result's `digest`. With
/// `batch` (and without `verify`) the copy waits there, under its temporary
/// name, for settlebatch to flush it and rename it into place.
moveresult copyfile(const std::string &file, int num, double size, movecontext &mc, long count,
                    const temprecorder &record, bool verify, const bytesdone &progress,
                    bool replace = false, bool hashed = false, copybatch *batch = nullptr);

/// Whether the copy of `file` (below `root`) on disc `disc` below
/// `mc.target` holds its original's bytes: empty when it does, discmix's
/// `copy_differs` when it does not, otherwise the reason.
std::error_code samecopy(const movecontext &mc, const std::string &root, const std::string &file,
                         int disc);
