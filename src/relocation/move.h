// Moving one catalogued file into its disc folder below the root.
#pragma once

#include <string>
#include <system_error>
#include <vector>

/// Where a file of the root goes on disc `num`, worked out from text alone.
struct placement {
  bool ok = false;                  ///< false when `file` does not lie below `root`
  std::string newdir;               ///< the disc folder, without a trailing separator
  std::vector<std::string> folders; ///< folders to test (each ending in `sep`), parents first
  std::string destination;          ///< the file's path inside the disc folder
};

/// Returns where `file` goes on disc `num` for root `root`, paths joined with
/// `sep`: the disc folder "Disc<num>" directly in the root (also when the root
/// is a top folder such as "/" or "C:\"), then the file's folders below it.
/// A path that is not below the root, or that climbs out of it through "." or
/// "..", has no place (`ok` is false).
placement placefile(const std::string &root, const std::string &file, int num, char sep);

/// What became of one move.
struct moveresult {
  std::string destination;  ///< where the file was to go (empty when it has no place)
  std::error_code ec;       ///< empty when the file now lies at `destination`
  std::string badfolder;    ///< the first folder of the chain that could not be created
  std::error_code folderec; ///< why `badfolder` could not be created
  /// Returns the reason in words, the folder creation included when it failed.
  std::string reason() const;
};

/// Returns true when `pathtocheck` could be made the working directory (which it then is).
bool PathExits(const char *pathtocheck);

/// Moves `file` into the disc folder of disc `num` below `curdir`, creating
/// the missing folders of the chain one level at a time; never replaces a
/// file. Returns the outcome; a file that did not move stays where it was.
moveresult movefilezomg(std::string file, int num);
