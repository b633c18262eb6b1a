// The text of a disc's manifest files, owned here alone:
// discmix-DiscN.sha256, in the form `sha256sum -c` reads, and
// discmix-DiscN.txt, what the disc is and every file's size. The planner
// counts their room from these same texts.
#pragma once

#include "platform/hash.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct roompolicy; // plan/plan.h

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

/// Returns the room policy by which a plan counts each file's lines in both
/// manifest files (lineroom), for `capacity::manifest`.
const roompolicy *planroom();

/// What the description says of its disc.
struct discinfo {
  int disc = 0;            ///< its number
  int discs = 0;           ///< of how many
  std::string plan;        ///< the plan's options
  std::string made;        ///< when it was made (UTC, ISO 8601)
  std::string set;         ///< the set's identity, the same on each of its discs (empty: not told)
  std::int64_t files = -1; ///< files described on the disc (read back; -1: not told)
  std::int64_t bytes = -1; ///< their bytes (read back; -1: not told)
  std::int64_t setfiles = -1; ///< files the plan puts on all discs of the set (-1: not told)
  std::int64_t setbytes = -1; ///< their bytes (-1: not told)
};

/// Returns the description's header (the lines before its file lines, and
/// the blank line after them): "discmix disc N of M", "set: ID" when the set
/// is told, "plan: ", "made: ", "files: ", and "set files: " when the set's
/// totals are told (`setfiles` and `setbytes` not negative).
std::string infohead(const discinfo &info, int files, double bytes);

/// Reads the header of a description `text` (its first line, and the plan,
/// the time it was made, the set, the disc's files and bytes and the set's
/// from the lines up to the blank line; lines of other kinds are passed
/// over); false when it is none.
bool parseinfo(std::string_view text, discinfo &out);

/// One part of a file cut into parts (--span), as a description names it.
struct partref {
  int disc = 0;            ///< the disc it stands on
  std::int64_t offset = 0; ///< where it starts in the whole file
  std::int64_t length = 0; ///< how many bytes it holds
  std::string rel;         ///< its path below its disc folder, names joined by '/'
};

/// A file cut into parts (--span), as a description names it: every disc
/// that holds one of its parts describes all of them, so that any one disc
/// tells which discs a restore still needs.
struct spanned {
  std::string rel;            ///< the whole file's path below the root, names joined by '/'
  std::int64_t bytes = 0;     ///< the whole file's size
  std::string hex;            ///< the whole file's digest, 64 hex digits
  std::vector<partref> parts; ///< every part, in the order they join
};

/// Returns the description's lines (their line ends included) of the file
/// cut into parts `s`, written after the file lines and a blank line:
/// "spanned HEX BYTES PARTS  PATH", then "part K DISC OFFSET LENGTH  PATH"
/// for its parts K = 1..PARTS; paths escaped as in sumline.
std::string spanlines(const spanned &s);

/// Returns how many bytes spanlines(s) takes once its digest is known, for
/// a plan that knows the rest: the paths in `s` have their names joined by
/// `sep`, which counts as '/', and `s.hex` may be empty.
double spanroom(const spanned &s, char sep);

/// Reads every file cut into parts from the lines of a description `text`
/// (the whole text; lines of other kinds are passed over). A "spanned" line
/// whose parts do not follow it whole, in order, joining to its size without
/// a gap, is left out and counted in `bad`.
std::vector<spanned> parsespans(std::string_view text, int &bad);

} // namespace manifest

/// Returns the room a disc keeps for its manifest files besides their file
/// lines (the description's header; on a medium both files' last sectors
/// begun and their directory records).
double manifestfixed(bool media);
