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
/// under its path, through a temporary name, its digest computed from the
/// bytes as they are written and compared with the manifest's before it is
/// renamed into place; never replaces a file there (one with the manifest's
/// digest counts as restored already). With `rq.from`, reads the disc in
/// that drive, then asks on `out` for the next disc of its set that is not
/// read yet and waits for a line on `in` (a blank line: it is in; "q" or
/// the end of `in`: stop). Ends with the summary on `out`: files restored,
/// there already, failed; with `rq.from`, the discs of the set not read.
/// Returns 0 when no file failed, 2 when one did (each is named on `err`),
/// 1 when DEST cannot be made or a disc cannot be read at all.
int restore(const restorerequest &rq, std::istream &in, std::ostream &out, std::ostream &err);
