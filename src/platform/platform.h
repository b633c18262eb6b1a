// The thin layer over the operating system and its runtime library.
//
// Contract, once for every call below:
// - Paths are narrow byte strings, passed to the system unchanged; relative
//   paths resolve against the process-wide working directory.
// - A call that can fail returns std::error_code: empty on success, otherwise
//   the system's reason (from errno on Linux, from one GetLastError mapping on
//   Windows) or one of discmix's own reasons (common/errors.h). Nothing throws.
// - Exactly one system is built: linux.cpp or windows.cpp, each with the code
//   both share (dirlisting.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace platform {

#ifdef _WIN32
/// The separator between names in a path.
inline constexpr char sep = '\\';
/// Room for one path, terminator included; longer paths are refused, never cut.
inline constexpr std::size_t maxpath = 1024;
#else
inline constexpr char sep = '/';
inline constexpr std::size_t maxpath = 4096;
#endif

/// Makes `path` the working directory (a trailing separator is fine); on
/// failure the working directory is unchanged.
std::error_code changedir(const std::string &path);

/// Stores the working directory's absolute path in `out`, which ends in a
/// separator only at the file system's top folder.
std::error_code currentdir(std::string &out);

/// An open folder listing.
struct listing;

/// Opens a listing of folder `dirname`; returns null (and sets `ec`) when it
/// names no folder that can be listed.
listing *openlisting(const char *dirname, std::error_code &ec);

/// Returns the next entry's name ("." and ".." included), or null at the end.
const char *nextentry(listing *l);

/// Closes and frees a listing; returns the system's reason if closing failed.
std::error_code closelisting(listing *l);

/// Measures the file at `path` without following a link: succeeds only for a
/// regular file that opens for reading, and stores its length in bytes.
/// A folder gives std::errc::is_a_directory; a link, FIFO, socket or device
/// is never opened and gives discmix's own reason.
std::error_code filelength(const char *path, std::int64_t &length);

/// Makes folder `path` the working directory, refusing a symbolic link.
std::error_code enterfolder(const char *path);

/// Creates one folder level (`folder` may end in a separator).
std::error_code makefolder(const std::string &folder);

/// Moves the readable regular file `from` to `to`; never replaces an existing
/// `to` (then it fails with std::errc::file_exists and changes nothing). A
/// folder, link or unreadable file at `from` is refused and stays.
std::error_code movefile(const std::string &from, const std::string &to);

/// Removes the empty folder `folder`; fails (and changes nothing) when it is
/// not empty or not a folder.
std::error_code removefolder(const std::string &folder);

/// Returns true when the program has a console window of its own (Windows,
/// started from its icon), which closes when the program ends.
bool ownsconsole();

/// Returns the decimal digits of `num`.
std::string itoa10(int num);

/// Clears the console when standard output is one; otherwise writes nothing.
/// Pending standard output is flushed first so that texts keep their order.
void clearconsole();

/// Waits for a key when standard input is an interactive console; returns at
/// once otherwise, so that scripts and CI never hang.
void pausekey();

} // namespace platform
