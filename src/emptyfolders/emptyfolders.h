// Empty folders taken along (--empty-folders). A plan of files carries no
// folder that holds nothing; with the option each one goes onto the disc of
// the first file of its parent folder in the plan (disc 1 when its parent
// holds no file), where it is made anew, and a move run then removes the
// original, which the system refuses once something was put into it.
#pragma once

#include "common/common.h"
#include "plan/plan.h"
#include "platform/platform.h"

#include <string>
#include <system_error>
#include <vector>

/// An empty folder of the tree and the disc it goes to.
struct emptyfolder {
  std::string path; ///< its full path
  int disc = 0;     ///< its disc; 0 when that disc has no room left for its records
};

/// Returns the discs of the empty folders `folders` (full paths below
/// `c.root`, in the order of the log lines) in `plan`, made for the sorted
/// catalogue `cat`: each on the disc of the first file of its parent folder,
/// or disc 1. On a medium a folder takes the room of its records and of those
/// of its folders that the disc lacks; one that does not fit there goes to
/// the first disc it fits, and one that fits none gets disc 0.
std::vector<emptyfolder> placeempty(const capacity &c, const std::vector<files> &cat,
                                    const discplan &plan, const std::vector<std::string> &folders);

/// Makes the empty folder at the full path `path`, below the root `rootpath`
/// held in `root`, on disc `disc` below `base` (the root, or DIR for
/// copies): every missing folder of its chain there, never through a link.
/// With `move` the original is removed first, which the system refuses for
/// a folder that is no longer empty (then nothing is made); should the
/// chain on the disc fail after it, the original is made again. `destination`
/// is set to the folder on the disc. Returns the outcome.
std::error_code makeempty(const platform::folder &root, const platform::folder &base,
                          const std::string &rootpath, const std::string &path, int disc, bool move,
                          std::string &destination);

/// Returns the names of the folders of `path` below `rootpath`, top down,
/// the empty folder's own name last; empty when it does not lie below.
std::vector<std::string> emptynames(const std::string &rootpath, const std::string &path);
