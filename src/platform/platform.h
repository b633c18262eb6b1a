// The thin layer over the operating system and its runtime library.
//
// Contract, once for every call below:
// - Paths are narrow byte strings: on Linux the names' bytes, passed to the
//   system unchanged; on Windows UTF-8, converted to UTF-16 at this seam and
//   handed to the wide calls as extended-length paths (\\?\, \\?\UNC\).
//   Relative paths resolve against the working directory: the process's own
//   on Linux; on Windows one this layer keeps (the process's own is limited
//   to 260 characters and is only kept in step where it can be).
// - A call that can fail returns std::error_code: empty on success, otherwise
//   the system's reason (from errno on Linux, from one GetLastError mapping on
//   Windows) or one of discmix's own reasons (common/errors.h). Nothing throws.
// - Exactly one system is built: linux.cpp (with dirlisting.cpp, the
//   runtime's folder listing) or windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

#ifdef _WIN32
/// The separator between names in a path.
inline constexpr char sep = '\\';
/// Room for one path, terminator included; longer paths are refused, never cut.
/// An extended-length path holds 32767 UTF-16 units and its prefix; every
/// unit takes at least one byte of UTF-8, so a shorter path always fits.
inline constexpr std::size_t maxpath = 32760;
/// The longest name of one entry in bytes: 255 UTF-16 units, 3 bytes each in UTF-8.
inline constexpr std::size_t longestname = 765;
#else
inline constexpr char sep = '/';
inline constexpr std::size_t maxpath = 4096;
inline constexpr std::size_t longestname = 255;
#endif

/// Makes `path` the working directory (a trailing separator is fine); on
/// failure the working directory is unchanged.
std::error_code changedir(const std::string &path);

/// Stores the working directory's absolute path in `out`, which ends in a
/// separator only at the file system's top folder.
std::error_code currentdir(std::string &out);

/// Stores in `out` the system's own spelling of the existing file or folder
/// `path`, made absolute: on Windows every name as the file system holds it
/// (its case, short 8.3 names expanded) with `\` between names and the drive
/// letter in capitals, links left as they are; on Linux the path with every
/// link resolved.
std::error_code canonicalpath(const std::string &path, std::string &out);

/// Returns true when the texts `a` and `b` name the same path as the system
/// compares names: on Windows without regard to case, `/` taken as `\`, runs
/// of separators and a trailing one ignored; on Linux byte for byte.
bool samepath(const std::string &a, const std::string &b);

/// Returns true when the system can name a file with the bytes of `path`:
/// on Windows only UTF-8 text can be; on Linux any bytes can.
bool encodable(const std::string &path);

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

/// What `measurenames` found for one name: `filelength`'s reason and length.
struct namemeasure {
  std::error_code ec;      ///< as filelength returns it
  std::int64_t length = 0; ///< bytes, when `ec` is clear
};

/// Measures names of the working directory for a walk; where the system gains
/// from it, a second thread measures part of each folder while the first
/// waits (the working directory does not change meanwhile). Null where none.
struct measurer;

/// Starts what `measurenames` uses for one walk (null: one thread alone).
measurer *startmeasurer();

/// Stops and frees what `startmeasurer` gave (null is fine).
void stopmeasurer(measurer *m);

/// Measures every name of `names` in the working directory as `filelength`
/// does, into `out` (same order, resized to match).
void measurenames(measurer *m, const std::vector<const char *> &names,
                  std::vector<namemeasure> &out);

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

/// A folder held open: a descriptor on Linux, a handle on Windows. Names
/// given with it are resolved from it, never by a path from the top again,
/// so a folder renamed or swapped for a link meanwhile is never followed.
/// Move-only; closes itself.
struct folder {
  std::intptr_t handle = -1; ///< the descriptor or handle; -1 when none is held
  std::string path;          ///< its full path (messages; Windows resolves names from it)
  folder() = default;
  folder(folder &&o) noexcept;
  folder &operator=(folder &&o) noexcept;
  folder(const folder &) = delete;
  folder &operator=(const folder &) = delete;
  ~folder();
  /// Returns true while a folder is held.
  bool held() const { return handle != -1; }
};

