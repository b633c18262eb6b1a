// The catalogue walk: every file below the working directory into `v`.
#pragma once

#include "exclude/exclude.h"
#include "platform/platform.h"

#include <map>
#include <set>
#include <string>
#include <vector>

/// What the walk is asked to do besides cataloguing, and what it found.
struct walkstate {
  bool heckles = true;            ///< print the heckles (a dry run keeps its output for the plan)
  int errors = 0;                 ///< entries left out because of an error (not by design)
  std::set<std::string> leaveout; ///< names in the root not catalogued (disc folders of links)
  platform::measurer *measure = nullptr; ///< the walk's measurer, while it runs
  exclusions *exclude = nullptr;         ///< entries left where they are, counted; null for none
  /// Entries left out by design (links, devices, names the log cannot hold)
  /// named on standard error per reason as they are found; -1 for every one.
  int asidenames = -1;
  std::map<std::string, int> asides; ///< entries left out by design, per reason
  int emptyfolders = 0;              ///< folders below the root that hold nothing
  /// Where the full path of every folder that holds nothing goes, in the
  /// order of the walk; null for none.
  std::vector<std::string> *emptylist = nullptr;
};

/// Walks the folder `dirname` (which must name the working directory; the run
/// passes ".") depth first, appending a `files` record to `v` for every regular
/// file, printing a heckle at every 101st file, and naming every skipped entry
/// on standard error. Returns with the working directory where it was.
void doit(const char *dirname, walkstate &w);

/// Walks `dirname` as above, with the heckles.
void doit(const char *dirname);
