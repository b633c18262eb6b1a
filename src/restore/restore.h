// --restore-to DEST DISC...: the tree back from its discs, every file
// checked against its digest on the way.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

/// What a restore is asked for.
struct restorerequest {
  std::string dest;               ///< where the tree goes (made when missing)
  std::vector<std::string> discs; ///< the discs to read (mounted discs or disc folders)
  std::string from;               ///< --from: one drive whose discs are asked for, one by one
};

/// Copies every file that the manifest of each disc names into `rq.dest`
/// under its path, through a temporary name (".NAME.discmix-restore", never
/// a name a disc names; one that a stopped restore left is removed when it
/// holds nothing but the first bytes of that file, and named otherwise),
/// its digest computed from the bytes as they are written and compared with
/// the manifest's before it is renamed into place; never replaces a file
/// there (one with the manifest's digest counts as restored already). The
/// discs are read first, and only discs of one set (by the set's identity,
/// or without it by their count and plan); DEST is made once one could be
/// read (never inside a disc read), and locked for the run. A file cut into
/// parts is joined in order through a temporary once every part is to hand
/// and checked against the whole file's digest; a run that lacks a part
/// keeps the parts it read in the restore's own waiting folder at DEST's
/// top (".discmix-waiting", made whole under a temporary name first), which
/// also records the discs of the set restored so far, and where a later run
/// finds them and finishes what a stopped one left. With `rq.from`, reads
/// the disc in that drive, then asks on `out` for a disc that a waiting part
/// needs, or the next disc of its set that is not read yet, and waits for a
/// line on `in` (a blank line: it is in; "q" or the end of `in`: stop). Ends
/// with the summary on `out`: files restored, there already, waiting for a
/// disc (each named with its discs), failed; the discs of the set still to
/// come. Returns 0 when the set is restored whole, 2 when a file failed or a
/// disc was refused (each is named on `err`), 1 when DEST cannot be made or
/// locked, a disc or the drive cannot be read at all, 3 when every file
/// given was restored but files of the set wait for discs not given yet.
int restore(const restorerequest &rq, std::istream &in, std::ostream &out, std::ostream &err);
