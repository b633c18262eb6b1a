// Making one file on a disc without touching its original: a hard link, or
// a copy written under a temporary name, checked, then renamed into place.
#pragma once

#include "platform/platform.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

/// Returns the temporary name of the copy of the file with count `count` (its
/// place in the plan, the count field of its log line) while it is written;
/// `attempt` above 0 gives another name, for when that one is taken.
std::string tempname(long count, int attempt = 0);

/// Records the name of a temporary file before it is made (in the copy
/// log); returns false when it could not be recorded, and nothing is made.
using temprecorder = std::function<bool(const std::string &name)>;

/// Called with every piece of bytes a copy has written.
using bytesdone = std::function<void(std::int64_t bytes)>;

/// Copies the regular file `name` of `from` (catalogued with `expectsize`
/// bytes) to `name` in `to`: written to a temporary file there (`tempname`
/// of `count`, or another when a file of that name is there already; each
/// name recorded with `record` before it is made), its modification time
/// set, flushed to the device, its byte count checked (and with `verify`
/// read back and compared), then renamed into place, never replacing
/// anything. A file that changed meanwhile is refused. On failure nothing is
/// left under either name, and `temp` names the temporary when the failure
/// was its own; on success `made` holds the copy as read back and `original`
/// the file it was copied from.
/// With `replace`, a copy that this run's log made and found differing from
/// its original stands at `name`: it is replaced by the new one (the one
/// exception to never replacing), and only when it is a regular file.
/// With `digest`, the bytes go through the program, which computes their
/// SHA-256 into it as they are written.
/// With `base` (the disc folders' base), `to` is found there again before
/// the copy takes its real name; a folder moved or replaced meanwhile keeps
/// the temporary, wherever it went (discmix's `folder_moved`).
/// With `batch` (and without `verify`) the copy is not flushed and renamed
/// here: its writes are started, it is measured under its temporary name
/// (`made`), and it waits in `batch` for settlebatch.
struct copybatch;
std::error_code copyinto(const platform::folder &from, const std::string &name,
                         const platform::folder &to, long count, const temprecorder &record,
                         std::int64_t expectsize, bool verify, const bytesdone &progress,
                         platform::entryinfo &made, platform::entryinfo &original,
                         std::string &temp, bool replace = false,
                         platform::digest *digest = nullptr, copybatch *batch = nullptr,
                         const platform::folder *base = nullptr);

/// Returns empty when the folder `dir`, held below `base` (the disc
/// folders' base), is found there still, never through a link; discmix's
/// `folder_moved` when it was moved away or replaced. Empty where a held
/// folder keeps its path by itself, and without a base.
std::error_code folderstands(const platform::folder *base, const platform::folder &dir);

/// A copy written and measured under its temporary name, waiting to be
/// flushed with the others of its group and renamed into place.
struct pendingcopy {
  platform::folder dir;   ///< the folder it lies in
  std::string temp;       ///< its temporary name there
  std::string name;       ///< its real name there
  platform::openfile out; ///< the temporary, still open
  bool replace = false;   ///< it replaces a copy of the run's that differed
  std::int64_t bytes = 0; ///< its size
  std::string file;       ///< its original (full path), for messages
  std::string shown;      ///< its real place (full path), for messages
};

/// The copies written and not yet renamed into place, in the order they
/// were made.
struct copybatch {
  std::vector<pendingcopy> files;        ///< waiting
  std::int64_t bytes = 0;                ///< their bytes together
  std::vector<platform::folder> renamed; ///< folders whose new names wait for a flush
  /// Where the copies' folders are resolved from (the disc folders' base):
  /// each is found there again before its copies take their real names.
  const platform::folder *base = nullptr;
};

/// Returns true once `b` holds as many files or bytes as are flushed in one
/// go.
bool batchfull(const copybatch &b);

/// Settles the group `b`: flushes every copy to the device (their writes
/// were started as each was made, so the flushes wait together), then
/// renames each into place as copyinto does (never replacing anything but
/// a replacing copy's own). The folders' new entries go to the device with
/// the next group's flush, or with `finish` (a disc's end) now. A copy whose
/// flush or rename fails has its temporary removed and is handed to
/// `failed` with the reason; no copy is renamed before its bytes are on the
/// device. A copy whose folder no longer stands where it was held below
/// `b.base` (moved away, swapped for a link) is handed to `failed` and left
/// as it is, wherever its folder went. Leaves `b` without files.
void settlebatch(copybatch &b,
                 const std::function<void(const pendingcopy &, const std::error_code &)> &failed,
                 bool finish);

/// Reads the `length` bytes at `offset` of `f` into their SHA-256 digest
/// `out`, in pieces of at most `piece` bytes; a file that ends before them
/// gives `ended`, and once `stop` is set it gives up
/// (std::errc::operation_canceled).
std::error_code hashrange(const platform::openfile &f, std::int64_t offset, std::int64_t length,
                          platform::digest &out, std::error_code ended,
                          std::size_t piece = std::size_t{8} << 20,
                          const std::atomic<bool> *stop = nullptr);

/// Compares the regular files `aname` of `adir` and `bname` of `bdir` byte
/// for byte, never through a link: empty when they are equal, discmix's
/// `copy_differs` when they are not, otherwise the reason.
std::error_code samefiles(const platform::folder &adir, const std::string &aname,
                          const platform::folder &bdir, const std::string &bname);

/// Links the regular file `name` of `from` (catalogued with `expectsize`
/// bytes) as `name` in `to`, never following a link or replacing anything;
/// on success `made` holds the link as measured.
std::error_code linkinto(const platform::folder &from, const std::string &name,
                         const platform::folder &to, std::int64_t expectsize,
                         platform::entryinfo &made);

/// Names the two files of a link test before they are made (in the log);
/// false when that could not be done, and the test is not made.
using linktestrecorder = std::function<bool(const std::string &, const std::string &)>;

/// Tries one hard link in `dir` (between two files of its own, removed
/// again): empty when its file system can hold hard links, else the reason.
/// With `record`, the two names are handed to it before either is made.
std::error_code linkprobe(const platform::folder &dir, const linktestrecorder &record = nullptr);
