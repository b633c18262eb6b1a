// The command line beyond one folder: options, their values, help and version.
#pragma once

#include "plan/media.h"
#include "plan/packer.h"
#include "plan/plan.h"

#include <ostream>
#include <string>
#include <vector>

/// What the command line asks for.
struct options {
  bool help = false;                    ///< --help
  bool version = false;                 ///< --version
  bool dryrun = false;                  ///< --dry-run / -n: plan and show, touch nothing
  bool list = false;                    ///< --list: the dry run also lists every file per disc
  double size = defaultdvd;             ///< capacity of one disc in bytes
  const medium *media = nullptr;        ///< --media NAME, null for raw sizes
  bool undo = false;                    ///< --undo FOLDER: take the run in `undofolder` back
  std::string undofolder;               ///< the FOLDER of --undo
  packer pack = packer::largestfirst;   ///< --pack NAME
  int packeffort = packeffortdefault;   ///< --pack-effort N: the fewest packer's search, in units
  int wholefolders = 0;                 ///< --whole-folders DEPTH, 0 when files are planned alone
  std::string liststo;                  ///< --lists-to DIR (with --dry-run), empty for none
  bool link = false;                    ///< --link: hard links into the disc folders, files stay
  bool copy = false;                    ///< --copy-to DIR: copies into DIR's disc folders
  std::string copyto;                   ///< the DIR of --copy-to, as given
  bool verify = false;                  ///< --verify: read every copy back and compare
  int firstdisc = 0;                    ///< --discs K-M: first disc to make; 0 for all
  int lastdisc = 0;                     ///< --discs K-M: last disc to make
  bool medialist = false;               ///< --media list: show the media and exit
  double reserve = 0.0;                 ///< --reserve BYTES: room kept free on every disc
  std::vector<std::string> excludes;    ///< --exclude PATTERN, in the order given
  std::vector<std::string> excludefrom; ///< --exclude-from FILE, in the order given
  bool excludejunk = false;             ///< --exclude-junk: leave out Thumbs.db and the like
  bool pathorder = false;               ///< --order path: discs follow the tree's path order
  std::string planformat;               ///< --plan-format json|csv, empty for none
  std::string afterdisc;                ///< --after-disc CMD, empty for none
  bool sizegiven = false;               ///< --size was given
  int verbosity = 0;                    ///< -q/--quiet -1, -v/--verbose 1, else 0
  bool jokes = false;                   ///< --jokes: the heckles and jokes in runs with options
  bool emptyfolders = false;            ///< --empty-folders: empty folders taken along
  bool manifest = false;                ///< --manifest: every disc gets its digests and description
  bool span = false;                    ///< --span: a file larger than a disc is cut into parts
  bool check = false;                   ///< --check DISC...: compare discs with their manifests
  bool restore = false;                 ///< --restore-to DEST DISC...: the tree back from its discs
  std::string restoreto;                ///< the DEST of --restore-to, as given
  std::string from;                     ///< --from MOUNTPOINT: one drive, its discs asked for
  std::vector<std::string> discs;       ///< the DISCs of --check and --restore-to
  std::string folder;                   ///< the folder to split
  std::string error;                    ///< why the command line is refused, empty when it is fine
};

/// Returns true when the command line holds an option, that is a word that
/// starts with '-' (a lone "-" is a folder name).
bool hasoptions(int argc, char **argv);

/// Parses the command line (options first, "--" ends them) into options;
/// sets `error` for an unknown option, a missing or bad value, or a wrong
/// number of folders.
options parseoptions(int argc, char **argv);

/// Parses a capacity such as "4693641820", "700M" or "25GiB" (powers of
/// 1024), "700MB" or "4.7GB" (powers of 1000; a fraction rounded down to a
/// whole byte); returns false for zero, negative, non-numeric or
/// out-of-range values.
bool parsesize(const std::string &text, double &bytes);

/// Parses the value of --discs: "K-M" or a single "K", discs counted from 1,
/// K not above M. Returns false for anything else.
bool parsediscs(const std::string &text, int &first, int &last);

/// Parses the DEPTH of --whole-folders: a whole number from 1 to `maxdepth`.
bool parsedepth(const std::string &text, int &depth);

/// Parses the N of --pack-effort: a whole number from 1 to `packeffortmax`.
bool parseeffort(const std::string &text, int &effort);

/// The deepest --whole-folders DEPTH taken: deeper than any path can go.
inline constexpr int maxdepth = 4096;

/// Writes the help text.
void writehelp(std::ostream &out);

/// Returns the program's name and version ("discmix 0.1.0"), the version
/// being the build's project version.
const char *versiontext();
