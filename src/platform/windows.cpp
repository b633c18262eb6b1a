// Windows implementation of the platform layer's files, folders and move log:
// wide Win32 calls only. Paths arrive as UTF-8 and become extended-length
// UTF-16 paths here (wintext.h), so neither the code page nor the 260
// characters of the process's current directory limit them; the walk's
// relative names resolve against the working folder that this layer keeps
// (workdir.h), every other call's against a held folder. Errors come from
// GetLastError, turned into std::errc values or discmix's own reasons by
// winerror() below.
#include "platform/platform.h"
#include "platform/testing.h"
#include "platform/windows_internal.h"
#include "platform/wintext.h"
#include "platform/workdir.h"

#include "platform/errors.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <unordered_map>
#include <vector>
#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

namespace platform {

void handle::reset(std::intptr_t v) noexcept {
  if (value != -1)
    CloseHandle(reinterpret_cast<HANDLE>(value));
  value = v;
}

namespace {

using win::extended;
using win::joined;
using win::plainname;
using win::toutf8;
using winfs::classifyattrs;
using winfs::h;
using winfs::lasterror;
using winfs::own;
using winfs::winerror;

// ---- The working folder -----------------------------------------------------
// The process's one working folder (workdir.h): the walk's calls alone move
// it and resolve against it; every call that is given a held folder names
// its entries from that folder's path instead.

win::workdir wd;

// How the file system spells the last name of the plain full path `path`.
bool fsspell(const std::string &path, std::string &name) {
  std::wstring w;
  if (extended(path, w))
    return false;
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileExW(w.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (f == INVALID_HANDLE_VALUE)
    return false;
  FindClose(f);
  name = toutf8(fd.cFileName);
  return true;
}

// Takes the working folder from the process's own, once, at first use.
void ensurecwd() {
  if (wd.known)
    return;
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring w(n, L'\0');
  n = GetCurrentDirectoryW(n, w.data());
  w.resize(n);
  std::string start;
  toutf8(w.data(), w.size(), start);
  win::startworkdir(wd, start, fsspell);
}

// Keeps the process's own current directory on the working folder where it
// can hold it, so that the runtime's relative names (a stream opened by name)
// still mean this folder; a folder too deep for it leaves it where it was.
// Done when the working folder is asked for, which is what a run does before
// it opens anything by name.
void syncprocess() {
  if (wd.path == wd.synced)
    return;
  std::wstring w;
  if (wd.path.size() >= MAX_PATH - 2 || !win::appendwide(wd.path, w))
    return;
  if (SetCurrentDirectoryW(w.c_str()))
    wd.synced = wd.path;
}

// Opens one folder level (plain full path `full`), held so that it cannot be
// renamed or removed meanwhile (no FILE_SHARE_DELETE). Unless `follow`, a
// reparse point is refused twice: by its attributes read by path (under Wine
// a handle on a Unix link tells its target's) and by the handle's own.
// `known`, when not INVALID_FILE_ATTRIBUTES, is what the caller has just read
// by the same path, so that it is not read twice.
std::error_code openfolder(const std::string &full, bool follow, handle &out,
                           DWORD known = INVALID_FILE_ATTRIBUTES) {
  std::wstring w;
  if (std::error_code ec = extended(full, w))
    return ec;
  DWORD attrs = known != INVALID_FILE_ATTRIBUTES ? known : GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return lasterror();
  if (!follow && (attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    return discmixerr::symlink_skipped;
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY))
    return std::make_error_code(std::errc::not_a_directory);
  handle f = own(CreateFileW(
      w.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
  if (!f.valid())
    return lasterror();
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(h(f), FileAttributeTagInfo, &tag, sizeof tag))
    return lasterror();
  if (!follow && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return discmixerr::symlink_skipped;
  if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::make_error_code(std::errc::not_a_directory);
  out = std::move(f);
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

} // namespace

namespace winfs {

void step() {
  // Read once; unset (every real run), a step costs one load.
  static const long stopat = [] {
    wchar_t buf[32];
    std::wstring name;
    for (const char *c = stopatvariable; *c; ++c)
      name += static_cast<wchar_t>(*c);
    const DWORD n = GetEnvironmentVariableW(name.c_str(), buf, 32);
    return n > 0 && n < 32 ? std::wcstol(buf, nullptr, 10) : 0L;
  }();
  static LONG steps = 0;
  if (stopat > 0 && InterlockedIncrement(&steps) >= stopat)
    TerminateProcess(GetCurrentProcess(), 137);
}

bool linkedaway(HANDLE f, const std::string &full) {
  std::string final;
  // Nothing to tell by: the attributes, which show a reparse point on
  // Windows, are all there is.
  if (!finalpath(f, full.size(), final))
    return false;
  // A name's trailing dots and blanks, which the reported path may leave
  // out, say nothing of a link.
  auto trimmed = [](std::string p) {
    while (!p.empty() && (p.back() == '.' || p.back() == ' '))
      p.pop_back();
    return p;
  };
  if (samepath(final, full) || samepath(trimmed(final), trimmed(full)))
    return false;
  const std::size_t cut = full.find_last_of('\\');
  if (cut == std::string::npos)
    return true;
  // The folder's own reported path, asked once a folder: the files of a
  // folder reached by a drive letter of a share report the share's path.
  thread_local std::string folder, folderfinal;
  const std::string above = full.substr(0, cut == 2 ? 3 : cut);
  if (above != folder) {
    folder.clear();
    std::wstring w;
    if (extended(above, w))
      return true;
    handle d = own(CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!d.valid() || !finalpath(h(d), above.size(), folderfinal))
      return true;
    folder = above;
  }
  return !samepath(trimmed(final), trimmed(joined(folderfinal, full.substr(cut + 1))));
}

} // namespace winfs

namespace {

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
std::error_code openwidefile(const std::wstring &w, DWORD access, handle &out, openinfo &info) {
  handle f = own(CreateFileW(
      w.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!f.valid())
    return notregularopen(GetLastError());
  if (GetFileType(h(f)) != FILE_TYPE_DISK)
    return discmixerr::not_regular;
  FILE_ATTRIBUTE_TAG_INFO tag;
  FILE_STANDARD_INFO st;
  if (!GetFileInformationByHandleEx(h(f), FileAttributeTagInfo, &tag, sizeof tag) ||
      !GetFileInformationByHandleEx(h(f), FileStandardInfo, &st, sizeof st))
    return lasterror();
  info.attrs = tag.FileAttributes;
  info.size = st.EndOfFile.QuadPart;
  if (std::error_code ec = classifyattrs(info.attrs))
    return ec;
  out = std::move(f);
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
    return lasterror();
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
  // Read and delete rights in one open: a file another program holds
  // without sharing its deletion stays, "in use". What stands there is told
  // from the handle (a folder or a reparse point is opened as itself and
  // refused), not asked by its path first, which costs as much again.
  handle f;
  openinfo info;
  if (std::error_code ec = openwidefile(w, GENERIC_READ | DELETE, f, info))
    return ec;
  // A link to a file elsewhere would be renamed as that file under Wine.
  if (winfs::linkedaway(h(f), from))
    return discmixerr::symlink_skipped;
  if (expectsize >= 0 && info.size != expectsize)
    return discmixerr::changed;
  return renameopen(h(f), to);
}

} // namespace

// ---- What the Windows files share (windows_internal.h) --------------------------

namespace winfs {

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

std::error_code syspath(const std::string &path, std::wstring &out, std::string *full) {
  ensurecwd();
  std::string f;
  win::fullpath(path, wd.path, f);
  win::finishplain(f);
  std::error_code ec = extended(f, out);
  if (full != nullptr)
    *full = std::move(f);
  return ec;
}

std::error_code classifyattrs(DWORD attrs) {
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
    return discmixerr::symlink_skipped;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY)
    return std::make_error_code(std::errc::is_a_directory);
  return {};
}

std::error_code plainfile(const std::wstring &path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return lasterror();
  return classifyattrs(attrs);
}

std::error_code plainfolder(const std::wstring &path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return lasterror();
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
    return discmixerr::symlink_skipped;
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY))
    return std::make_error_code(std::errc::not_a_directory);
  return {};
}

std::error_code entrypath(const folder &dir, const std::string &name, std::wstring &out) {
  if (!plainname(name))
    return discmixerr::not_below_root;
  return extended(joined(dir.path, name), out);
}

void fill(const BY_HANDLE_FILE_INFORMATION &info, entryinfo &out) {
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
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
  std::int64_t since = ticks - 116444736000000000LL;
  std::int64_t rest = since % 10000000;
  if (rest < 0)
    rest += 10000000;
  out.mtime.sec = (since - rest) / 10000000;
  out.mtime.nsec = static_cast<std::int32_t>(rest * 100);
}

std::error_code writewhole(HANDLE f, const char *data, std::size_t len) {
  while (len > 0) {
    DWORD n = 0;
    const DWORD chunk = len > 1u << 30 ? 1u << 30 : static_cast<DWORD>(len);
    if (!WriteFile(f, data, chunk, &n, nullptr))
      return lasterror();
    if (n == 0)
      return std::make_error_code(std::errc::io_error);
    data += n;
    len -= n;
  }
  return {};
}

} // namespace winfs

// ---- The working folder and the walk ------------------------------------------

std::error_code changedir(const std::string &path) {
  std::string full;
  std::wstring w;
  if (std::error_code ec = winfs::syspath(path, w, &full))
    return ec;
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return lasterror();
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY))
    return std::make_error_code(std::errc::not_a_directory);
  // Its names are spelled as the file system holds them once it is asked
  // for, so that one folder has one text however it was named.
  win::moveworkdir(wd, full, false);
  return {};
}

std::error_code currentdir(std::string &out) {
  ensurecwd();
  win::spellworkdir(wd, fsspell);
  win::forgetlisted(wd);
  syncprocess();
  out = wd.path;
  return {};
}

bool samepath(const std::string &a, const std::string &b) {
  // Text alone: both in the form in which spellings compare, then compared
  // as the file system compares names.
  std::wstring x, y;
  if (!win::appendwide(win::compareform(a), x) || !win::appendwide(win::compareform(b), y))
    return a == b;
  return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                              static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

bool encodable(const std::string &path) {
  std::wstring w;
  return win::appendwide(path, w);
}

struct listing {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data;
  bool pending = false; ///< `data` holds an entry not yet returned
  std::error_code ec;   ///< why the listing stopped early
  std::string name;     ///< the entry last returned
  win::seenfolder seenhere;
};

listing *openlisting(const char *dirname, std::error_code &ec) {
  std::string full;
  std::wstring w;
  if ((ec = winfs::syspath(dirname, w, &full)))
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
      if (err != ERROR_NO_MORE_FILES)
        l->ec = winerror(err);
      else // A whole listing: what it saw serves the examination of its entries.
        win::keeplisting(wd, std::move(l->seenhere));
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
  l->seenhere.entries[l->name] = {static_cast<std::uint32_t>(l->data.dwFileAttributes), size};
  return l->name.c_str();
}

std::error_code closelisting(listing *l) {
  std::error_code ec = l->ec;
  if (l->find != INVALID_HANDLE_VALUE && !FindClose(l->find) && !ec)
    ec = lasterror();
  delete l;
  return ec;
}

std::error_code filelength(const char *path, std::int64_t &length) {
  ensurecwd();
  const std::string name = path;
  if (win::replacedname(name))
    return discmixerr::name_replaced;
  std::string full;
  std::wstring w;
  const win::seenentry *known = plainname(name) ? win::lookup(wd, name) : nullptr;
  if (known != nullptr)
    full = joined(wd.path, name);
  else
    win::fullpath(name, wd.path, full);
  if (std::error_code ec = extended(full, w))
    return ec;
  DWORD attrs;
  if (known != nullptr) {
    attrs = known->attrs;
  } else {
    attrs = GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
      return lasterror();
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
    handle f = own(CreateFileW(
        w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!f.valid())
      return notregularopen(GetLastError());
    if (winfs::linkedaway(h(f), full))
      return discmixerr::symlink_skipped;
    length = known->size;
    return {};
  }
  handle f;
  openinfo info;
  if (std::error_code ec = openwidefile(w, GENERIC_READ, f, info))
    return ec;
  if (winfs::linkedaway(h(f), full))
    return discmixerr::symlink_skipped;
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
  // Two names of one folder that differ in case alone (a Unix folder under
  // Wine) are one name to Windows: whichever were moved, the other would
  // stand in its way, on the disc and again on its way back. Neither is
  // taken.
  std::unordered_map<std::wstring, std::size_t> seen;
  std::vector<bool> twin(names.size(), false);
  for (std::size_t i = 0; i < names.size(); ++i) {
    win::wide w;
    if (!win::appendwide(names[i], w) || w.empty())
      continue;
    std::wstring upper(w.begin(), w.end());
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    const auto [at, fresh] = seen.emplace(std::move(upper), i);
    if (!fresh)
      twin[i] = twin[at->second] = true;
  }
  // Each is one name of a listing: one that Windows cannot hold is never
  // read as a path (a backslash in it would lead elsewhere) and never planned.
  for (std::size_t i = 0; i < names.size(); ++i)
    out[i].ec = twin[i]                      ? std::error_code(discmixerr::name_case_twin)
                : win::foreignname(names[i]) ? std::error_code(discmixerr::name_not_windows)
                                             : filelength(names[i], out[i].length);
}

std::error_code enterfolder(const char *path) {
  ensurecwd();
  const std::string name = path;
  if (win::replacedname(name))
    return discmixerr::name_replaced;
  if (win::foreignname(name))
    return discmixerr::name_not_windows;
  std::string full;
  std::wstring w;
  const bool listedname = plainname(name) && win::lookup(wd, name) != nullptr;
  if (std::error_code ec = winfs::syspath(name, w, &full))
    return ec;
  // Read now, not taken from the listing: the folder is about to be walked.
  if (std::error_code ec = winfs::plainfolder(w))
    return ec;
  // A name from the listing is spelled as the file system holds it.
  win::moveworkdir(wd, full, listedname && wd.spelledto >= wd.path.size());
  return {};
}

// ---- Folders held open ---------------------------------------------------------

std::error_code holdcwd(folder &out) {
  ensurecwd();
  win::spellworkdir(wd, fsspell);
  folder got;
  // The root may itself be named through a link, as on Linux.
  if (std::error_code ec = openfolder(wd.path, true, got.sys))
    return ec;
  got.path = wd.path;
  out = std::move(got);
  return {};
}

void startwatch(pathwatch &w) {
  // A held folder keeps its path by itself: nothing to watch.
  w.keeps = heldkeepspath;
}

bool watchheld(pathwatch &w, const folder &, const std::string &, const folder &, bool) {
  return w.keeps;
}

bool heldstill(pathwatch &) {
  return true;
}

bothstill heldstill(pathwatch &, pathwatch &) {
  return {};
}

void resolvelevelbylevel(bool) {
  // Windows tries its quicker ways first and goes level by level after them.
}

std::error_code holdbelow(const folder &base, const std::string &rel, folder &out) {
  folder got;
  got.path = base.path;
  if (rel.empty()) {
    HANDLE dup;
    if (!DuplicateHandle(GetCurrentProcess(), h(base.sys), GetCurrentProcess(), &dup, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
      return lasterror();
    got.sys = own(dup);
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
  auto take = [&](handle &held) {
    got.path = path;
    got.sys = std::move(held);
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
      handle held =
          own(CreateFileW(w.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      std::string final;
      if (held.valid() &&
          (GetFileAttributesW(w.c_str()) &
           (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY &&
          finalpath(h(held), path.size(), final) && final == path)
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
      if (std::error_code ec = winfs::plainfolder(w))
        return ec;
    }
    handle held;
    if (std::error_code ec = openfolder(path, false, held))
      return ec;
    std::string final;
    if (finalpath(h(held), path.size(), final) && samepath(final, path))
      return take(held);
    // Somewhere else, or no final path to tell: level by level below.
  }
  // Each level is opened while the one above is held, so that none of them
  // can be swapped for a link between its test and the next level's.
  handle above;
  std::string reached = base.path;
  for (const std::string &name : levels) {
    reached = joined(reached, name);
    handle next;
    if (std::error_code ec = openfolder(reached, false, next))
      return ec;
    above = std::move(next);
  }
  return take(above);
}

namespace {

// Makes the new folder `w` (an extended path) and holds it, in one call:
// what this call made is a folder and no link, so it needs no question
// after it (under Wine the make, the open and the question were each a
// round trip to its server). Anything standing there gives file_exists.
std::error_code makeheld(const std::wstring &w, handle &out) {
  std::wstring nt = w;
  nt.replace(0, 4, L"\\??\\");
  UNICODE_STRING name;
  name.Buffer = nt.data();
  name.Length = name.MaximumLength = static_cast<USHORT>(nt.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  IO_STATUS_BLOCK io;
  HANDLE made = nullptr;
  // The access and sharing of every folder this layer holds (openfolder).
  const NTSTATUS st = NtCreateFile(
      &made, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &oa, &io,
      nullptr, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
      FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
  if (st < 0)
    return winfs::winerror(RtlNtStatusToDosError(st));
  out = own(made);
  return {};
}

} // namespace

std::error_code holdorcreate(const folder &parent, const std::string &name, folder &out,
                             bool &created, bool) {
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
      return lasterror();
    folder got;
    winfs::step();
    const std::error_code ec = makeheld(w, got.sys);
    if (!ec) {
      created = true;
      got.path = full;
      out = std::move(got);
      return {};
    }
    // Made meanwhile by another: opened below as any folder found.
    if (ec != std::errc::file_exists)
      return ec;
  }
  // Opened by name, refusing a reparse point: what stands there now is used
  // only when it is a folder, whoever made it. What stood there before is
  // not asked about twice; what was made or found made meanwhile is.
  folder got;
  if (std::error_code ec = openfolder(full, false, got.sys, attrs))
    return ec;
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
    return lasterror();
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
    // Never opened: what a link leads to is not measured.
    out.type = entryinfo::link;
    return {};
  }
  // Opened for reading where it can be, which also answers "readable";
  // otherwise for its attributes alone.
  handle f = own(CreateFileW(
      w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  const bool readable = f.valid();
  if (!readable) {
    f = own(CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                        nullptr));
    if (!f.valid())
      return lasterror();
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h(f), &info))
    return lasterror();
  winfs::fill(info, out);
  if (GetFileType(h(f)) != FILE_TYPE_DISK)
    out.type = entryinfo::other;
  out.readable = readable && out.type == entryinfo::file;
  return {};
}

std::error_code moveat(const folder &from, const std::string &fromname, const folder &to,
                       const std::string &toname, std::int64_t expectsize) {
  if (!plainname(fromname) || !plainname(toname))
    return discmixerr::not_below_root;
  // Both folders are held, so their paths name them still.
  winfs::step();
  return movemeasured(joined(from.path, fromname), joined(to.path, toname), expectsize);
}

std::error_code removeat(const folder &dir, const std::string &name) {
  std::wstring w;
  if (std::error_code ec = winfs::entrypath(dir, name, w))
    return ec;
  if (std::error_code ec = winfs::plainfolder(w))
    return ec;
  handle f = own(CreateFileW(w.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!f.valid())
    return lasterror();
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(h(f), FileAttributeTagInfo, &tag, sizeof tag))
    return lasterror();
  if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return discmixerr::symlink_skipped;
  if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::make_error_code(std::errc::not_a_directory);
  // Removed through the handle that was tested; a folder that is not empty
  // refuses and stays.
  winfs::step();
  FILE_DISPOSITION_INFO gone = {TRUE};
  if (!SetFileInformationByHandle(h(f), FileDispositionInfo, &gone, sizeof gone))
    return lasterror();
  return {};
}

// ---- The move log --------------------------------------------------------------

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
  // No sharing at all: the log is this process's alone until it closes it.
  // Another discmix is kept off by the lock of the folder itself (taken
  // first), so an open that the sharing refuses is another program's.
  handle f = own(CreateFileW(w.c_str(), GENERIC_READ | (write ? GENERIC_WRITE : 0), 0, nullptr,
                             write ? OPEN_ALWAYS : OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!f.valid()) {
    const DWORD err = GetLastError();
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
      return discmixerr::log_in_use;
    return winerror(err);
  }
  if (GetFileType(h(f)) != FILE_TYPE_DISK)
    return discmixerr::log_not_regular;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h(f), &info))
    return lasterror();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return discmixerr::log_is_link;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return discmixerr::log_not_regular;
  // Emptying a file with other names would empty those too.
  if (info.nNumberOfLinks > 1)
    return discmixerr::log_has_links;
  out.sys = std::move(f);
  return {};
}

std::error_code readlog(const logfile &log, std::string &out) {
  out.clear();
  HANDLE f = h(log.sys);
  // Read from the start; the next write still goes where it would have.
  LARGE_INTEGER zero = {}, at;
  if (!SetFilePointerEx(f, zero, &at, FILE_CURRENT) ||
      !SetFilePointerEx(f, zero, nullptr, FILE_BEGIN))
    return lasterror();
  // Room for the whole log at once: grown piece by piece, a long log would
  // stand in memory twice while its string moves.
  LARGE_INTEGER size;
  if (GetFileSizeEx(f, &size) && size.QuadPart > 0)
    out.reserve(static_cast<std::size_t>(size.QuadPart));
  std::error_code ec;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(f, buf, sizeof buf, &n, nullptr)) {
      ec = lasterror();
      break;
    }
    if (n == 0)
      break;
    out.append(buf, n);
  }
  if (!SetFilePointerEx(f, at, nullptr, FILE_BEGIN) && !ec)
    ec = lasterror();
  return ec;
}

std::error_code emptylog(logfile &log) {
  LARGE_INTEGER zero = {};
  if (!SetFilePointerEx(h(log.sys), zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h(log.sys)))
    return lasterror();
  return {};
}

std::error_code cutlog(logfile &log, std::int64_t length) {
  LARGE_INTEGER at;
  at.QuadPart = length;
  if (!SetFilePointerEx(h(log.sys), at, nullptr, FILE_BEGIN) || !SetEndOfFile(h(log.sys)))
    return lasterror();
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
  return winfs::writewhole(h(log.sys), text.data(), text.size());
}

} // namespace platform
