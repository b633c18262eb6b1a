// Windows only: the one mapping of GetLastError codes, for the platform files
// of this system.
#pragma once

#include <system_error>
#include <windows.h>

namespace platform {

/// Returns the portable std::errc value or discmix's own reason for a Win32
/// error code (a sharing violation reads "in use by another program");
/// anything else keeps its Win32 number.
std::error_code winerror(DWORD code);

} // namespace platform
