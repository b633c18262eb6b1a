// Making one file on a disc without touching its original: a hard link, or
// a copy written under a temporary name, checked, then renamed into place.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

/// Returns the temporary name of the copy of the file with count `count` (its
/// place in the plan, the count field of its log line) while it is written.
std::string tempname(long count);

/// Called with every piece of bytes a copy has written.
using bytesdone = std::function<void(std::int64_t bytes)>;

/// Copies the regular file `name` of `from` (catalogued with `expectsize`
/// bytes) to `name` in `to`: written to `temp` there, its modification time
/// set, flushed to the device, its byte count checked (and with `verify`
/// read back and compared), then renamed into place, never replacing
/// anything. A file that changed meanwhile is refused. On failure nothing is
/// left under either name; on success `made` holds the copy as read back.
std::error_code copyinto(const platform::folder &from, const std::string &name,
                         const platform::folder &to, const std::string &temp,
                         std::int64_t expectsize, bool verify, const bytesdone &progress,
                         platform::entryinfo &made);

/// Links the regular file `name` of `from` (catalogued with `expectsize`
/// bytes) as `name` in `to`, never following a link or replacing anything;
/// on success `made` holds the link as measured.
std::error_code linkinto(const platform::folder &from, const std::string &name,
                         const platform::folder &to, std::int64_t expectsize,
                         platform::entryinfo &made);

/// Tries one hard link in `dir` (between two files of its own, removed
/// again): empty when its file system can hold hard links, else the reason.
std::error_code linkprobe(const platform::folder &dir);
