// What the Linux implementation files of the platform layer share.
#pragma once

#include "platform/platform.h"

#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <system_error>

namespace platform::linuxfs {

/// errno as the contract's error code.
inline std::error_code lasterror() {
  return {errno, std::generic_category()};
}

/// The descriptor a held folder keeps.
inline int fd(const folder &f) {
  return static_cast<int>(f.handle);
}

/// Tells what an lstat found, as the contract's reasons: none for a regular
/// file, else a folder, a link or anything else.
std::error_code classify(const struct stat &st);

/// Fills every field of `out` from an lstat but `readable`.
void fill(const struct stat &st, entryinfo &out);

/// Measures the entry `name` of the folder `dirfd` without following a link,
/// into `st`: refuses anything but a regular file, and (with `expectsize` not
/// negative) one of another size, discmix's "changed".
std::error_code measurefile(int dirfd, const char *name, std::int64_t expectsize, struct stat &st);

} // namespace platform::linuxfs
