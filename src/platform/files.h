// Files and folders through the platform layer.
//
// Contract, once for every call below:
// - Paths are narrow byte strings: on Linux the names' bytes, passed to the
//   system unchanged; on Windows UTF-8, converted to UTF-16 at this seam and
//   handed to the wide calls as extended-length paths (\\?\, \\?\UNC\).
// - Only the walk's calls (changedir, currentdir, the listings, the measures
//   of names, enterfolder) and holdfolder take paths relative to the working
//   directory: the process's own on Linux; on Windows one this layer keeps
//   (the process's own is limited to 260 characters and is only kept in step
//   where it can be). Every other call names an entry of a held folder.
// - A call that can fail returns std::error_code: empty on success, otherwise
//   the system's reason (from errno on Linux, from one GetLastError mapping on
//   Windows) or one of discmix's own reasons (platform/errors.h). Nothing throws.
#pragma once

#include "platform/handle.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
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
/// True where a held folder keeps its path for as long as it is held: a
/// folder handle that shares no deletion (as every one this layer holds)
/// keeps that folder, and every folder above it, from being renamed or
/// removed, so a path resolved once and held names that folder still, and a
/// later move may use it without resolving it again.
inline constexpr bool heldkeepspath = true;
#else
inline constexpr char sep = '/';
inline constexpr std::size_t maxpath = 4096;
inline constexpr std::size_t longestname = 255;
/// A descriptor follows its folder wherever it is renamed to: only a path
/// resolved anew, or a watch over every level of it (pathwatch), tells where
/// a folder stands now.
inline constexpr bool heldkeepspath = false;
#endif

/// Returns the decimal digits of `num`.
inline std::string itoa10(int num) {
  return std::to_string(num);
}

// ---- The working directory and the walk ------------------------------------

/// Makes `path` the working directory (a trailing separator is fine); on
/// failure the working directory is unchanged.
std::error_code changedir(const std::string &path);

/// Stores the working directory's absolute path in `out`, which ends in a
/// separator only at the file system's top folder. On Windows every name is
/// spelled as the file system holds it (its case, short 8.3 names expanded),
/// so that one folder has one text however it was named.
std::error_code currentdir(std::string &out);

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

