// What the Linux implementation files of the platform layer share.
#pragma once

#include "platform/files.h"
#include "platform/log.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <system_error>

namespace platform::linuxfs {

/// errno as the contract's error code.
inline std::error_code lasterror() {
  return {errno, std::generic_category()};
}

/// The descriptor that `h` holds.
inline int fd(const handle &h) {
  return static_cast<int>(h.value);
}

/// The descriptor a held folder keeps.
inline int fd(const folder &f) {
  return fd(f.sys);
}

/// The descriptor an open file keeps.
inline int fd(const openfile &f) {
  return fd(f.sys);
}

/// The descriptor the move log keeps.
inline int fd(const logfile &log) {
  return fd(log.sys);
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

/// Writes the `len` bytes at `data` to the descriptor `f` at its position:
/// all of them, or it fails.
std::error_code writewhole(int f, const char *data, std::size_t len);

/// One step that changes a file system: where the environment asks for it
/// (platform/testing.h, stopatvariable), the process ends here.
void step();

} // namespace platform::linuxfs
