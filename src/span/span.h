// Files larger than a disc cut into parts (--span): each part a file of its
// own, NAME.part01, NAME.part02, ..., planned as a record of the catalogue
// and made from a byte range of the whole file; undo joins them back.
#pragma once

#include "common/common.h"
#include "log/movelog.h"
#include "manifest/format.h"
#include "plan/plan.h"
#include "platform/platform.h"
#include "relocation/move.h"

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace span {

/// Parts are cut at multiples of this many bytes (all but the last), so that
/// the plan is the same on every file system and blocks can be shared.
inline constexpr std::int64_t grain = 4096;

/// Returns the path of part `index` of `count` of the file at `path`:
/// "PATH.partKK", KK zero-padded to two digits or to the digits of `count`.
std::string partname(std::string_view path, int index, int count);

/// One part as the plan holds it.
struct part {
  std::string original;                           ///< the whole file's full path
  int index = 0;                                  ///< its number, 1 for the first
  int count = 0;                                  ///< how many parts the whole file has
  std::int64_t offset = 0, length = 0, whole = 0; ///< its range, the whole file's size
};

/// A file the plan cuts into parts.
struct cutfile {
  std::string original;           ///< its full path
  std::int64_t bytes = 0;         ///< its size
  std::vector<std::string> parts; ///< the full paths of its parts, in order
};

/// What the cutting of a catalogue gives.
struct cuts {
  std::unordered_map<std::string, part> parts; ///< every part, by its full path
  std::vector<cutfile> files;                  ///< the files cut, largest first
  /// The room each part's disc keeps for its file's description lines
  /// (--manifest), by the part's path as the catalogue holds it.
  std::unordered_map<std::string_view, double> room;
  /// Files too big for a disc that are not cut, with the reason.
  std::vector<std::pair<std::string, std::string>> refused;
};

/// Returns true when record `r` is too big for any disc of `c` (or longer
/// than `maxfile` bytes, when that is not 0), as the planner drops it.
bool toobig(const capacity &c, double maxfile, const files &r);

/// Cuts every record of the sorted catalogue `cat` too big for a disc of
/// `c` into parts, which take its place in `cat` (their paths kept in
/// `arena`); `cat` is to be sorted again afterwards. A part takes the room
/// left on the disc it comes to, a whole disc at most, in multiples of
/// `grain`, the last one the rest: largest first a part comes to an empty
/// disc; with `pathorder` (discs in the tree's path order) the first part
/// takes what the disc before it leaves. A file whose part names are taken
/// by files of the tree, or too long, stays whole (and too big), told in
/// `refused`.
cuts cutcatalogue(const capacity &c, double maxfile, std::vector<files> &cat, patharena &arena,
                  bool pathorder = false);

/// Returns the disc of every part of `k` that the plan `plan` of `cat` takes,
/// by the part's full path.
std::unordered_map<std::string, int> discsof(const cuts &k, const discplan &plan,
                                             const std::vector<files> &cat);

/// Writes what the preview shows of the files cut into parts: each with
/// its size, its parts, their sizes and their discs, and the room the parts
/// take beside their files (`where`: "" for a move, which removes each file
/// once its last part stands; "links" when they are copies that stay, as
/// beside the links of a link run; null when they go elsewhere); nothing
/// when no file is cut.
void writepreview(std::ostream &out, const cuts &k, const std::unordered_map<std::string, int> &on,
                  const std::string &root, const char *where);

/// Returns the room in bytes the parts of `k` take beyond their originals
/// on a file system handing out room in clusters of `cluster` bytes.
std::uint64_t extraroom(const cuts &k, std::uint64_t cluster);

/// Writes a line of the log (and has it on disk); false when it could not be.
using linewriter = std::function<bool(const std::string &line)>;

/// A part this run made, where it stands.
struct placedpart {
  platform::folder dir; ///< its folder on its disc, held
  std::string name;     ///< its name there
  std::string path;     ///< its full path as the plan names it
};

/// A whole file while its parts are made.
struct making {
  std::string hex;        ///< its digest, read once before its first part
  platform::entryinfo at; ///< what it was then
  int made = 0;           ///< parts standing
  bool failed = false;    ///< a part could not be made: the file stays whole
  std::set<int> discs;    ///< the discs its parts were made on
  std::string logged;     ///< its digest as an earlier run of the log recorded it
  int planned = 0;        ///< the parts this run makes of it; 0: all of them
  /// The parts this run made of it, each in its folder held: a link or copy
  /// run removes them again when the file changed while it was cut.
  std::vector<placedpart> placed;
  std::error_code refused; ///< why none of its parts is made (its set's earlier parts)
  /// A move's: what it was besides its bytes, read before its first part.
  platform::filemeta meta;
};

/// The parts of one run as they are made.
struct run {
  const cuts *k = nullptr; ///< what the plan cut
  bool verify = false;     ///< --verify: every part read back and compared with its range
  std::unordered_map<std::string, making> whole; ///< by the original's full path
  int errors = 0;                                ///< originals that could not be removed
  /// Parts whose place holds the part that an earlier run of the log made
  /// there (as its record line says), made anew over it.
  std::unordered_set<std::string> replace;
  /// Parts made and removed again, because their file changed while it was
  /// cut: on no disc.
  std::vector<std::string> dropped;
  int changed = 0; ///< files that changed while they were cut (link and copy runs)
  int refused = 0; ///< files of a continued set that changed since its earlier parts
};

/// Makes the part at the full path `file` (a part of `r.k`) on disc `disc`:
/// its line written with `write` (the whole file read for its digest before
/// its first part), written under a temporary name (`tempname` of `count`,
/// each named with `write` first) from its range of the whole file, its
/// time set to the whole file's, flushed, checked and renamed into place,
/// never replacing anything but a part of `r.replace`. The whole file
/// measured anew for each part: one that changed is refused. After the last
/// part the run makes of it, the whole file is read once more and must
/// still give the digest its parts were cut from: with `keep` false (a
/// move) it is removed only then; with `keep` (links, copies) a file that
/// changed has the parts of this run removed again (in `r.dropped`) and
/// the last part fails with discmix's `changed_while_cut`.
moveresult makepart(run &r, const std::string &file, int disc, movecontext &mc, bool keep,
                    long count, const linewriter &write);

/// Returns true when the part at the full path `file` (a part of `r.k`),
/// made by an earlier run of a link or copy log, stands on disc `disc` below
/// `base` as it was made: a regular file of its length and of the whole
/// file's time (at the step `timegrain`), the whole file below `root` (held in
/// `rootf`) still of its size and time, and with `r.verify` its bytes those
/// of its range; `hex` is the whole file's digest as that log recorded it.
bool partstands(run &r, const std::string &file, int disc, const platform::folder &base,
                const platform::folder &rootf, const std::string &root, std::int64_t timegrain,
                const std::string &hex);

/// Reads the whole file `original` (below `root`, held in `rootf`; `whole`
/// bytes in the plan) for its digest before a continued run makes more of
/// its parts: empty when it is `hex`, the digest an earlier run of the log
/// cut its parts from (then kept in `r` for the parts to come); discmix's
/// `changed` when the file is another now, otherwise the reason.
std::error_code sameascut(run &r, const std::string &original, std::int64_t whole,
                          const platform::folder &rootf, const std::string &root,
                          const std::string &hex);

/// Compares the regular file `partname` of `partdir` with the `length`
/// bytes at `offset` of the regular file `wholename` of `wholedir`, never
/// through a link: empty when they are equal, discmix's `copy_differs` when
/// they are not, otherwise the reason.
std::error_code samerange(const platform::folder &partdir, const std::string &partname,
                          const platform::folder &wholedir, const std::string &wholename,
                          std::int64_t offset, std::int64_t length);

/// Returns the full path of the whole file that the part at `file`, part
/// `index` of `count`, was cut from; empty when `file` is no such part's.
std::string wholeof(const std::string &file, int index, int count);

/// Returns the description lines (--manifest) of every file with a part on
/// disc `disc` whose parts were made (its digest known), a blank line
/// before them; empty when there is none.
std::string disclines(const run &r, const std::unordered_map<std::string, int> &on, int disc,
                      const std::string &root);

/// Returns true when `file`, the last file line of a move log of `root`
/// (held in `rootf`) for disc `disc`, with no line after it, is a part whose
/// run was killed before its "part:" line: named as a part, standing neither
/// on its disc nor at its own place, its whole file standing at its place.
/// Nothing of it was made, and nothing is to be taken back.
bool unbegun(const platform::folder &rootf, const std::string &root, const std::string &file,
             int disc);

/// What an undo of a move log found of the parts it records.
struct undone {
  int joined = 0;  ///< files joined back from their parts
  int inplace = 0; ///< files found whole at their place (their parts removed)
  int failed = 0;  ///< files that could not be joined (named)
  int bare = 0;    ///< files joined that could not be given all their log's metadata (named)
  int owners = 0;  ///< files joined whose owner could not be given back (said once)
};

/// Takes back the parts `parts` of the move log of `root` (held in `rootf`):
/// a file whose place is empty is joined from its parts into a temporary on
/// the first part's disc, its digest compared with the log's, given what its
/// "metadata" line records (owner, group, mode, times, extended attributes;
/// on Windows attributes and times), moved into its place without
/// replacing, then its parts removed; a file that stands
/// whole has its parts removed. Another file at its place has them removed
/// only where the run never made its last part or the log says the file
/// stayed (`stayed`, its "stayed:" lines); otherwise the parts may be the only
/// copy of what was cut, and they stay, named. The temporaries `temps` a
/// killed run left go first. The folders the parts leave go into `left` by
/// disc; every file named on `out` (with `eachfile`) or `err`.
undone undoparts(const platform::folder &rootf, const std::string &root,
                 const std::vector<movelog::moved> &parts,
                 const std::vector<movelog::temporaryfile> &temps,
                 const std::vector<std::string> &stayed, std::map<int, std::set<std::string>> &left,
                 bool eachfile, std::ostream &out, std::ostream &err);

} // namespace span
