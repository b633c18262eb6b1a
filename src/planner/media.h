// Real media: their capacities and the room a file takes once mastered.
#pragma once

#include <string>

/// One recordable medium.
struct medium {
  const char *name; ///< as given to --media
  long sectors;     ///< 2048-byte sectors it holds
};

/// Returns the medium called `name`, or null when there is none.
const medium *findmedium(const std::string &name);

/// Returns the list of media names, comma-separated, for messages.
std::string medianames();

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
