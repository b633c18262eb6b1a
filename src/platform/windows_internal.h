// What the Windows implementation files of the platform layer share: the one
// GetLastError mapping, the handle's Win32 form, and the paths resolved
// against the working folder this layer keeps.
#pragma once

#include "platform/files.h"
#include "platform/wintext.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <windows.h>

namespace platform::winfs {

/// Returns the portable std::errc value or discmix's own reason for a Win32
/// error code (a sharing violation reads "in use by another program");
/// anything else keeps its Win32 number.
std::error_code winerror(DWORD code);

/// GetLastError as the contract's error code.
inline std::error_code lasterror() {
  return winerror(GetLastError());
}

/// The Win32 handle that `x` holds.
inline HANDLE h(const handle &x) {
  return reinterpret_cast<HANDLE>(x.value);
}

/// Takes over the Win32 handle `x` (INVALID_HANDLE_VALUE: none).
inline handle own(HANDLE x) {
  return handle(reinterpret_cast<std::intptr_t>(x));
}

/// Stores in `out` the extended-length form of any path as a caller gives
/// it: relative ones resolve against the working folder this layer keeps.
/// `full`, when not null, gets the plain full path.
std::error_code syspath(const std::string &path, std::wstring &out, std::string *full = nullptr);

/// The reason for an entry with the attributes `attrs` that is no regular
/// file: a link, junction or other reparse point, or a folder; none else.
std::error_code classifyattrs(DWORD attrs);

/// Tells what stands at the extended path `path` by its attributes, which
/// show a link also under Wine, where a handle would report the link's
/// target: none for a regular file, else as classifyattrs.
std::error_code plainfile(const std::wstring &path);

/// Tells what stands at the extended path `path` by its attributes: none for
/// a folder, symlink_skipped for a link, junction or other reparse point,
/// not_a_directory for anything else.
std::error_code plainfolder(const std::wstring &path);

/// Stores in `out` the extended-length path of the entry `name` of `dir`;
/// a name that is not one plain name (win::plainname) gives not_below_root.
std::error_code entrypath(const folder &dir, const std::string &name, std::wstring &out);

/// Returns true when the file open as `f`, reached by its plain full path
/// `full`, is a link that leads elsewhere: under Wine a Unix symbolic link
/// to a file lists, measures and opens as the file it leads to (even with
/// FILE_FLAG_OPEN_REPARSE_POINT), and only the path the handle reports
/// tells it. A folder that the system reports by another path as a whole (a
/// mapped drive, a network share) is told apart by its own reported path.
bool linkedaway(HANDLE f, const std::string &full);

/// Writes the `len` bytes at `data` to the file `f` at its position: all of
/// them, or it fails.
std::error_code writewhole(HANDLE f, const char *data, std::size_t len);

/// Fills the kind (by its attributes), size, identity, links and
/// modification time of `out` from what a handle's query gave.
void fill(const BY_HANDLE_FILE_INFORMATION &info, entryinfo &out);

/// One step that changes a file system: where the environment asks for it
/// (platform/testing.h, stopatvariable), the process ends here.
void step();

} // namespace platform::winfs