/// What one entry of a folder is, measured without following a link.
struct entryinfo {
  /// The kind of entry.
  enum kind { file, dir, link, other } type = other;
  std::int64_t size = 0;    ///< length in bytes (regular files)
  std::uint64_t device = 0; ///< the file system it lies on
  std::uint64_t id = 0;     ///< its number there (inode, file index)
  std::uint32_t links = 0;  ///< how many names it has
  std::int64_t mtimens = 0; ///< last modification, nanoseconds since 1970
  bool readable = false;    ///< whether this process may open it for reading
};

/// Holds the working directory (the root, once the run stands in it).
std::error_code holdcwd(folder &out);

/// Holds the folder `rel` below `base` (names joined by `sep`; empty for
/// `base` itself). Refuses a link, junction or other reparse point at every
/// level (discmix's own reason) and never climbs out of `base`. Safe to call
/// from several threads at once, as `removeat` is.
std::error_code holdbelow(const folder &base, const std::string &rel, folder &out);

/// For tests: resolve level by level, as where the kernel has no openat2.
void resolvelevelbylevel(bool yes);

/// Holds the folder `name` in `parent`, creating it first when it is missing
/// (`created` tells); refuses a link or anything that is no folder.
std::error_code holdorcreate(const folder &parent, const std::string &name, folder &out,
                             bool &created);

/// Measures the entry `name` of `dir` without following a link.
std::error_code measureat(const folder &dir, const std::string &name, entryinfo &out);

/// Moves the regular file `fromname` of `from` to `toname` of `to`, never
/// replacing anything there (std::errc::file_exists) and never following a
/// link; a folder or link at `fromname` is refused and stays.
/// Measures it at that moment: with `expectsize` not negative, a file of
/// another size is refused (discmix's "changed") and stays.
std::error_code moveat(const folder &from, const std::string &fromname, const folder &to,
                       const std::string &toname, std::int64_t expectsize = -1);

/// Removes the empty folder `name` of `dir`; fails, changing nothing, when it
/// is not empty or not a folder (a link to one included).
std::error_code removeat(const folder &dir, const std::string &name);

/// An open move log, locked for this process alone.
struct logfile {
  std::intptr_t handle = -1; ///< the descriptor or handle; -1 when none is open
  logfile() = default;
  logfile(logfile &&o) noexcept;
  logfile &operator=(logfile &&o) noexcept;
  logfile(const logfile &) = delete;
  logfile &operator=(const logfile &) = delete;
  ~logfile();
  /// Returns true while the log is open.
  bool open() const { return handle != -1; }
};

/// Opens the move log `name` in `dir`: for reading and writing (created when
/// missing, never emptied) when `write`, else for reading only (then a
/// missing log gives no_such_file_or_directory). Never follows a link, never
/// blocks (a FIFO is refused, not waited on), and takes an exclusive lock.
/// Refuses a link, anything that is not a regular file, a file with more
/// than one name, and a log locked by another process, with discmix's own
/// reasons.
std::error_code openlog(const folder &dir, const char *name, bool write, logfile &out);

/// Reads the whole log from its start into `out`.
std::error_code readlog(const logfile &log, std::string &out);

/// Empties the log; the next write goes to its start.
std::error_code emptylog(logfile &log);

/// Appends `len` bytes to the log, in text mode: on Windows each line feed is
/// written as a carriage return and a line feed.
std::error_code writelog(logfile &log, const char *data, std::size_t len);

/// Readies the process: a closed standard output or error (a pipe whose
/// reader left) must give failed writes, never the end of the process.
void startup();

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

// ---------------------------------------------------------------------------
// Links and copies (--link, --copy-to): linux_copy.cpp and windows_copy.cpp.
// Every name is resolved in a held folder, never through a link, and nothing
// is ever replaced.
// ---------------------------------------------------------------------------