/// What `measurenames` found for one name: the reason it is no file the
/// catalogue takes, or its length.
struct namemeasure {
  std::error_code ec;      ///< as filelength (platform/testing.h) returns it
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

/// Measures every name of `names` in the working directory without following
/// a link, into `out` (same order, resized to match): a regular file that
/// opens for reading gets its length; a folder gives std::errc::is_a_directory;
/// a link, FIFO, socket or device is never opened and gives discmix's own
/// reason.
void measurenames(measurer *m, const std::vector<const char *> &names,
                  std::vector<namemeasure> &out);

/// Makes folder `path` the working directory, refusing a symbolic link.
std::error_code enterfolder(const char *path);

// ---- Held folders ------------------------------------------------------------

/// A folder held open. Names given with it are resolved from it, never by a
/// path from the top again, so a folder renamed or swapped for a link
/// meanwhile is never followed. Move-only; closes itself.
struct folder {
  handle sys;       ///< the descriptor or handle; none when no folder is held
  std::string path; ///< its full path (messages; Windows resolves names from it)
  /// Returns true while a folder is held.
  bool held() const { return sys.valid(); }
};

/// A point in time as a file system keeps it: seconds since 1970 and the
/// nanoseconds within that second, kept apart so that no year overflows.
struct filetime {
  std::int64_t sec = 0;  ///< whole seconds since 1970 (before it: negative)
  std::int32_t nsec = 0; ///< 0 to 999999999
  /// Returns true for the same instant.
  bool operator==(const filetime &o) const { return sec == o.sec && nsec == o.nsec; }
  /// Returns true for two instants.
  bool operator!=(const filetime &o) const { return !(*this == o); }
};

/// What one entry of a folder is, measured without following a link.
struct entryinfo {
  /// The kind of entry.
  enum kind { file, dir, link, other } type = other;
  std::int64_t size = 0;    ///< length in bytes (regular files)
  std::uint64_t device = 0; ///< the file system it lies on
  std::uint64_t id = 0;     ///< its number there (inode, file index)
  std::uint32_t links = 0;  ///< how many names it has
  filetime mtime;           ///< last modification
  bool readable = false;    ///< whether this process may open it for reading
};

/// Holds the working directory (the root, once the run stands in it).
std::error_code holdcwd(folder &out);

/// Holds the folder at `path` (relative to the working directory, or full),
/// creating that one level first when it is missing and `create`; `out.path`
/// is then its full path as the system reports it.
std::error_code holdfolder(const std::string &path, folder &out, bool create = true);

/// What names one file or folder on its system, whatever path reaches it:
/// the file system (device, volume serial number) and its number there.
struct identity {
  std::uint64_t device = 0; ///< the file system it lies on
  std::uint64_t id = 0;     ///< its number there (inode, file index)
  /// Returns true when both name the same file or folder.
  bool operator==(const identity &o) const { return device == o.device && id == o.id; }
  /// Returns true when they name two.
  bool operator!=(const identity &o) const { return !(*this == o); }
};

/// Tells the identity of the held folder `f`.
std::error_code identify(const folder &f, identity &out);

/// A lock on a folder, held for this process alone while it lives.
struct folderlock {
  handle sys; ///< what holds it; none when no lock is held
  /// Returns true while the lock is held.
  bool held() const { return sys.valid(); }
};

/// Locks the held folder `f` for this process (without writing anything in
/// it): an advisory lock on the folder itself on Linux, a named kernel
/// object of its identity on Windows. Another discmix that holds it gives
/// discmix's `log_locked`.
std::error_code lockfolder(const folder &f, folderlock &out);

/// Holds the folder `rel` below `base` (names joined by `sep`; empty for
/// `base` itself). Refuses a link, junction or other reparse point at every
/// level (discmix's own reason) and never climbs out of `base`. Safe to call
/// from several threads at once, as `removeat` is.
std::error_code holdbelow(const folder &base, const std::string &rel, folder &out);

/// Holds the folder `name` in `parent`, creating it first when it is missing
/// (`created` tells); refuses a link or anything that is no folder. With
/// `likelymissing` (a level this run is about to make) the folder is made
/// first and opened after, one call fewer where it was missing; the outcome
/// is the same either way.
std::error_code holdorcreate(const folder &parent, const std::string &name, folder &out,
                             bool &created, bool likelymissing = false);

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

// ---- Folders held from one file to the next ----------------------------------

/// What tells that folders held for earlier files still stand where they
/// were held, so that later files may use them without resolving their paths
/// again. Where a held folder keeps its path by itself (heldkeepspath) there
/// is nothing to watch. On Linux every level between a base and a folder
/// kept is watched (inotify): a level renamed, removed, replaced or changed
/// in its attributes by anyone ends the watch, and every folder kept must
/// then be let go and resolved anew. Move-only.
struct pathwatch {
  handle sys;         ///< Linux: the inotify descriptor; none when not watching
  bool keeps = false; ///< whether folders may be kept across files at all
  /// The levels watched, by their full paths: their watch numbers.
  std::unordered_map<std::string, std::int64_t> levels;
  /// A watch number in use: by how many levels (a folder reached by two
  /// paths), and the full path of the first.
  struct watched {
    int uses = 0;       ///< levels watched by it
    std::string path;   ///< the first of them
    bool moves = false; ///< watched for entries moved away too
  };
  std::unordered_map<std::int64_t, watched> numbers; ///< the watch numbers in use
  std::size_t most = 65536; ///< levels at most; when more, the watch starts afresh
  /// Whether the levels watched from now on also tell of an entry moved out
  /// of them (where none is but by others: the disc folders of a move run),
  /// so that a level opened by its name from one of them needs no check of
  /// its own (watchheld's `fromparent`).
  bool moves = false;
  /// Levels that could not be watched (no room for more watches), counted
  /// over every start of `w`: their folders were resolved anew for each file.
  std::size_t unwatched = 0;
  /// Why the last of them could not be (the user's watches used up, say).
  std::error_code whyunwatched;
  /// No watch can be added until `w` starts afresh: no level is tried again
  /// (each try would be one more call a file).
  bool full = false;
};

/// Starts `w` afresh, watching nothing (a watch started before ends): folders
/// may be kept wherever they keep their path or can be watched; `w.keeps`
/// stays false where neither holds (no inotify, no /proc), and every folder
/// is then resolved anew for each file.
void startwatch(pathwatch &w);

/// Watches every level of `rel` below `base` down to `dir`, which was held
/// from `base` and `rel` just now, and checks that each stands where the
/// path leads (never through a link). Returns true when `dir` may be kept
/// for later files; false (nothing kept) when it cannot be watched (no room
/// for watches, no right to read it), or it changed meanwhile.
/// With `fromparent`, `dir` was opened just now by its name from its parent
/// folder, held and watched in `w` (with `moves`): a swap of `dir` since is
/// told by its parent's watch, and its own check is not needed.
bool watchheld(pathwatch &w, const folder &base, const std::string &rel, const folder &dir,
               bool fromparent = false);

/// Returns true while no level watched has been renamed, removed, replaced
/// or changed since `w` was started or last returned false (and always
/// where nothing is kept). False: every folder kept across files must be let
/// go now; `w` has started afresh.
bool heldstill(pathwatch &w);

/// What heldstill tells of `a` and of `b`, with one look at both where
/// neither has anything to tell (the common case).
struct bothstill {
  bool a = true; ///< heldstill(a)
  bool b = true; ///< heldstill(b)
};

/// Returns heldstill(a) and heldstill(b), looked at together.
bothstill heldstill(pathwatch &a, pathwatch &b);

// ---- Links and copies (--link, --copy-to), and files written whole -----------
// Every name is resolved in a held folder, never through a link, and nothing
// is replaced but by renameover.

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
  handle sys; ///< the descriptor or handle; none when no file is open
  /// Returns true while a file is open.
  bool open() const { return sys.valid(); }
};

