// Text files that people may have opened and saved again (logs, manifests,
// descriptions, pattern files): one reader for all of them, which takes the
// forms an editor saves (a UTF-8 byte order mark, UTF-16 with its mark, CR LF
// line ends) and hands every reader the one form it parses, UTF-8 with LF.
// The decoding is plain code, built and tested on every system.
#pragma once

#include "platform/files.h"
#include "platform/log.h"

#include <cstddef>
#include <string>
#include <system_error>

namespace platform {

/// How the bytes of a text file were written.
enum class textform {
  utf8,    ///< UTF-8 (or ASCII) without a byte order mark, as discmix writes
  utf8bom, ///< UTF-8 after the byte order mark EF BB BF
  utf16le, ///< UTF-16, little-endian, after its mark FF FE (Notepad's "Unicode")
  utf16be, ///< UTF-16, big-endian, after its mark FE FF
};

/// What a text file was, besides its text.
struct textinfo {
  textform form = textform::utf8; ///< how it was written
  /// Of a UTF-8 file: its bytes up to and with its last line end (its mark
  /// alone when it has none), where a line appended to it goes once a line
  /// cut short is gone. 0 for UTF-16.
  std::size_t whole = 0;
  /// Returns true for a form in which discmix can append lines as it writes them.
  bool appendable() const { return form == textform::utf8 || form == textform::utf8bom; }
};

/// Turns the bytes of a text file, as read, into its text in place: UTF-8
/// without a byte order mark, every CR LF a LF (a CR alone stays). UTF-16
/// becomes UTF-8 (a surrogate without its partner as wintext.h's toutf8
/// writes it; an odd last byte is dropped). Returns what the file was.
textinfo decodetext(std::string &bytes);

/// Reads the regular file `name` of `dir` whole (never through a link) and
/// decodes it as decodetext does; `info` (when given) gets what it was.
std::error_code readtextat(const folder &dir, const std::string &name, std::string &out,
                           textinfo *info = nullptr);

/// Reads the whole log from its start (as readlog does) and decodes it as
/// decodetext does into `info`.
std::error_code readlogtext(const logfile &log, std::string &out, textinfo &info);

} // namespace platform
