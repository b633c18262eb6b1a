// The names of the disc folders, and where a file goes in one, worked out
// from text alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// Returns the name of disc `num`'s folder: "Disc" and its number.
std::string discname(int num);

/// Returns true when `name` is the name of a disc folder: "Disc" and a number.
bool isdiscname(std::string_view name);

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
placement placefile(const std::string &root, std::string_view file, int num, char sep);
