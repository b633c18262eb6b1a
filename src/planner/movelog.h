// The move log's format, owned here alone: every text that the run writes
// into discmix_log.txt, and the reader that tells its lines apart again.
#pragma once

#include "platform/platform.h"

#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace movelog {

/// "Disc N:" starts a disc; "Disc N Bytes= X" is its first total line.
inline constexpr const char *discword = "Disc ";
/// Ends a disc header.
inline constexpr const char *discend = ":";
/// Between the fields of a file line: "PATH : SIZE : COUNT".
inline constexpr const char *fieldsep = " : ";
/// The disc total's line: "Disc N Bytes= X".
inline constexpr const char *bytes = " Bytes= ";
/// The disc total in units of 1024, 1024^2, 1024^3 bytes.
inline constexpr const char *kbytes = "Kbytes= ";
inline constexpr const char *mbytes = "Mbytes= ";
inline constexpr const char *gbytes = "Gbytes= ";
/// The final summary.
inline constexpr const char *discsused = "Discs used :";
inline constexpr const char *leftover = "left over (this is a problem if there is something...): ";
/// Follows the file line of a file that stayed where it was.
inline constexpr const char *notmoved = "not moved: ";
/// The summary's count of files that stayed in place.
inline constexpr const char *notmovedcount = "not moved (still in place): ";
/// The summary's count of entries the walk left out because of an error.
inline constexpr const char *skippedcount = "skipped because of an error: ";
/// The summary's line for a folder too big to stay whole: "split: FOLDER (N bytes)".
inline constexpr const char *split = "split: ";
/// Ends a "split:" line after its byte count.
inline constexpr const char *splitend = " bytes)";

/// Returns the summary's line (no line end) for the folder `folder` of
/// `bytes` bytes that could not stay whole on one disc.
std::string splitline(const std::string &folder, double bytes);

/// What kind of line of a move log a line is.
enum class kind {
  blank,      ///< an empty line
  discheader, ///< "Disc N:"
  file,       ///< "PATH : SIZE : COUNT": a taken file
  notmoved,   ///< "not moved: REASON": the file of the line before stayed
  total,      ///< "Disc N Bytes= X", "Kbytes= N", "Mbytes= N", "Gbytes= N"
  summary,    ///< "Discs used :N", "left over (...): N", "not moved (still in place): N",
              ///< "skipped because of an error: N",
              ///< "split: FOLDER (N bytes)" (then `path` and `size` are set)
  unknown,    ///< anything else
};

/// One line of a move log, taken apart.
struct entry {
  movelog::kind kind = kind::unknown;
  int disc = 0;       ///< the disc number of a disc header
  std::string path;   ///< the full path of a file line, the folder of a "split:" line
  double size = 0.0;  ///< the size field of a file line, the bytes of a "split:" line
  long count = 0;     ///< the count field of a file line
  std::string reason; ///< the reason of a "not moved" line
};

/// Takes one line of a move log apart (its line end already removed; a
/// carriage return left by a Windows line end is ignored). A file line is
/// split from the right, because a path may hold " : " itself; numbers are
/// range-checked, so a disc number that does not fit an int is unknown.
entry parselogline(std::string_view line);

/// A file the log shows as moved.
struct moved {
  std::string file; ///< where it was before the run (full path)
  int disc = 0;     ///< the disc it went to
  int line = 0;     ///< its line number in the log
};

/// What a whole move log says.
struct logread {
  std::vector<moved> moves; ///< every file the log shows as moved, in the order of the log
  std::string problem;      ///< why it is not a move log, empty when it is one
};

/// Reads a whole move log: every file line that no "not moved" line follows
/// is a move. A last line cut short by a killed run counts as no move, and an
/// empty log records no move. Sets `problem` for a log that does not start
/// with a disc header or holds a line that is not one of a move log.
logread readmoves(const std::string &text);

/// The stream buffer of the move log: what the streams write goes into the
/// open log at every flush (every line end), so the log is complete up to its
/// last finished line at any moment. A failed write fails the stream.
class logbuf : public std::streambuf {
public:
  /// Writes into `log`, which must stay open while the buffer is used.
  explicit logbuf(platform::logfile &log) : log_(log) {}

protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char *s, std::streamsize n) override;
  int sync() override;

private:
  platform::logfile &log_;
  std::string pending_;
};

} // namespace movelog
