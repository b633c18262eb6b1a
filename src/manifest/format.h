// The text of a disc's manifest files, owned here alone:
// discmix-DiscN.sha256, in the form `sha256sum -c` reads, and
// discmix-DiscN.txt, what the disc is and every file's size. The planner
// counts their room from these same texts.
#pragma once

#include "platform/hash.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace manifest {

/// Returns the name of disc `disc`'s digest list: "discmix-DiscN.sha256".
std::string sumsname(int disc);

/// Returns the name of disc `disc`'s description: "discmix-DiscN.txt".
std::string infoname(int disc);

/// Returns true when `name` is sumsname(N) of some disc N, stored in `disc`.
bool issumsname(std::string_view name, int &disc);

/// Returns true when `name` is infoname(N) of some disc N, stored in `disc`.
bool isinfoname(std::string_view name, int &disc);

/// Returns the 64 lower-case hex digits of `d`.
std::string hex(const platform::digest &d);

/// Reads 64 hex digits (either case) into `out`; false for anything else.
bool parsehex(std::string_view text, platform::digest &out);

/// Returns the digest list's line (its line end included) of the file at
/// `rel` below the disc folder, names joined by '/': "HEX  PATH". A path
/// holding a backslash, line feed or carriage return is written as
/// sha256sum writes it: the line starts with a backslash and those three
/// become \\, \n and \r.
std::string sumline(const std::string &hexdigest, std::string_view rel);

/// Returns the description's line (its line end included) of a file of
/// `bytes` bytes at `rel`: "BYTES  PATH", the path escaped as in sumline.
std::string sizeline(std::int64_t bytes, std::string_view rel);

/// Takes a line of the digest list apart (without its line end; a carriage
/// return before it is ignored): false for any other line.
bool parsesumline(std::string_view line, platform::digest &d, std::string &rel);

/// Takes a file line of the description apart, as parsesumline does.
bool parsesizeline(std::string_view line, std::int64_t &bytes, std::string &rel);

/// Returns how many bytes the lines of one file of `bytes` bytes take in
/// both manifest files; `rel` is its path below the disc folder with the
/// names joined by `sep`, which counts as '/'.
double lineroom(std::string_view rel, char sep, double bytes);

/// Room every disc keeps for the description's own text (the lines before
/// its file lines): its header is written to fit it.
inline constexpr double headroom = 4096.0;

/// What the description says of its disc.
struct discinfo {
  int disc = 0;     ///< its number
  int discs = 0;    ///< of how many
  std::string plan; ///< the plan's options
  std::string made; ///< when it was made (UTC, ISO 8601)
};

/// Returns the description's header (the lines before its file lines, and
/// the blank line after them).
std::string infohead(const discinfo &info, int files, double bytes);

/// Reads the header of a description `text`; false when it is none.
bool parseinfo(std::string_view text, discinfo &out);

} // namespace manifest
