// A folder that --whole-folders could not keep whole: the plan finds it, the
// log and the console name it.
#pragma once

#include <string>

/// A folder that --whole-folders could not keep on one disc: its files were
/// placed one by one.
struct splitfolder {
  std::string folder; ///< its full path, as catalogued paths begin
  double bytes = 0.0; ///< the bytes of all its files
};
