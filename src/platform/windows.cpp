// Windows implementation of the platform layer: wide Win32 calls only. Paths
// arrive as UTF-8 and become extended-length UTF-16 paths here, resolved
// against a working folder that this layer keeps itself, so neither the code
// page nor the 260 characters of the process's current directory limit them.
// Errors come from GetLastError, turned into std::errc values or discmix's own
// reasons by winerror() below.
#include "platform/platform.h"

#include "cli/cli.h"
#include "common/errors.h"
#include "platform/windows_errors.h"
#include "platform/windows_paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>
#include <windows.h>

// The start-up code expands wildcards in the command line before wmain runs.
int _dowildcard = -1;

namespace platform {

// The one GetLastError mapping, for the moves and for the links and copies
// (windows_copy.cpp): the codes a caller can act on become the portable
// std::errc values or discmix's reasons; anything else keeps its Win32 number.
std::error_code winerror(DWORD code) {
  switch (code) {
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS:
    return std::make_error_code(std::errc::file_exists);
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_NAME:
  case ERROR_BAD_PATHNAME:
    return std::make_error_code(std::errc::no_such_file_or_directory);
  case ERROR_ACCESS_DENIED:
  case ERROR_WRITE_PROTECT:
    return std::make_error_code(std::errc::permission_denied);
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
    return discmixerr::in_use;
  case ERROR_DIRECTORY:
    return std::make_error_code(std::errc::not_a_directory);
  case ERROR_DIR_NOT_EMPTY:
    return std::make_error_code(std::errc::directory_not_empty);
  case ERROR_FILENAME_EXCED_RANGE:
    return std::make_error_code(std::errc::filename_too_long);
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return std::make_error_code(std::errc::no_space_on_device);
  case ERROR_NOT_SAME_DEVICE:
    return std::make_error_code(std::errc::cross_device_link);
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY:
    return std::make_error_code(std::errc::not_enough_memory);
  default:
    return {static_cast<int>(code), std::system_category()};
  }
}

namespace {

std::error_code lastwinerror() {
  return winerror(GetLastError());
}

} // namespace

// ---- Text at the seam ------------------------------------------------------
// UTF-16 names may hold a surrogate without its partner (NTFS does not
// check). Such a unit travels as the three bytes UTF-8 would give a code point
// of its value, and comes back as the same unit, so that every name the
// system lists can be named back to it. The one conversion of the platform
// files (windows_paths.h).

void toutf8(const wchar_t *w, std::size_t n, std::string &out) {
  out.clear();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t c = static_cast<std::uint16_t>(w[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
      const std::uint32_t low = static_cast<std::uint16_t>(w[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string toutf8(const wchar_t *w) {
  std::string out;
  toutf8(w, std::wcslen(w), out);
  return out;
}

// Appends the UTF-16 form of `s` to `out`; false when `s` is not UTF-8 (a log
// of an older build in a code page, say). A lone surrogate is taken back as
// above; an encoded pair is refused, since it would not come back the same.
bool appendwide(const std::string &s, std::wstring &out) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
  const std::size_t n = s.size();
  bool highbefore = false;
  for (std::size_t i = 0; i < n;) {
    const unsigned c = p[i];
    if (c < 0x80) {
      out += static_cast<wchar_t>(c);
      ++i;
      highbefore = false;
      continue;
    }
    int more;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(more) >= n)
      return false;
    for (int k = 1; k <= more; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms and code points past Unicode's end name nothing.
    if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += static_cast<std::size_t>(more) + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (cp >> 10));
      out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
      highbefore = false;
      continue;
    }
    const bool high = cp >= 0xD800 && cp < 0xDC00;
    if (highbefore && cp >= 0xDC00 && cp < 0xE000)
      return false;
    highbefore = high;
    out += static_cast<wchar_t>(cp);
  }
  return true;
}

namespace {

// ---- Paths ------------------------------------------------------------------
// Inside this file a full path is UTF-8 in its plain form: "C:\dir\name",
// "C:\" for a drive's top folder, "\\server\share\dir" for a network share;
// one backslash between names, no "." or "..", no trailing separator except
// at the top. The system gets it as "\\?\C:\dir\name" or
// "\\?\UNC\server\share\dir", which it takes as it is: no name is cut at a
// trailing dot or space, no length limit of 260 applies.

// The working folder in the plain form. Its first `cwdspelled` bytes are
// spelled as the file system holds the names; the rest is spelled when it is
// asked for (currentdir), not at every change: the classic move tests each
// folder of a chain by changing into it.
std::string cwd;
std::size_t cwdspelled = 0;
bool cwdknown = false;
// The folder the process's own current directory was last set to.
std::string synced;

// Length of the top of a plain full path: "C:" (2), "\\server\share",
// "\\?\Volume{...}"; the names follow after one separator.
std::size_t toplength(const std::string &full) {
  if (full.size() >= 2 && full[1] == ':')
    return 2;
  if (full.compare(0, 2, "\\\\") != 0)
    return 0;
  std::size_t server = full.find('\\', 2);
  if (server == std::string::npos)
    return full.size();
  if (full.compare(0, 4, "\\\\?\\") == 0)
    return server;
  std::size_t share = full.find('\\', server + 1);
  return share == std::string::npos ? full.size() : share;
}

// Appends the names of `rel` (separated by either slash) to `out`, which
// holds a top and maybe names; "." is dropped and ".." goes up, never above
// the top.
void appendnames(std::string &out, std::size_t top, const char *rel, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i;
    while (j < n && rel[j] != '\\' && rel[j] != '/')
      ++j;
    const std::size_t len = j - i;
    if (len == 0 || (len == 1 && rel[i] == '.')) {
      // Doubled separators (a drive's top in a log line: "D:\\one.txt") and "." name nothing.
    } else if (len == 2 && rel[i] == '.' && rel[i + 1] == '.') {
      std::size_t cut = out.rfind('\\');
      out.resize(cut == std::string::npos || cut < top ? top : cut);
    } else {
      out += '\\';
      out.append(rel + i, len);
    }
    i = j + 1;
  }
}

void ensurecwd();

// Makes `path` a plain full path in `out`, relative paths taken from the
// working folder.
void fullpath(const std::string &path, std::string &out) {
  const std::size_t n = path.size();
  const char *s = path.c_str();
  auto slash = [](char c) { return c == '\\' || c == '/'; };
  if (n >= 4 && slash(s[0]) && slash(s[1]) && (s[2] == '?' || s[2] == '.') && slash(s[3])) {
    // Already extended (or a device path): "\\?\C:\x", "\\?\UNC\srv\share\x".
    std::string rest = path.substr(4);
    if (rest.size() >= 4 && (rest.compare(0, 4, "UNC\\") == 0 || rest.compare(0, 4, "UNC/") == 0)) {
      fullpath("\\\\" + rest.substr(4), out);
    } else if (rest.size() >= 2 && rest[1] == ':') {
      fullpath(rest, out);
    } else {
      std::size_t end = rest.find_first_of("\\/");
      out = "\\\\?\\" + rest.substr(0, end);
      const std::size_t top = out.size();
      if (end != std::string::npos)
        appendnames(out, top, rest.c_str() + end, rest.size() - end);
    }
    return;
  }
  if (n >= 2 && slash(s[0]) && slash(s[1])) {
    // A share: "\\server\share" is its top.
    std::size_t i = 2;
    out = "\\\\";
    for (int part = 0; part < 2 && i < n; ++part) {
      if (part == 1)
        out += '\\';
      while (i < n && slash(s[i]))
        ++i;
      while (i < n && !slash(s[i]))
        out += s[i++];
    }
    const std::size_t top = out.size();
    appendnames(out, top, s + i, n - i);
    return;
  }
  if (n >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
    const char drive = static_cast<char>(s[0] & ~0x20);
    ensurecwd();
    // "C:name" is relative to that drive's folder; only the working
    // folder's drive has one here, any other starts at its top.
    if (n >= 3 && !slash(s[2]) && !cwd.empty() && cwd[0] == drive && cwd[1] == ':')
      out = cwd;
    else
      out = {drive, ':'};
    appendnames(out, 2, s + 2, n - 2);
    return;
  }
  ensurecwd();
  if (n >= 1 && slash(s[0])) {
    // The top of the working folder's drive or share.
    out = cwd.substr(0, toplength(cwd));
  } else {
    out = cwd;
    // The top folder keeps its separator only while nothing follows it.
    if (!out.empty() && out.back() == '\\')
      out.pop_back();
  }
  appendnames(out, toplength(out), s, n);
}

// The top folder alone ("C:", "\\srv\share") is written with its separator.
void finishplain(std::string &full) {
  if (full.size() == toplength(full))
    full += '\\';
}

std::string plain(const std::string &path) {
  std::string out;
  fullpath(path, out);
  finishplain(out);
  return out;
}

} // namespace

// The system's spelling of a plain full path.
std::error_code extended(const std::string &full, std::wstring &out) {
  out.clear();
  if (full.size() >= 2 && full[1] == ':') {
    out = L"\\\\?\\";
  } else if (full.compare(0, 4, "\\\\?\\") == 0) {
    // A volume path is already the system's.
  } else if (full.compare(0, 2, "\\\\") == 0) {
    out = L"\\\\?\\UNC";
    if (!appendwide(full.substr(1), out))
      return discmixerr::not_unicode;
    return out.size() < 32767 ? std::error_code{}
                              : std::make_error_code(std::errc::filename_too_long);
  }
  if (!appendwide(full, out))
    return discmixerr::not_unicode;
  if (out.size() >= 32767)
    return std::make_error_code(std::errc::filename_too_long);
  return {};
}

// Both steps at once: any path as the caller gave it, for the system.
std::error_code syspath(const std::string &path, std::wstring &out, std::string *full) {
  std::string f;
  fullpath(path, f);
  finishplain(f);
  std::error_code ec = extended(f, out);
  if (full != nullptr)
    *full = std::move(f);
  return ec;
}

namespace {

// Returns the plain full path of `name` in the folder `dir` (plain too).
std::string joined(const std::string &dir, const std::string &name) {
  std::string out = dir;
  if (out.empty() || out.back() != '\\')
    out += '\\';
  out += name;
  return out;
}

// True when `inner` is `outer` or lies below it (both plain).
bool within(const std::string &inner, const std::string &outer) {
  if (inner.compare(0, outer.size(), outer) != 0)
    return false;
  return inner.size() == outer.size() || outer.back() == '\\' || inner[outer.size()] == '\\';
}

// One name of a folder: not empty, not "." or "..", no separator, no colon
// (a drive or an alternate stream). Anything else could lead elsewhere.
bool plainname(const std::string &name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string::npos;
}

// The names of the plain full path `full` as the file system spells them,
// from the first that `known` (a prefix known to be spelled so) does not
// cover. A name that cannot be looked up (a folder the user may pass but not
// list) keeps its spelling.
std::string spelled(const std::string &full, const std::string &known) {
  std::size_t top = toplength(full);
  std::string out = full.substr(0, top);
  std::size_t from = top;
  if (!known.empty() && within(full, known) && known.size() > top) {
    out = known;
    if (out.back() == '\\')
      out.pop_back();
    from = out.size();
  }
  while (from < full.size()) {
    std::size_t end = full.find('\\', from + 1);
    if (end == std::string::npos)
      end = full.size();
    const std::string name = full.substr(from + 1, end - from - 1);
    if (name.empty())
      break;
    std::string next = out + '\\' + name;
    std::wstring w;
    WIN32_FIND_DATAW fd;
    HANDLE h = INVALID_HANDLE_VALUE;
    // A name with a wildcard would be a pattern: it keeps its spelling.
    if (name.find_first_of("*?<>\"") == std::string::npos && !extended(next, w))
      h = FindFirstFileExW(w.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (h != INVALID_HANDLE_VALUE) {
      FindClose(h);
      out += '\\';
      out += toutf8(fd.cFileName);
    } else {
      out = std::move(next);
    }
    from = end;
  }
  finishplain(out);
  return out;
}

// Keeps the process's own current directory on the working folder where it
// can hold it, so that the runtime's relative names (a stream opened by name)
// still mean this folder; a folder too deep for it leaves it where it was.
// Done when the working folder is asked for, which is what a run does before
// it opens anything by name.
void syncprocess() {
  if (cwd == synced)
    return;
  std::wstring w;
  if (cwd.size() >= MAX_PATH - 2 || !appendwide(cwd, w))
    return;
  if (SetCurrentDirectoryW(w.c_str()))
    synced = cwd;
}

// Makes the plain full path `full` the working folder; `spelledall` when
// every name of it is spelled already (names from a listing, say).
void setcwd(const std::string &full, bool spelledall) {
  std::size_t keep = full.size();
  if (!spelledall) {
    // What stays spelled: the longest spelled part of the old working
    // folder that the new one lies in.
    std::string known = cwd.substr(0, cwdspelled);
    const std::size_t top = toplength(full);
    while (!known.empty() && !within(full, known)) {
      if (known.size() <= top + 1) {
        known.clear();
        break;
      }
      const std::size_t cut = known.rfind('\\');
      known.resize(cut == std::string::npos || cut <= top ? top + 1 : cut);
    }
    keep = std::min(known.size(), full.size());
  }
  cwd = full;
  cwdspelled = keep;
}

// Spells the names of the working folder not spelled yet.
void spellcwd() {
  if (cwdspelled >= cwd.size())
    return;
  cwd = spelled(cwd, cwd.substr(0, cwdspelled));
  cwdspelled = cwd.size();
}

void ensurecwd() {
  if (cwdknown)
    return;
  cwdknown = true;
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring w(n, L'\0');
  n = GetCurrentDirectoryW(n, w.data());
  w.resize(n);
  std::string start;
  toutf8(w.data(), w.size(), start);
  // Absolute already; taken apart and spelled as the file system does.
  cwd = "C:\\";
  std::string full;
  fullpath(start, full);
  finishplain(full);
  cwd = spelled(full, std::string());
  cwdspelled = cwd.size();
}

// ---- What a listing saw ---------------------------------------------------
// FindNextFileW returns each entry's attributes and size. The walk lists a
// folder, then examines its entries by name; what the listing said is kept
// for the working folder and its parents (a walk comes back to those), so
// that an entry is not looked up by its path again.

struct seen {
  DWORD attrs;
  std::int64_t size;
};

struct folderseen {
  std::string folder;
  std::unordered_map<std::string, seen> entries;
};

std::vector<folderseen> listed;

// Forgets the folders that are neither the working folder nor above it.
void forgetlisted() {
  while (!listed.empty() && !within(cwd, listed.back().folder))
    listed.pop_back();
}

const seen *lookup(const std::string &name) {
  for (auto f = listed.rbegin(); f != listed.rend(); ++f)
    if (f->folder == cwd) {
      auto e = f->entries.find(name);
      return e == f->entries.end() ? nullptr : &e->second;
    }
  return nullptr;
}

// ---- Handles ------------------------------------------------------------------

HANDLE h(std::intptr_t v) {
  return reinterpret_cast<HANDLE>(v);
}

std::intptr_t v(HANDLE x) {
  return reinterpret_cast<std::intptr_t>(x);
}

struct scopedhandle {
  HANDLE x = INVALID_HANDLE_VALUE;
  scopedhandle() = default;
  explicit scopedhandle(HANDLE y) : x(y) {}
  scopedhandle(const scopedhandle &) = delete;
  scopedhandle &operator=(const scopedhandle &) = delete;
  ~scopedhandle() {
    if (x != INVALID_HANDLE_VALUE)
      CloseHandle(x);
  }
  HANDLE release() {
    HANDLE y = x;
    x = INVALID_HANDLE_VALUE;
    return y;
  }
};

// A link, junction or other reparse point, as an entry's reason.
std::error_code classifyattrs(DWORD attrs) {
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
    return discmixerr::symlink_skipped;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY)
    return std::make_error_code(std::errc::is_a_directory);
  return {};
}

// Opens one folder level (plain full path `full`), held so that it cannot be
// renamed or removed meanwhile (no FILE_SHARE_DELETE). Unless `follow`, a
// reparse point is refused twice: by its attributes read by path (under Wine
// a handle on a Unix link tells its target's) and by the handle's own.
// `known`, when not INVALID_FILE_ATTRIBUTES, is what the caller has just read
// by the same path, so that it is not read twice.
std::error_code openfolder(const std::string &full, bool follow, HANDLE &out,
                           DWORD known = INVALID_FILE_ATTRIBUTES) {
  std::wstring w;
  if (std::error_code ec = extended(full, w))
    return ec;
  DWORD attrs = known != INVALID_FILE_ATTRIBUTES ? known : GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return lastwinerror();
  if (!follow && (attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    return discmixerr::symlink_skipped;
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY))
    return std::make_error_code(std::errc::not_a_directory);
  scopedhandle f(CreateFileW(
      w.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
  if (f.x == INVALID_HANDLE_VALUE)
    return lastwinerror();
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(f.x, FileAttributeTagInfo, &tag, sizeof tag))
    return lastwinerror();
  if (!follow && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return discmixerr::symlink_skipped;
  if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::make_error_code(std::errc::not_a_directory);
  out = f.release();
  return {};
}

// Stores in `out` the plain full path of the folder or file open as `f`, as
// the system reports it (`guess`: about how long it is); false when it cannot.
bool finalpath(HANDLE f, std::size_t guess, std::string &out) {
  std::vector<wchar_t> buf(guess + 64);
  DWORD n = GetFinalPathNameByHandleW(f, buf.data(), static_cast<DWORD>(buf.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetFinalPathNameByHandleW(f, buf.data(), static_cast<DWORD>(buf.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (n == 0 || n >= buf.size())
    return false;
  toutf8(buf.data(), n, out);
  // "\\?\C:\x" and "\\?\UNC\server\share\x" in the plain form.
  if (out.compare(0, 8, "\\\\?\\UNC\\") == 0)
    out = "\\\\" + out.substr(8);
  else if (out.compare(0, 4, "\\\\?\\") == 0)
    out = out.substr(4);
  return true;
}

// What an open file is, from the handle: the cheap queries only. (Under Wine
// GetFileInformationByHandle asks for the volume's serial number, which costs
// more than the open itself.)
struct openinfo {
  DWORD attrs = 0;
  std::int64_t size = 0;
};

// Why the open of a listed file failed. Under Wine a Unix socket lists as an
// empty file and its open fails as a device that does not exist: no regular
// file, like a FIFO.
std::error_code notregularopen(DWORD code) {
  // ERROR_NO_SUCH_DEVICE, which the headers of mingw-w64 do not name.
  constexpr DWORD nosuchdevice = 433;
  if (code == nosuchdevice)
    return discmixerr::not_regular;
  return winerror(code);
}

// Opens the file `w` with `access`, never through a reparse point, and
// refuses what is not a regular file on a disk (a FIFO under Wine is a pipe).
std::error_code openwidefile(const std::wstring &w, DWORD access, HANDLE &out, openinfo &info) {
  scopedhandle f(CreateFileW(
      w.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (f.x == INVALID_HANDLE_VALUE)
    return notregularopen(GetLastError());
  if (GetFileType(f.x) != FILE_TYPE_DISK)
    return discmixerr::not_regular;
  FILE_ATTRIBUTE_TAG_INFO tag;
  FILE_STANDARD_INFO st;
  if (!GetFileInformationByHandleEx(f.x, FileAttributeTagInfo, &tag, sizeof tag) ||
      !GetFileInformationByHandleEx(f.x, FileStandardInfo, &st, sizeof st))
    return lastwinerror();
  info.attrs = tag.FileAttributes;
  info.size = st.EndOfFile.QuadPart;
  if (std::error_code ec = classifyattrs(info.attrs))
    return ec;
  out = f.release();
  return {};
}

// Renames the open file `f` to the plain full path `to`, never replacing.
// The target is named by its full NT path: Wine 8 does not take a name
// relative to a folder's handle here.
std::error_code renameopen(HANDLE f, const std::string &to) {
  std::wstring w;
  if (std::error_code ec = extended(to, w))
    return ec;
  w.replace(0, 4, L"\\??\\");
  std::vector<char> buf(sizeof(FILE_RENAME_INFO) + w.size() * sizeof(wchar_t));
  auto *ri = reinterpret_cast<FILE_RENAME_INFO *>(buf.data());
  ri->ReplaceIfExists = FALSE;
  ri->RootDirectory = nullptr;
  ri->FileNameLength = static_cast<DWORD>(w.size() * sizeof(wchar_t));
  std::memcpy(ri->FileName, w.data(), w.size() * sizeof(wchar_t));
  if (!SetFileInformationByHandle(f, FileRenameInfo, ri, static_cast<DWORD>(buf.size())))
    return lastwinerror();
  return {};
}

// Moves the regular file `from` to `to` (plain full paths), measured at the
// move: a folder, a reparse point, a file that cannot be read any more or
// (with `expectsize` not negative) of another size stays where it is.
std::error_code movemeasured(const std::string &from, const std::string &to,
                             std::int64_t expectsize) {
  std::wstring w;
  if (std::error_code ec = extended(from, w))
    return ec;
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return lastwinerror();
  if (std::error_code ec = classifyattrs(attrs))
    return ec;
  // Read and delete rights in one open: a file another program holds
  // without sharing its deletion stays, "in use".
  HANDLE raw;
  openinfo info;
  if (std::error_code ec = openwidefile(w, GENERIC_READ | DELETE, raw, info))
    return ec;
  scopedhandle f(raw);
  if (expectsize >= 0 && info.size != expectsize)
    return discmixerr::changed;
  return renameopen(f.x, to);
}

} // namespace

// ---- The working folder ----------------------------------------------------

std::error_code changedir(const std::string &path) {
  ensurecwd();
  std::string full;
  std::wstring w;
  if (std::error_code ec = syspath(path, w, &full))
    return ec;
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return lastwinerror();
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY))
    return std::make_error_code(std::errc::not_a_directory);
  // Its names are spelled as the file system holds them once it is asked
  // for, so that one folder has one text however it was named.
  setcwd(full, false);
  forgetlisted();
  return {};
}

std::error_code currentdir(std::string &out) {
  ensurecwd();
  spellcwd();
  forgetlisted();
  syncprocess();
  out = cwd;
  return {};
}

std::error_code canonicalpath(const std::string &path, std::string &out) {
  ensurecwd();
  std::string full;
  std::wstring w;
  if (std::error_code ec = syspath(path, w, &full))
    return ec;
  if (GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES)
    return lastwinerror();
  out = spelled(full, std::string());
  return {};
}

bool samepath(const std::string &a, const std::string &b) {
  // Text alone: both in the plain form, then compared as the file system
  // compares names.
  auto form = [](const std::string &s, std::wstring &w) {
    std::string t;
    bool lastsep = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const char c = s[i] == '/' ? '\\' : s[i];
      // The two separators that begin a share stay two.
      if (c == '\\' && lastsep && i > 1)
        continue;
      lastsep = c == '\\';
      t += c;
    }
    if (t.size() > 1 && t.back() == '\\' && !(t.size() == 3 && t[1] == ':'))
      t.pop_back();
    return appendwide(t, w);
  };
  std::wstring x, y;
  if (!form(a, x) || !form(b, y))
    return a == b;
  return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                              static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

bool encodable(const std::string &path) {
  std::wstring w;
  return appendwide(path, w);
}

// ---- Listings -----------------------------------------------------------------

struct listing {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data;
  bool pending = false; ///< `data` holds an entry not yet returned
  std::error_code ec;   ///< why the listing stopped early
  std::string name;     ///< the entry last returned
  folderseen seenhere;
};

listing *openlisting(const char *dirname, std::error_code &ec) {
  std::string full;
  std::wstring w;
  if ((ec = syspath(dirname, w, &full)))
    return nullptr;
  w += w.back() == L'\\' ? L"*" : L"\\*";
  auto *l = new listing;
  l->seenhere.folder = full;
  l->find = FindFirstFileExW(w.c_str(), FindExInfoBasic, &l->data, FindExSearchNameMatch, nullptr,
                             FIND_FIRST_EX_LARGE_FETCH);
  if (l->find == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // An empty drive has not even "." and ".."; any other failure is one.
    if (err != ERROR_FILE_NOT_FOUND) {
      ec = winerror(err);
      delete l;
      return nullptr;
    }
  } else {
    l->pending = true;
  }
  ec.clear();
  return l;
}

const char *nextentry(listing *l) {
  if (!l->pending && l->find != INVALID_HANDLE_VALUE) {
    if (FindNextFileW(l->find, &l->data)) {
      l->pending = true;
    } else {
      const DWORD err = GetLastError();
      if (err != ERROR_NO_MORE_FILES) {
        l->ec = winerror(err);
      } else {
        // A whole listing: what it saw serves the examination of its entries.
        forgetlisted();
        while (!listed.empty() && listed.back().folder == l->seenhere.folder)
          listed.pop_back();
        if (within(cwd, l->seenhere.folder))
          listed.push_back(std::move(l->seenhere));
      }
      FindClose(l->find);
      l->find = INVALID_HANDLE_VALUE;
    }
  }
  if (!l->pending)
    return nullptr;
  l->pending = false;
  toutf8(l->data.cFileName, std::wcslen(l->data.cFileName), l->name);
  const std::int64_t size = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(l->data.nFileSizeHigh) << 32) | l->data.nFileSizeLow);
  l->seenhere.entries[l->name] = {l->data.dwFileAttributes, size};
  return l->name.c_str();
}

std::error_code closelisting(listing *l) {
  std::error_code ec = l->ec;
  if (l->find != INVALID_HANDLE_VALUE && !FindClose(l->find) && !ec)
    ec = lastwinerror();
  delete l;
  return ec;
}

// ---- The catalogue's and the classic run's calls --------------------------------

// A name the file system shows with U+FFFD may stand for bytes it could not
// show (a share or a Unix file system with names that are not Unicode): the
// file opens by it, but a move would name it anew with the character itself.
bool replacedname(const std::string &name) {
  return name.find("\xEF\xBF\xBD") != std::string::npos;
}

std::error_code filelength(const char *path, std::int64_t &length) {
  ensurecwd();
  const std::string name = path;
  if (replacedname(name))
    return discmixerr::name_replaced;
  std::string full;
  std::wstring w;
  const seen *known = plainname(name) ? lookup(name) : nullptr;
  if (known != nullptr)
    full = joined(cwd, name);
  else
    fullpath(name, full);
  if (std::error_code ec = extended(full, w))
    return ec;
  DWORD attrs;
  if (known != nullptr) {
    attrs = known->attrs;
  } else {
    attrs = GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
      return lastwinerror();
  }
  // A junction or symbolic link is never followed.
  if (std::error_code ec = classifyattrs(attrs))
    return ec;
  // Readable is what the catalogue asks of a file: it is opened once, for
  // reading. A file another program holds without sharing is "in use".
  if (known != nullptr && known->size > 0) {
    // The listing told its length and that it is no folder and no link.
    // Under Wine a FIFO, a socket or a device lists as an empty file, so
    // only a file of some length is taken as a disk file without asking the
    // handle (which costs Wine a round trip to its server per file); the
    // move measures it again from its handle in any case.
    HANDLE f = CreateFileW(
        w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (f == INVALID_HANDLE_VALUE)
      return notregularopen(GetLastError());
    CloseHandle(f);
    length = known->size;
    return {};
  }
  HANDLE raw;
  openinfo info;
  if (std::error_code ec = openwidefile(w, GENERIC_READ, raw, info))
    return ec;
  CloseHandle(raw);
  length = info.size;
  return {};
}

// The walk's measures stay with one thread here: they share the listing
// that the layer keeps for the working folder.
struct measurer {};

measurer *startmeasurer() {
  return nullptr;
}

void stopmeasurer(measurer *) {}

void measurenames(measurer *, const std::vector<const char *> &names,
                  std::vector<namemeasure> &out) {
  out.assign(names.size(), namemeasure{});
  for (std::size_t i = 0; i < names.size(); ++i)
    out[i].ec = filelength(names[i], out[i].length);
}

std::error_code enterfolder(const char *path) {
  ensurecwd();
  const std::string name = path;
  if (replacedname(name))
    return discmixerr::name_replaced;
  std::string full;
  std::wstring w;
  const bool listedname = plainname(name) && lookup(name) != nullptr;
  if (std::error_code ec = syspath(name, w, &full))
    return ec;
  // Read now, not taken from the listing: the folder is about to be walked.
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return lastwinerror();
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
    return discmixerr::symlink_skipped;
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY))
    return std::make_error_code(std::errc::not_a_directory);
  // A name from the listing is spelled as the file system holds it.
  setcwd(full, listedname && cwdspelled >= cwd.size());
  forgetlisted();
  return {};
}

std::error_code makefolder(const std::string &folder) {
  std::wstring w;
  if (std::error_code ec = syspath(folder, w))
    return ec;
  if (!CreateDirectoryW(w.c_str(), nullptr))
    return lastwinerror();
  return {};
}

std::error_code movefile(const std::string &from, const std::string &to) {
  return movemeasured(plain(from), plain(to), -1);
}

std::error_code removefolder(const std::string &folder) {
  std::wstring w;
  if (std::error_code ec = syspath(folder, w))
    return ec;
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return lastwinerror();
  // RemoveDirectoryW would take a junction away; it is no folder of ours.
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
    return discmixerr::symlink_skipped;
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY))
    return std::make_error_code(std::errc::not_a_directory);
  if (!RemoveDirectoryW(w.c_str()))
    return lastwinerror();
  return {};
}

// ---- Folders held open ---------------------------------------------------------

folder::folder(folder &&o) noexcept : handle(o.handle), path(std::move(o.path)) {
  o.handle = -1;
}

folder &folder::operator=(folder &&o) noexcept {
  if (this != &o) {
    if (held())
      CloseHandle(h(handle));
    handle = o.handle;
    path = std::move(o.path);
    o.handle = -1;
  }
  return *this;
}

folder::~folder() {
  if (held())
    CloseHandle(h(handle));
}

std::error_code holdcwd(folder &out) {
  ensurecwd();
  spellcwd();
  HANDLE f;
  // The root may itself be named through a link, as on Linux.
  if (std::error_code ec = openfolder(cwd, true, f))
    return ec;
  folder got;
  got.handle = v(f);
  got.path = cwd;
  out = std::move(got);
  return {};
}

void resolvelevelbylevel(bool) {
  // Windows always resolves level by level.
}

std::error_code holdbelow(const folder &base, const std::string &rel, folder &out) {
  folder got;
  got.path = base.path;
  if (rel.empty()) {
    HANDLE dup;
    if (!DuplicateHandle(GetCurrentProcess(), h(base.handle), GetCurrentProcess(), &dup, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
      return lastwinerror();
    got.handle = v(dup);
    out = std::move(got);
    return {};
  }
  // The names of the levels, each a plain name: a path below the root names
  // its folders, never its way back up or a drive.
  std::vector<std::string> levels;
  for (std::size_t at = 0; at <= rel.size();) {
    std::size_t end = rel.find(sep, at);
    if (end == std::string::npos)
      end = rel.size();
    if (end > at) {
      levels.push_back(rel.substr(at, end - at));
      if (!plainname(levels.back()))
        return discmixerr::not_below_root;
    }
    at = end + 1;
  }
  std::string path = base.path;
  for (const std::string &name : levels)
    path = joined(path, name);
  auto take = [&](scopedhandle &held) {
    got.path = path;
    got.handle = v(held.release());
    out = std::move(got);
    return std::error_code{};
  };
  // The quickest way: the folder opened by its path at once, refusing a
  // reparse point at its last level, and taken only when the folder so
  // reached is a folder whose final path is byte for byte the one asked for.
  // A link or junction at any level makes the final path another (Windows
  // reports the target's; Wine resolves every Unix link of the path), and
  // exact bytes leave no room for a link whose target differs in case only.
  // What it is is read by its path once it is held: the handle shares no
  // deletion, so no other folder can take that name meanwhile, and under
  // Wine a query on the handle would cost a round trip to its server.
  // Anything else goes the ways below, which tell why.
  {
    std::wstring w;
    if (!extended(path, w)) {
      scopedhandle held(
          CreateFileW(w.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      std::string final;
      if (held.x != INVALID_HANDLE_VALUE &&
          (GetFileAttributesW(w.c_str()) &
           (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY &&
          finalpath(held.x, path.size(), final) && final == path)
        return take(held);
    }
  }
  // The quick way: every level but the last tested by its attributes (which
  // show a link under Wine too, where a handle shows the target), the last
  // opened refusing a reparse point, and the folder so reached must be the
  // one asked for: a level swapped for a junction between its test and the
  // open would lead elsewhere. One query per level instead of a handle.
  {
    std::string above = base.path;
    for (std::size_t k = 0; k + 1 < levels.size(); ++k) {
      above = joined(above, levels[k]);
      std::wstring w;
      if (std::error_code ec = extended(above, w))
        return ec;
      const DWORD attrs = GetFileAttributesW(w.c_str());
      if (attrs == INVALID_FILE_ATTRIBUTES)
        return lastwinerror();
      if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
        return discmixerr::symlink_skipped;
      if (!(attrs & FILE_ATTRIBUTE_DIRECTORY))
        return std::make_error_code(std::errc::not_a_directory);
    }
    HANDLE last;
    if (std::error_code ec = openfolder(path, false, last))
      return ec;
    scopedhandle held(last);
    std::string final;
    if (finalpath(held.x, path.size(), final) && samepath(final, path))
      return take(held);
    // Somewhere else, or no final path to tell: level by level below.
  }
  // Each level is opened while the one above is held, so that none of them
  // can be swapped for a link between its test and the next level's.
  scopedhandle above;
  std::string reached = base.path;
  for (const std::string &name : levels) {
    reached = joined(reached, name);
    HANDLE next;
    if (std::error_code ec = openfolder(reached, false, next))
      return ec;
    scopedhandle held(next);
    std::swap(above.x, held.x);
  }
  return take(above);
}

std::error_code holdorcreate(const folder &parent, const std::string &name, folder &out,
                             bool &created) {
  created = false;
  if (!plainname(name))
    return discmixerr::not_below_root;
  const std::string full = joined(parent.path, name);
  std::wstring w;
  if (std::error_code ec = extended(full, w))
    return ec;
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND)
      return lastwinerror();
    if (CreateDirectoryW(w.c_str(), nullptr))
      created = true;
    else if (GetLastError() != ERROR_ALREADY_EXISTS)
      return lastwinerror();
  }
  // Opened by name, refusing a reparse point: what stands there now is used
  // only when it is a folder, whoever made it. What stood there before is
  // not asked about twice; what was made or found made meanwhile is.
  HANDLE f;
  if (std::error_code ec = openfolder(full, false, f, attrs))
    return ec;
  folder got;
  got.handle = v(f);
  got.path = full;
  out = std::move(got);
  return {};
}

std::error_code measureat(const folder &dir, const std::string &name, entryinfo &out) {
  std::wstring w;
  if (std::error_code ec = extended(joined(dir.path, name), w))
    return ec;
  out = entryinfo{};
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return lastwinerror();
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
    // Never opened: what a link leads to is not measured.
    out.type = entryinfo::link;
    return {};
  }
  // Opened for reading where it can be, which also answers "readable";
  // otherwise for its attributes alone.
  scopedhandle f(CreateFileW(
      w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  bool readable = f.x != INVALID_HANDLE_VALUE;
  if (!readable) {
    f.x = CreateFileW(
        w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (f.x == INVALID_HANDLE_VALUE)
      return lastwinerror();
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(f.x, &info))
    return lastwinerror();
  if (GetFileType(f.x) != FILE_TYPE_DISK)
    out.type = entryinfo::other;
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    out.type = entryinfo::link;
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    out.type = entryinfo::dir;
  else
    out.type = entryinfo::file;
  out.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                       info.nFileSizeLow);
  out.device = info.dwVolumeSerialNumber;
  out.id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out.links = info.nNumberOfLinks;
  // 100-nanosecond ticks since 1601.
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime);
  out.mtimens = (ticks - 116444736000000000LL) * 100;
  out.readable = readable && out.type == entryinfo::file;
  return {};
}

std::error_code moveat(const folder &from, const std::string &fromname, const folder &to,
                       const std::string &toname, std::int64_t expectsize) {
  if (!plainname(fromname) || !plainname(toname))
    return discmixerr::not_below_root;
  // Both folders are held, so their paths name them still.
  return movemeasured(joined(from.path, fromname), joined(to.path, toname), expectsize);
}

std::error_code removeat(const folder &dir, const std::string &name) {
  if (!plainname(name))
    return discmixerr::not_below_root;
  std::wstring w;
  if (std::error_code ec = extended(joined(dir.path, name), w))
    return ec;
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return lastwinerror();
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
    return discmixerr::symlink_skipped;
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY))
    return std::make_error_code(std::errc::not_a_directory);
  scopedhandle f(CreateFileW(w.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (f.x == INVALID_HANDLE_VALUE)
    return lastwinerror();
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(f.x, FileAttributeTagInfo, &tag, sizeof tag))
    return lastwinerror();
  if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return discmixerr::symlink_skipped;
  if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::make_error_code(std::errc::not_a_directory);
  // Removed through the handle that was tested; a folder that is not empty
  // refuses and stays.
  FILE_DISPOSITION_INFO gone = {TRUE};
  if (!SetFileInformationByHandle(f.x, FileDispositionInfo, &gone, sizeof gone))
    return lastwinerror();
  return {};
}

// ---- The move log --------------------------------------------------------------

logfile::logfile(logfile &&o) noexcept : handle(o.handle) {
  o.handle = -1;
}

logfile &logfile::operator=(logfile &&o) noexcept {
  if (this != &o) {
    if (open())
      CloseHandle(h(handle));
    handle = o.handle;
    o.handle = -1;
  }
  return *this;
}

logfile::~logfile() {
  if (open())
    CloseHandle(h(handle));
}

std::error_code openlog(const folder &dir, const char *name, bool write, logfile &out) {
  std::wstring w;
  if (std::error_code ec = extended(joined(dir.path, name), w))
    return ec;
  // By path first: under Wine the handle of a Unix link tells its target's.
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
      return discmixerr::log_is_link;
    if (attrs & FILE_ATTRIBUTE_DIRECTORY)
      return discmixerr::log_not_regular;
  }
  // No sharing at all: the log is this process's alone until it closes it,
  // and a second discmix's open fails at once instead of waiting.
  scopedhandle f(CreateFileW(w.c_str(), GENERIC_READ | (write ? GENERIC_WRITE : 0), 0, nullptr,
                             write ? OPEN_ALWAYS : OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (f.x == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
      return discmixerr::log_locked;
    return winerror(err);
  }
  if (GetFileType(f.x) != FILE_TYPE_DISK)
    return discmixerr::log_not_regular;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(f.x, &info))
    return lastwinerror();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return discmixerr::log_is_link;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return discmixerr::log_not_regular;
  // Emptying a file with other names would empty those too.
  if (info.nNumberOfLinks > 1)
    return discmixerr::log_has_links;
  logfile got;
  got.handle = v(f.release());
  out = std::move(got);
  return {};
}

std::error_code readlog(const logfile &log, std::string &out) {
  out.clear();
  HANDLE f = h(log.handle);
  // Read from the start; the next write still goes where it would have.
  LARGE_INTEGER zero = {}, at;
  if (!SetFilePointerEx(f, zero, &at, FILE_CURRENT) ||
      !SetFilePointerEx(f, zero, nullptr, FILE_BEGIN))
    return lastwinerror();
  std::error_code ec;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(f, buf, sizeof buf, &n, nullptr)) {
      ec = lastwinerror();
      break;
    }
    if (n == 0)
      break;
    out.append(buf, n);
  }
  if (!SetFilePointerEx(f, at, nullptr, FILE_BEGIN) && !ec)
    ec = lastwinerror();
  return ec;
}

std::error_code emptylog(logfile &log) {
  LARGE_INTEGER zero = {};
  if (!SetFilePointerEx(h(log.handle), zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h(log.handle)))
    return lastwinerror();
  return {};
}

std::error_code writelog(logfile &log, const char *data, std::size_t len) {
  // Text mode, as the runtime's text streams write: "\n" becomes "\r\n".
  std::string text;
  text.reserve(len + len / 16);
  for (std::size_t i = 0; i < len; ++i) {
    if (data[i] == '\n')
      text += '\r';
    text += data[i];
  }
  const char *at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD n = 0;
    const DWORD chunk = left > 1u << 30 ? 1u << 30 : static_cast<DWORD>(left);
    if (!WriteFile(h(log.handle), at, chunk, &n, nullptr))
      return lastwinerror();
    at += n;
    left -= n;
  }
  return {};
}

// ---- The console ----------------------------------------------------------------

namespace {

UINT savedcp = 0;

void restorecp() {
  if (savedcp != 0)
    SetConsoleOutputCP(savedcp);
}

bool isconsole(DWORD which) {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

} // namespace

void startup() {
  static bool done = false;
  if (done)
    return;
  done = true;
  // The program writes UTF-8. A console shows it once its output code page
  // is UTF-8 (given back at exit: the console may be the shell's); a pipe or
  // a file gets the bytes as they are. A reader that went away gives failed
  // writes here, never a signal.
  if (isconsole(STD_OUTPUT_HANDLE) || isconsole(STD_ERROR_HANDLE)) {
    const UINT cp = GetConsoleOutputCP();
    if (cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
      savedcp = cp;
      std::atexit(restorecp);
    }
  }
}

bool ownsconsole() {
  // A console shared with the shell that started us lists two processes or more.
  DWORD list[2];
  return GetConsoleProcessList(list, 2) == 1;
}

std::string itoa10(int num) {
  return std::to_string(num);
}

void clearconsole() {
  std::fflush(stdout);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  // Not a console (a pipe or a file): nothing to clear, nothing written.
  if (!GetConsoleScreenBufferInfo(out, &info))
    return;
  // What "cls" does, without starting a process.
  COORD home = {0, 0};
  DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD written;
  FillConsoleOutputCharacterW(out, L' ', cells, home, &written);
  FillConsoleOutputAttribute(out, info.wAttributes, cells, home, &written);
  SetConsoleCursorPosition(out, home);
}

void pausekey() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  // Only an interactive console can answer; a pipe, a file or NUL cannot.
  if (!GetConsoleMode(in, &mode))
    return;
  // What "pause" does, without starting a process: keys pressed before the
  // question do not answer it.
  std::fputs("Press any key to continue . . . ", stdout);
  std::fflush(stdout);
  FlushConsoleInputBuffer(in);
  for (;;) {
    INPUT_RECORD r;
    DWORD n = 0;
    if (!ReadConsoleInputW(in, &r, 1, &n) || n == 0)
      break;
    if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown)
      break;
  }
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

} // namespace platform

// The program's entry on Windows (linked with -municode): the wide command
// line, wildcards already expanded, becomes UTF-8 for the rest of the program.
extern "C" int wmain(int argc, wchar_t **argv) {
  platform::startup();
  std::vector<std::string> args(static_cast<std::size_t>(argc));
  std::vector<char *> ptrs;
  for (int i = 0; i < argc; ++i) {
    platform::toutf8(argv[i], std::wcslen(argv[i]), args[static_cast<std::size_t>(i)]);
    ptrs.push_back(args[static_cast<std::size_t>(i)].data());
  }
  ptrs.push_back(nullptr);
  return dispatch(argc, ptrs.data());
}
