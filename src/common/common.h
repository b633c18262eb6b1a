// The catalogue record and the few globals that the subsystems share.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// The bytes of a path kept elsewhere (in the catalogue's arena `paths`, or a
/// literal). Made from a literal or a view, never from a std::string: a
/// string's bytes go with it, so they are kept in `paths` first.
struct pathview : std::string_view {
  using std::string_view::string_view;
  /// Views bytes that outlive the record (kept in `paths`, or static).
  pathview(std::string_view s) : std::string_view(s) {}
  /// Returns a copy of the bytes as a string.
  std::string str() const { return std::string(*this); }
  /// Returns the bytes as they are, for the move log and the lists.
  std::string_view raw() const { return *this; }
};

/// Writes a catalogued path as a message shows it (`escaped`): a path is
/// never written to the console raw by mistake; the log writes `raw()`.
std::ostream &operator<<(std::ostream &out, const pathview &p);

/// One catalogued file: its full path and its length in bytes.
struct files {
  pathview file;     ///< full path: the working directory as reported, a separator, the name
  double size = 0.0; ///< length in bytes (exact below 2^53)
};

/// Returns true when `a` comes before `b` in the catalogue's order: larger
/// first, and of equal sizes the one whose path below the root comes first
/// in byte order (the separator counted as '/').
bool cmp(const files &a, const files &b);

/// Returns true when path `a` comes before path `b` in byte order, the
/// separator counted as '/' (the same order on every platform).
bool pathless(std::string_view a, std::string_view b);

/// Returns the size of a buffer through which a file of `size` bytes is read
/// in pieces of at most `most`: a small file's whole length and the read that
/// finds its end, so that a tree of small files is not read through large
/// buffers made (and cleared) anew for each.
std::size_t piecesize(std::int64_t size, std::size_t most);

/// The catalogue's path bytes, back to back in large blocks that never move,
/// so that a million paths are a few allocations, not a million.
struct patharena {
  std::vector<std::unique_ptr<char[]>> blocks; ///< the blocks, the last one being filled
  std::size_t used = 0;                        ///< bytes used of the last block
  std::size_t room = 0;                        ///< bytes the last block holds
  /// Copies `s` into the arena and returns a view of the copy, valid until `clear`.
  pathview keep(std::string_view s);
  /// Keeps `dir`, then `sep`, then `name`, as one path.
  pathview keep(std::string_view dir, char sep, std::string_view name);
  /// Frees every block.
  void clear();
};

/// The root's text as the operating system reports it once the run stands in it.
extern std::string curdir;
/// The catalogue: filled by the walk, sorted by the planner, then emptied disc by disc.
extern std::vector<files> v;
/// The bytes of the catalogue's paths, which its records view.
extern patharena paths;
/// Scratch record that the walk fills for every file before appending a copy to `v`.
extern files temp;
/// Heckle pacing of the walk: files since the last heckle.
extern int stuff;
/// Heckle pacing of the walk: heckles left before a new draw.
extern int stuffcount;

/// Name of the move log, which lies directly in the root.
inline constexpr const char *logname = "discmix_log.txt";

/// Returns `s` with its control bytes escaped (a line break as \n, others as
/// \xNN, the C1 controls as \u0080 to \u009f or, as bare bytes that are no
/// part of UTF-8, \x80 to \x9f; where the backslash is no separator, it is
/// doubled), for naming a file in a message: a name cannot then hide or
/// forge a line of its own. Anything else is kept as it is.
std::string escaped(std::string_view s);

/// A name or path as a message shows it: written to a stream escaped.
struct shown {
  std::string_view text; ///< the bytes as they are
  /// Shows `s`.
  explicit shown(std::string_view s) : text(s) {}
};

/// Writes `s.text` escaped.
std::ostream &operator<<(std::ostream &out, const shown &s);

/// Puts every shared global back to its start-of-run value (used between runs in one process).
void resetglobals();
