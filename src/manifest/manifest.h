// A disc's manifest (--manifest): the digest of every file as it landed on
// its disc, and the two files that say what the disc holds
// (manifest/format.h has their text).
#pragma once

#include "log/movelog.h"
#include "manifest/format.h"
#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace manifest {

/// Called with every piece of bytes read.
using bytesread = std::function<void(std::int64_t bytes)>;

/// Reads the regular file `name` of `dir` whole, never through a link, into
/// the SHA-256 digest `out`; `bytes` gets how many bytes it held.
std::error_code hashfile(const platform::folder &dir, const std::string &name,
                         platform::digest &out, std::int64_t &bytes,
                         const bytesread &progress = {});

/// One file of a disc as its manifest names it.
struct line {
  std::string rel;    ///< its path below the disc folder, names joined by '/'
  std::int64_t bytes; ///< its size
  std::string hex;    ///< its digest, 64 hex digits
};

/// What one disc's manifest files hold.
struct disctext {
  std::string sums; ///< discmix-DiscN.sha256
  std::string info; ///< discmix-DiscN.txt
};

/// Returns the texts of the manifest files of disc `info.disc` holding
/// `files`, in that order.
disctext maketexts(const discinfo &info, const std::vector<line> &files);

/// Returns the time now as the description gives it (UTC, ISO 8601).
std::string now();

/// Decides whether a file found at a manifest's place, with the digest
/// `hex`, is one that this run's log wrote, and so may be replaced.
using ownmanifest = std::function<bool(const std::string &hex)>;

/// Writes `text` as the file `name` of the held disc folder `dir`: into a
/// temporary (`.NAME.part`) first, flushed, then renamed into place, never
/// through a link. A file at `name` with the same bytes is left as it is;
/// another one is replaced only when `own` says the run's log wrote it, and
/// otherwise stays (std::errc::file_exists).
std::error_code writeat(const platform::folder &dir, const std::string &name,
                        const std::string &text, const ownmanifest &own);

/// Returns the temporary name of the manifest file `name` while it is written.
std::string tempof(const std::string &name);

/// What a disc's manifest files say, as read from the disc.
struct discread {
  int disc = 0;                      ///< its number, from the digest list's name
  bool hasinfo = false;              ///< its description was there and could be read
  discinfo info;                     ///< what the description says
  std::vector<line> files;           ///< every file of the digest list (with its size, if told)
  std::vector<bool> sized;           ///< whether the description told each file's size
  std::vector<std::string> badlines; ///< lines of the digest list that are none
  std::vector<std::string> unsummed; ///< files the description lists and the digest list does not
  std::vector<spanned> spans;        ///< the files cut into parts it describes (--span)
  int badspans = 0;                  ///< descriptions of such files that do not hold together
};

/// Reads the manifest files of the held disc folder or mounted disc `dir`:
/// its one digest list and its description. A folder without a digest list
/// gives std::errc::no_such_file_or_directory, one with two or more
/// std::errc::invalid_argument.
std::error_code readdisc(const platform::folder &dir, discread &out);

/// Returns why readdisc failed with `ec`, as a message names it.
std::string readdiscwhy(const std::error_code &ec);

/// Splits the path `rel` of a manifest (names joined by '/') into its
/// names; false for a path that could lead out of the disc (empty names,
/// "." or "..", or a name the system cannot hold there).
bool pathnames(const std::string &rel, std::vector<std::string> &names);

/// Removes the manifest files that the log `r` records as written, below
/// `base` (the folder of the disc folders), each only while it holds the
/// bytes the log recorded, and a temporary of one a killed run left.
/// Names every one that stays on `err`; returns how many stayed.
int removeall(const platform::folder &base, const movelog::logread &r, std::ostream &err);

} // namespace manifest
