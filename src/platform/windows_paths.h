// Windows only: the one conversion between this system's UTF-8 paths and the
// UTF-16 extended-length paths that the wide Win32 calls take, for the
// platform files. windows.cpp holds it, with the working folder it keeps.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>

namespace platform {

/// Stores in `out` the UTF-8 form of the `n` UTF-16 units at `w`. A surrogate
/// without its partner (NTFS does not check) becomes the three bytes UTF-8
/// would give a code point of its value, so that it names the file again.
void toutf8(const wchar_t *w, std::size_t n, std::string &out);

/// Returns the UTF-8 form of the terminated UTF-16 text `w`.
std::string toutf8(const wchar_t *w);

/// Appends the UTF-16 form of `s` to `out`; false when `s` is not UTF-8 (a
/// lone surrogate, as toutf8 writes it, is taken back; an encoded pair is not).
bool appendwide(const std::string &s, std::wstring &out);

/// Stores in `out` the system's extended-length form ("\\?\C:\x",
/// "\\?\UNC\server\share\x") of the plain full path `full`: "C:\x" or
/// "\\server\share\x", one backslash between names, no "." or "..".
/// Gives discmix's not_unicode or filename_too_long when it has none.
std::error_code extended(const std::string &full, std::wstring &out);

/// Like extended() for any path as a caller gives it: relative ones resolve
/// against the working folder this layer keeps, "." and ".." are taken as
/// names of the path. `full`, when not null, gets the plain full path.
std::error_code syspath(const std::string &path, std::wstring &out, std::string *full = nullptr);

} // namespace platform
