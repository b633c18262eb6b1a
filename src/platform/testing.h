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

/// Makes every write of a copy's bytes through writeall change its first
/// byte (`yes`), as a device that does not keep what it was given would, or
/// write them as they are again. Windows ignores it.
void spoilwrites(bool yes);

} // namespace platform
