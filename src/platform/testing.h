// Hooks of the platform layer for tests alone: the program never calls them.
#pragma once

#include "platform/files.h"

#include <cstdint>
#include <system_error>

namespace platform {

/// Measures the one name `path` of the working directory as measurenames
/// does, storing its length in `length`.
std::error_code filelength(const char *path, std::int64_t &length);

/// Makes holdbelow resolve level by level, as where the kernel has no
/// openat2 (`yes`), or the quickest way again. Windows always goes level by
/// level when its quicker ways fail, and ignores it.
void resolvelevelbylevel(bool yes);

/// The environment variable that stops the program at one step: with
/// DISCMIX_TEST_STOP_AT=N, the Nth step of this layer that changes a file
/// system (a file or folder made, written, flushed, renamed, moved or
/// removed) ends the process at once, before it is done, as a kill would
/// (SIGKILL on Linux; exit status 137 on Windows). For the end-to-end tests
/// of a kill between any two steps; unset, nothing is counted.
inline constexpr const char *stopatvariable = "DISCMIX_TEST_STOP_AT";

/// Makes every write of a copy's bytes through writeall change its first
/// byte (`yes`), as a device that does not keep what it was given would, or
/// write them as they are again. Windows ignores it.
void spoilwrites(bool yes);

} // namespace platform
