// Real media: their capacities and the room a file takes once mastered.
#pragma once

#include "common/common.h"
#include "platform/platform.h"

#include <ostream>
#include <string>
#include <unordered_set>

/// One recordable medium.
struct medium {
  const char *name;      ///< as given to --media
  long sectors;          ///< 2048-byte sectors it holds; 0: its capacity comes from --size
  double maxfile = 0.0;  ///< the largest file it can hold, in bytes; 0 for no limit
  const char *what = ""; ///< what it is, for --media list
};

/// Returns the medium called `name`, or null when there is none.
const medium *findmedium(const std::string &name);

/// Returns the medium whose data capacity `bytes` exceeds by at most 10%
/// (someone who meant that medium and counted in the wrong unit), or null;
/// null too when another medium holds `bytes` with at most 10% to spare.
const medium *justabove(double bytes);

/// Returns the list of media names, comma-separated, for messages.
std::string medianames();

/// Writes the table of media (name, capacity, what it is) for --media list.
void writemedia(std::ostream &out);

/// Bytes of one sector.
inline constexpr double sectorbytes = 2048.0;
/// Room every disc gives to its file system: system area, volume descriptors,
/// root folders of both name trees, path tables and the image's padding.
inline constexpr double mediafixed = 256 * sectorbytes;
/// Room of one file's directory records (ISO 9660 with Rock Ridge, and Joliet).
inline constexpr double mediarecord = 1024.0;
/// Room of one folder: its record in its parent, one sector of records in
/// each name tree and its path-table entries.
inline constexpr double mediafolder = 6144.0;

/// Returns the room a file of `size` bytes takes: whole sectors and its records.
double mediafilecost(double size);

/// Returns where the path below `root` begins in the catalogued path `file`.
std::size_t belowroot(const std::string &root, std::string_view file);

/// Calls `each` with every folder of `file` below `root`, top down, as its
/// path below the root (no separator at either end).
template <class Each> void eachfolder(const std::string &root, std::string_view file, Each each) {
  const std::size_t start = belowroot(root, file);
  for (std::size_t at = file.find(platform::sep, start); at != std::string::npos;
       at = file.find(platform::sep, at + 1))
    each(std::string(file.substr(start, at - start)));
}

/// Returns the room record `r` takes on a disc that already holds the folders
/// `onfolders` (paths below `root`): its sectors, its records and those of
/// its folders not on the disc yet.
double mediacost(const std::string &root, const std::unordered_set<std::string> &onfolders,
                 const files &r);

/// Returns the room record `r` takes on a disc of a medium on which none of
/// its folders is yet. (Used also to drop, on the first disc, files too big
/// for any disc.)
double mediaalone(const std::string &root, const files &r);
