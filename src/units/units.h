// Whole folders (--whole-folders DEPTH): the units of such a plan, placed
// as files are placed otherwise, and filled onto the discs by the sweep's
// own texts and moves.
#pragma once

#include "common/common.h"
#include "plan/bounds.h"
#include "plan/plan.h"

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

/// A folder kept whole: its key in the order of units, and its folders.
struct wholeinfo {
  files key;                        ///< its full path and the bytes of all its files
  std::vector<std::string> folders; ///< on a medium: its folders below the root, once each
};

/// One unit of the plan: a folder kept whole, or a file on its own.
struct unit {
  std::size_t first = 0; ///< its first record in `unitlist::records`
  std::size_t count = 0; ///< how many records it has there
  double bytes = 0.0;    ///< the bytes of its files
  double files = 0.0;    ///< the room its files take (their manifest lines too), folders left out
  double alone = 0.0;    ///< the room it takes on a disc that holds none of its folders yet
  int whole = -1;        ///< its entry in `unitlist::wholes`, -1 for a file on its own
};

/// The units of a sorted catalogue, largest first.
struct unitlist {
  std::vector<unit> units;          ///< largest first; of equal sizes, by path
  std::vector<std::size_t> records; ///< catalogue records of each unit, largest first
  std::vector<wholeinfo> wholes;    ///< the folders kept whole
  std::vector<splitfolder> splits;  ///< the folders too big for one disc, largest first
};

/// Returns the units of the sorted catalogue `cat` for the capacity, model
/// and root of `like`: every folder `depth` levels below the root, with all
/// below it, is one unit, and every file above that depth is one. A folder
/// that takes more room than one disc is named in `splits`, and each of its
/// files is a unit of its own. Units fall in size; equal sizes go by path.
unitlist makeunits(const capacity &like, const std::vector<files> &cat, int depth);

/// Returns the room unit `u` takes on a disc that already holds the folders
/// `onfolders` (paths below the root); its bytes when planning raw sizes.
double unitneed(const capacity &like, const std::vector<files> &cat, const unitlist &list,
                const unit &u, const std::unordered_set<std::string> &onfolders);

/// The disc of every unit.
struct unitplan {
  std::vector<int> discof; ///< disc (1, 2, ...) of each unit, 0 for one too big for any disc
  int discs = 0;           ///< discs used
  int bound = 0;           ///< the packer's lower bound; 0 when none was sought
};

/// Returns the classic sweep's plan over the units: each disc takes, in
/// falling order, every unit that still fits.
unitplan sweepunits(const capacity &like, const std::vector<files> &cat, const unitlist &list);

/// Returns the packer's plan (`--pack fewest`) over the units, each weighed
/// with all its folders (as if none were shared), so the plan always fits.
unitplan packunits(const capacity &like, const unitlist &list, int effort);

/// Returns the lower bounds of the discs over the units that fit a disc.
bounds unitbounds(const capacity &like, const unitlist &list);

/// Returns the units' positions in the order of their paths (a folder's
/// own, or its file's).
std::vector<std::size_t> unitpathorder(const std::vector<files> &cat, const unitlist &list);

/// Returns the plan that fills one disc at a time with the units in path
/// order (--order path): a disc takes every next unit while it fits.
unitplan pathunits(const capacity &like, const std::vector<files> &cat, const unitlist &list);

/// Returns the order in which `plan` takes the units: disc after disc, each
/// disc's units largest first (in the order `base` when given); a unit too
/// big for any disc where the first disc comes to it.
std::vector<std::size_t> takenorder(const unitlist &list, const unitplan &plan,
                                    const std::vector<std::size_t> *base = nullptr);

/// Returns the run's plan that `plan` gives the units: disc after disc, each
/// disc's units in the order `takenorder` gives, each unit's files largest
/// first, the files too big for any disc dropped on the first disc.
discplan unitsteps(const capacity &like, const std::vector<files> &cat, const unitlist &list,
                   const unitplan &plan, const std::vector<std::size_t> *base = nullptr);

/// A folder kept whole and the disc the plan gave it (for the preview).
struct wholefolder {
  std::string folder;    ///< its full path
  int disc = 0;          ///< its disc
  std::size_t files = 0; ///< its files
  double bytes = 0.0;    ///< their bytes
};

/// What the preview shows of a plan besides the discs' own lines.
struct planview {
  bounds bound;            ///< lower bounds of the discs: over units when folders are kept whole
  int depth = 0;           ///< the depth of the folders kept whole, 0 when files are planned alone
  std::size_t singles = 0; ///< units of one file (with depth)
  std::vector<wholefolder> folders; ///< the folders kept whole, in the order taken (with depth)
};

/// Returns the plan for the sorted catalogue `cat` with every folder `depth`
/// levels below the root kept whole on one disc (`depth` at least 1), the
/// units placed by the classic sweep or, with `how` fewest, by the packer
/// when it finds fewer discs; the folders too big to stay whole are named in
/// its `splits`; with `pathorder`, in the tree's order (`pathunits`). With
/// `view` it also works out what the preview shows.
discplan planunits(const capacity &like, const std::vector<files> &cat, int depth, packer how,
                   int effort, bool pathorder, planview *view);