/// Opens the regular file `name` of `dir` for reading, never following a
/// link and never blocking on a FIFO; `info` gets what it is at that moment.
/// Anything that is not a regular file is refused.
std::error_code openread(const folder &dir, const std::string &name, openfile &out,
                         entryinfo &info);

/// Reads all of `path` into `out` when it names a stream rather than a
/// file: standard input as "/dev/stdin" (whatever it is), a pipe such as a
/// process substitution's "/dev/fd/63", a terminal or a socket, following
/// the links that name it (a name the user gave, never one below a root);
/// `stream` gets whether it did. Anything else is left to openread, with
/// `stream` false (Windows has no such names: always false there).
std::error_code readstream(const std::string &path, std::string &out, bool &stream);

/// Creates the new file `name` in `dir` for writing; an existing entry of
/// that name (file, link or anything) gives std::errc::file_exists.
std::error_code createnew(const folder &dir, const std::string &name, openfile &out);

/// Copies up to `most` bytes of `in` from `offset` to the writing position
/// of `out` (copy_file_range where the system can, read and write
/// otherwise); `done` gets how many, 0 at the end of `in`. The reading
/// position of `in` is not used, so that another thread may read it at the
/// same time with readat.
std::error_code copysome(const openfile &in, std::int64_t offset, const openfile &out,
                         std::int64_t most, std::int64_t &done);

/// Copies the `length` bytes of `in` that start at `offset` to the start of
/// the new, empty file `out`: shared with `in` where the file system can
/// share blocks (FICLONERANGE; `offset` and `length` on its block size, or
/// the range reaching the end of `in`), else with copy_file_range, else
/// read and written (Windows: read and written). `done` gets how many bytes
/// were copied, less than `length` only when `in` ends before.
std::error_code copyrange(const openfile &in, std::int64_t offset, std::int64_t length,
                          const openfile &out, std::int64_t &done);

/// Writes the `len` bytes at `data` to `f` at its writing position, as they
/// are (no line ends changed): all of them, or it fails.
std::error_code writeall(const openfile &f, const char *data, std::size_t len);

/// Reads up to `len` bytes of `f` from `offset` into `buf`; `got` gets how
/// many, 0 at its end. The file's own position is not used.
std::error_code readat(const openfile &f, std::int64_t offset, char *buf, std::size_t len,
                       std::size_t &got);

/// Sets the modification time of `f`.
std::error_code settime(const openfile &f, const filetime &mtime);

/// Gives `to` the permission bits of `from` (read, write, run, for the
/// owner, the group and others), never more: a private file's copy stays
/// private. Nothing to do on Windows, where a new file takes its folder's.
std::error_code samemode(const openfile &from, const openfile &to);