/// Holds the folder at `path` (relative to the working directory, or full),
/// creating that one level first when it is missing; `out.path` is then its
/// full path as the system reports it.
std::error_code holdfolder(const std::string &path, folder &out);

/// Makes `toname` in `to` a hard link to the regular file `fromname` of
/// `from`, never following a link and never replacing anything there
/// (std::errc::file_exists). With `expectsize` not negative, a file of
/// another size is refused (discmix's "changed").
std::error_code hardlinkat(const folder &from, const std::string &fromname, const folder &to,
                           const std::string &toname, std::int64_t expectsize = -1);

/// Removes the regular file `name` of `dir`; a folder, link or anything else
/// there is refused and stays.
std::error_code removefileat(const folder &dir, const std::string &name);

/// A file held open for reading or writing. Move-only; closes itself.
struct openfile {
  std::intptr_t handle = -1; ///< the descriptor or handle; -1 when none is open
  openfile() = default;
  openfile(openfile &&o) noexcept;
  openfile &operator=(openfile &&o) noexcept;
  openfile(const openfile &) = delete;
  openfile &operator=(const openfile &) = delete;
  ~openfile();
  /// Returns true while a file is open.
  bool open() const { return handle != -1; }
};

/// Opens the regular file `name` of `dir` for reading, never following a
/// link and never blocking on a FIFO; `info` gets what it is at that moment.
/// Anything that is not a regular file is refused.
std::error_code openread(const folder &dir, const std::string &name, openfile &out,
                         entryinfo &info);

/// Creates the new file `name` in `dir` for writing; an existing entry of
/// that name (file, link or anything) gives std::errc::file_exists.
std::error_code createnew(const folder &dir, const std::string &name, openfile &out);

/// Copies up to `most` bytes from the reading position of `in` to the
/// writing position of `out` (copy_file_range where the system can, read and
/// write otherwise); `done` gets how many, 0 at the end of `in`.
std::error_code copysome(const openfile &in, const openfile &out, std::int64_t most,
                         std::int64_t &done);

/// Reads up to `len` bytes of `f` from `offset` into `buf`; `got` gets how
/// many, 0 at its end. The file's own position is not used.
std::error_code readat(const openfile &f, std::int64_t offset, char *buf, std::size_t len,
                       std::size_t &got);

/// Sets the modification time of `f` (nanoseconds since 1970).
std::error_code settime(const openfile &f, std::int64_t mtimens);

/// Writes everything of `f` to its device and waits for it; what is read back
/// afterwards comes from the device where the system allows it.
std::error_code flushfile(const openfile &f);

/// Measures the open file `f`: size, identity, links, modification time.
std::error_code measurefile(const openfile &f, entryinfo &out);

/// Closes `f`, returning the system's reason when closing failed (a write
/// that the device refused only now, say).
std::error_code closefile(openfile &f);

/// Renames the regular file `fromname` of `dir` to `toname` in the same
/// folder, never replacing anything there (std::errc::file_exists).
std::error_code renamenew(const folder &dir, const std::string &fromname,
                          const std::string &toname);

/// What the file system of a folder offers.
struct volumeinfo {
  std::uint64_t freebytes = 0;  ///< bytes this process may still write there
  std::uint64_t cluster = 1;    ///< the unit in which it hands out room
  std::int64_t timegrainns = 1; ///< the step of its modification times (2 s on FAT)
};

/// Tells what the file system holding `dir` offers.
std::error_code volumeof(const folder &dir, volumeinfo &out);

/// Cuts the log back to its first `length` bytes (a line left half written
/// by a killed run goes) and puts the next write at its end.
std::error_code cutlog(logfile &log, std::int64_t length);

/// Returns true when standard output is a terminal or a console, which can
/// show a line written again in place.
bool outputisconsole();

/// Returns the width of the terminal or console of standard output in
/// characters (80 when it cannot tell).
int consolewidth();

} // namespace platform
