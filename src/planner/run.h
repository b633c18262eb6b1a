// The run sequence, once for every mode: argument, the earlier run, walk,
// sort, plan, move log, discs, summary.
#pragma once

#include "common/common.h"
#include "exclude/exclude.h"
#include "plan/media.h"
#include "plan/packer.h"
#include "plan/plan.h"

#include <string>
#include <system_error>

/// Sorts the catalogue `v` with `cmp`, largest first.
void sortcatalogue();

/// The usage text of the run with one folder.
inline constexpr const char *usagetext =
    "usage: program <PATH> \n(or drag and drop the folder u want onto me)\n";

/// What a run does with each file it takes.
enum class runmode {
  move, ///< moves it into its disc folder (the classic run)
  link, ///< --link: a hard link in its disc folder, the file stays
  copy, ///< --copy-to DIR: a copy in DIR's disc folder, the file stays
};

/// What a run is asked for besides its root.
struct runrequest {
  double dvd = defaultdvd;            ///< capacity of one disc in bytes (raw sizes)
  const medium *media = nullptr;      ///< plan for this medium instead, null for raw sizes
  packer pack = packer::largestfirst; ///< how the discs are filled
  int packeffort = packeffortdefault; ///< --pack-effort: the fewest packer's search
  bool options = false;               ///< a run with options (not the classic run)
  bool dryrun = false;                ///< plan and show the plan, touch nothing
  bool list = false;                  ///< with dryrun: list every file as the move log would
  int wholefolders = 0; ///< keep folders this deep below the root whole; 0: files alone
  std::string liststo;  ///< with dryrun: the absolute folder for the disc lists, empty for none
  runmode mode = runmode::move; ///< move, link or copy the taken files
  std::string copyto;           ///< --copy-to: DIR's full path, where the disc folders go
  bool verify = false;          ///< --verify: read every copy back and compare
  int firstdisc = 0;            ///< --discs K-M: the first disc to make; 0 for all
  int lastdisc = 0;             ///< --discs K-M: the last disc to make
  bool sizegiven = false;       ///< --size was given (no note of the default capacity)
  double reserve = 0.0;         ///< --reserve: bytes kept free on every disc
  exclusions exclude;           ///< --exclude and its kin: entries left where they are
  bool pathorder = false;       ///< --order path: discs follow the tree's path order
  std::string planformat;       ///< with dryrun: "json" or "csv", the plan as data
  std::string afterdisc;        ///< --after-disc: a command run after each finished disc
  std::string startdir;         ///< where the program was started: --after-disc runs there
  int verbosity = 0;            ///< -q -1: errors and the summary alone; -v 1: every name
  bool jokes = true;            ///< the heckles and jokes (runs with options: --jokes)
  bool emptyfolders = false;    ///< --empty-folders: every empty folder taken along
  bool manifest = false;        ///< --manifest: each disc gets its digests and description
  bool span = false;            ///< --span: a file larger than a disc is cut into parts
};

/// Returns the options that shape the plan, as a link or copy log's header
/// records them ("size 4693641820 pack largest-first", "media dvd+r pack
/// fewest"): a later run continues a log only with the same.
std::string plantext(const runrequest &req);

/// Splits the root `given`, into which the process has just tried to change
/// (`rootec` is that change's outcome), as `req` asks: moves, links or
/// copies the files of its plan, or with a dry run shows the plan. Opens and
/// locks the log (the root's; DIR's for copies), continues a link or copy
/// log that is this run's own (same mode, root and plan) and refuses one of
/// an earlier run whose files still stand, walks, sorts and plans, then
/// carries out the plan. Returns the exit status: 0 when every taken file
/// was made, 1 for a root that cannot be entered, a log that cannot be made
/// or an earlier run in the way (nothing touched), 2 when a file could not
/// be made or the log could not be written.
int split(const char *given, const std::error_code &rootec, const runrequest &req);

/// The run with one folder and no option: changes into `argv[1]`, and with
/// any other argument count shows the usage text, waits for a key (`paused`
/// is then true) and returns 1; otherwise returns what `split` returns.
int classic(int argc, char **argv, bool &paused);
