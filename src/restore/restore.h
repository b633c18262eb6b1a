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
/// a name a disc names; one that a stopped restore left is removed), its
/// digest computed from the bytes as they are written and compared with the
/// manifest's before it is renamed into place; never replaces a file there
/// (one with the manifest's digest counts as restored already). The discs
/// are read first, and only discs of one set (by the set's identity, or
/// without it by their count and plan); DEST is made once one could be read,
/// and locked for the run. A file cut into parts is joined in order through
/// a temporary once every part is to hand and checked against the whole
/// file's digest; a run that lacks a part keeps the parts it read beside the
/// file's place ("NAME.discmix-waiting"), where a later run finds them. With
/// `rq.from`, reads the disc in that drive, then asks on `out` for a disc
/// that a waiting part needs, or the next disc of its set that is not read
/// yet, and waits for a line on `in` (a blank line: it is in; "q" or the end
/// of `in`: stop). Ends with the summary on `out`: files restored, there
/// already, waiting for a disc (each named with its discs), failed; the
/// discs of the set not read. Returns 0 when no file failed, 2 when one did
/// (each is named on `err`), 1 when DEST cannot be made or locked, a disc or
/// the drive cannot be read at all.
int restore(const restorerequest &rq, std::istream &in, std::ostream &out, std::ostream &err);