/// What a file is besides its bytes and its name, as a file cut into parts
/// keeps it until its parts are joined back: each system tells its own.
struct filemeta {
  bool posix = false;     ///< the owner, group, mode and extended attributes are told (Linux)
  std::uint32_t uid = 0;  ///< its owner
  std::uint32_t gid = 0;  ///< its group
  std::uint32_t mode = 0; ///< its mode bits, set-id and sticky bits included (07777)
  /// Its extended attributes, name and value, in the order the system lists them.
  std::vector<std::pair<std::string, std::string>> xattrs;
  bool windows = false; ///< its attributes and creation time are told (Windows)
  std::uint32_t attributes =
      0;             ///< its attributes that a file may be given (read-only, hidden, ...)
  filetime created;  ///< its creation time (Windows)
  filetime accessed; ///< its last access time
  filetime modified; ///< its modification time
};

/// Reads what the open file `f` is besides its bytes into `out`.
std::error_code readmeta(const openfile &f, filemeta &out);

/// Gives the open file `f` (written, not yet flushed) what `m` tells that
/// this system holds: owner and group first, then extended attributes, mode
/// and times (on Windows attributes and times). Where the system refuses the
/// owner for want of privilege, `ownerdenied` is set and the rest is given
/// all the same; the first other failure is returned once everything else
/// was tried.
std::error_code givemeta(const openfile &f, const filemeta &m, bool &ownerdenied);

/// Writes everything of `f` to its device and waits for it; what is read back
/// afterwards comes from the device where the system allows it.
std::error_code flushfile(const openfile &f);

/// Starts writing the changed pages of `f` to its device without waiting for
/// them, so that its flush (flushfile) later finds them written or on their
/// way; does nothing where the system has no such call.
std::error_code startflush(const openfile &f);

/// Returns how many files this process may hold open at once, its own
/// limit raised first as far as the system lets it without a privilege.
std::size_t openfileroom();

/// Writes everything changed on the file system of the folder `dir` (every
/// file's bytes and every folder's entries, whoever changed them) to its
/// device and waits for it, failing if any of it could not be written;
/// std::errc::not_supported where the system has no such call (Windows),
/// and the files are then flushed one by one.
std::error_code flushvolume(const folder &dir);

/// Writes the entries of the folder `dir` (names made, renamed or removed in
/// it) to its device and waits for them; does nothing on Windows, where the
/// folder handles held cannot be flushed.
std::error_code flushfolder(const folder &dir);

/// Measures the open file `f`: size, identity, links, modification time.
std::error_code measurefile(const openfile &f, entryinfo &out);

/// Closes `f`, returning the system's reason when closing failed (a write
/// that the device refused only now, say).
std::error_code closefile(openfile &f);

/// Renames the regular file `fromname` of `dir` to `toname` in the same
/// folder, never replacing anything there (std::errc::file_exists).
std::error_code renamenew(const folder &dir, const std::string &fromname,
                          const std::string &toname);

/// Renames the regular file `fromname` of `dir` to `toname` in the same
/// folder, replacing what stands at `toname` only when that is a regular file:
/// a folder there gives std::errc::is_a_directory, a link, junction or other
/// reparse point discmix's own reason, and both names stay. Never follows a
/// link, at either name.
std::error_code renameover(const folder &dir, const std::string &fromname,
                           const std::string &toname);

/// Renames the folder `fromname` of `dir` to `toname` in the same folder,
/// never replacing anything there (std::errc::file_exists); a link or
/// anything else at `fromname` is refused and stays. On Windows a folder
/// held open (or one below it) cannot be renamed: let it go first.
std::error_code renamefolder(const folder &dir, const std::string &fromname,
                             const std::string &toname);

/// What the file system of a folder offers.
struct volumeinfo {
  std::uint64_t freebytes = 0;  ///< bytes this process may still write there
  std::uint64_t cluster = 1;    ///< the unit in which it hands out room
  std::int64_t timegrainns = 1; ///< the step of its modification times (2 s on FAT)
};

/// Tells what the file system holding `dir` offers.
std::error_code volumeof(const folder &dir, volumeinfo &out);

} // namespace platform
