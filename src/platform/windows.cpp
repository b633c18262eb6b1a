// Windows implementation of the platform layer. Only Win32 and Microsoft C
// runtime calls here. Runtime calls report through errno; Win32 calls through
// GetLastError, turned into the same std::errc values by winerror() below.
#include "platform/platform.h"

#include "common/errors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <direct.h>
#include <io.h>
#include <windows.h>

// The start-up code expands wildcards in the command line before main runs.
int _dowildcard = -1;

namespace platform {

namespace {

std::error_code lasterrno() {
  return {errno, std::generic_category()};
}

// The one GetLastError mapping: the codes a caller can act on become the
// portable std::errc values; anything else keeps its Win32 number.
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
    return std::make_error_code(std::errc::device_or_resource_busy);
  case ERROR_DIRECTORY:
    return std::make_error_code(std::errc::not_a_directory);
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

std::error_code lastwinerror() {
  return winerror(GetLastError());
}

} // namespace

std::error_code changedir(const std::string &path) {
  if (_chdir(path.c_str()) != 0)
    return lasterrno();
  return {};
}

std::error_code currentdir(std::string &out) {
  char buf[maxpath];
  if (_getcwd(buf, sizeof buf) == nullptr)
    return lasterrno();
  out.assign(buf);
  return {};
}

std::error_code filelength(const char *path, std::int64_t &length) {
  DWORD attrs = GetFileAttributesA(path);
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return lastwinerror();
  // A junction or symbolic link is never followed.
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
    return discmixerr::symlink_skipped;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY)
    return std::make_error_code(std::errc::is_a_directory);
  FILE *filein = std::fopen(path, "r");
  if (filein == nullptr)
    return lasterrno();
  _lseeki64(_fileno(filein), 0, SEEK_END);
  length = _lseeki64(_fileno(filein), 0, SEEK_CUR);
  std::fclose(filein);
  if (length < 0)
    return lasterrno();
  return {};
}

std::error_code enterfolder(const char *path) {
  DWORD attrs = GetFileAttributesA(path);
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    return discmixerr::symlink_skipped;
  return changedir(path);
}

std::error_code makefolder(const std::string &folder) {
  if (!CreateDirectoryA(folder.c_str(), nullptr))
    return lastwinerror();
  return {};
}

std::error_code movefile(const std::string &from, const std::string &to) {
  // Only a file is ever moved: an entry that became a folder since it was
  // catalogued stays where it is.
  DWORD attrs = GetFileAttributesA(from.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return lastwinerror();
  if (attrs & FILE_ATTRIBUTE_DIRECTORY)
    return std::make_error_code(std::errc::is_a_directory);
  // Only readable files are catalogued; one that cannot be opened for
  // reading any more is left alone as well.
  FILE *check = std::fopen(from.c_str(), "r");
  if (check == nullptr)
    return lasterrno();
  std::fclose(check);
  // MoveFileA never replaces an existing file.
  if (!MoveFileA(from.c_str(), to.c_str()))
    return lastwinerror();
  return {};
}

std::error_code removefolder(const std::string &folder) {
  if (!RemoveDirectoryA(folder.c_str()))
    return lastwinerror();
  return {};
}

namespace {

HANDLE h(const folder &f) {
  return reinterpret_cast<HANDLE>(f.handle);
}

std::string join(const std::string &dir, const std::string &name) {
  if (!dir.empty() && dir.back() == sep)
    return dir + name;
  return dir + sep + name;
}

// Holds `path` (a folder, already checked) by a handle that keeps it from
// being renamed or removed while it is held.
std::error_code holdpath(const std::string &path, folder &out) {
  HANDLE f = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (f == INVALID_HANDLE_VALUE)
    return lastwinerror();
  folder got;
  got.handle = reinterpret_cast<std::intptr_t>(f);
  got.path = path;
  out = std::move(got);
  return {};
}

// Tells what stands at `path` by its attributes, which also show a link
// under Wine, where a handle would report the link's target.
std::error_code isfolder(const std::string &path) {
  DWORD attrs = GetFileAttributesA(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return lastwinerror();
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
    return discmixerr::symlink_skipped;
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY))
    return std::make_error_code(std::errc::not_a_directory);
  return {};
}

std::int64_t filetimens(const FILETIME &t) {
  const std::int64_t ticks = (static_cast<std::int64_t>(t.dwHighDateTime) << 32) |
                             static_cast<std::int64_t>(t.dwLowDateTime);
  // 100-nanosecond ticks since 1601.
  return (ticks - 116444736000000000LL) * 100;
}

} // namespace

folder::folder(folder &&o) noexcept : handle(o.handle), path(std::move(o.path)) {
  o.handle = -1;
}

folder &folder::operator=(folder &&o) noexcept {
  if (this != &o) {
    if (held())
      CloseHandle(h(*this));
    handle = o.handle;
    path = std::move(o.path);
    o.handle = -1;
  }
  return *this;
}

folder::~folder() {
  if (held())
    CloseHandle(h(*this));
}

std::error_code holdcwd(folder &out) {
  std::string path;
  if (std::error_code ec = currentdir(path))
    return ec;
  return holdpath(path, out);
}

void resolvelevelbylevel(bool) {}

std::error_code holdbelow(const folder &base, const std::string &rel, folder &out) {
  std::string path = base.path;
  std::size_t start = 0;
  while (start < rel.size()) {
    std::size_t end = rel.find(sep, start);
    if (end == std::string::npos)
      end = rel.size();
    const std::string piece = rel.substr(start, end - start);
    start = end + 1;
    if (piece.empty())
      continue;
    if (piece == "." || piece == ".." || piece.find_first_of("/:") != std::string::npos)
      return discmixerr::not_below_root;
    path = join(path, piece);
    if (std::error_code ec = isfolder(path))
      return ec;
  }
  return holdpath(path, out);
}

std::error_code holdorcreate(const folder &parent, const std::string &name, folder &out,
                             bool &created) {
  created = false;
  if (name == "." || name == ".." || name.find_first_of("/:\\") != std::string::npos)
    return discmixerr::not_below_root;
  const std::string path = join(parent.path, name);
  std::error_code ec = isfolder(path);
  if (ec == std::errc::no_such_file_or_directory) {
    if (CreateDirectoryA(path.c_str(), nullptr))
      created = true;
    else if (GetLastError() != ERROR_ALREADY_EXISTS)
      return lastwinerror();
    ec = isfolder(path);
  }
  if (ec)
    return ec;
  return holdpath(path, out);
}

std::error_code measureat(const folder &dir, const std::string &name, entryinfo &out) {
  const std::string path = join(dir.path, name);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
    return lastwinerror();
  out = entryinfo{};
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    out.type = entryinfo::link;
  else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    out.type = entryinfo::dir;
  else
    out.type = entryinfo::file;
  out.size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  out.mtimens = filetimens(data.ftLastWriteTime);
  if (out.type != entryinfo::file)
    return {};
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (f == INVALID_HANDLE_VALUE)
    return {};
  out.readable = true;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(f, &info)) {
    out.device = info.dwVolumeSerialNumber;
    out.id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    out.links = info.nNumberOfLinks;
  }
  CloseHandle(f);
  return {};
}

std::error_code moveat(const folder &from, const std::string &fromname, const folder &to,
                       const std::string &toname, std::int64_t expectsize) {
  entryinfo info;
  if (std::error_code ec = measureat(from, fromname, info))
    return ec;
  if (info.type == entryinfo::dir)
    return std::make_error_code(std::errc::is_a_directory);
  if (info.type != entryinfo::file)
    return discmixerr::symlink_skipped;
  if (expectsize >= 0 && info.size != expectsize)
    return discmixerr::changed;
  if (!info.readable)
    return std::make_error_code(std::errc::permission_denied);
  // MoveFileA never replaces an existing file.
  if (!MoveFileA(join(from.path, fromname).c_str(), join(to.path, toname).c_str()))
    return lastwinerror();
  return {};
}

std::error_code removeat(const folder &dir, const std::string &name) {
  const std::string path = join(dir.path, name);
  if (std::error_code ec = isfolder(path))
    return ec;
  if (!RemoveDirectoryA(path.c_str()))
    return lastwinerror();
  return {};
}

logfile::logfile(logfile &&o) noexcept : handle(o.handle) {
  o.handle = -1;
}

logfile &logfile::operator=(logfile &&o) noexcept {
  if (this != &o) {
    if (open())
      CloseHandle(reinterpret_cast<HANDLE>(handle));
    handle = o.handle;
    o.handle = -1;
  }
  return *this;
}

logfile::~logfile() {
  if (open())
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

std::error_code openlog(const folder &dir, const char *name, bool write, logfile &out) {
  const std::string path = join(dir.path, name);
  DWORD attrs = GetFileAttributesA(path.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
      return discmixerr::log_is_link;
    if (attrs & FILE_ATTRIBUTE_DIRECTORY)
      return discmixerr::log_not_regular;
  }
  // Opened with no sharing: a second discmix cannot open it while this one runs.
  HANDLE f = CreateFileA(path.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, 0,
                         nullptr, write ? OPEN_ALWAYS : OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
      return discmixerr::log_locked;
    return winerror(err);
  }
  logfile got;
  got.handle = reinterpret_cast<std::intptr_t>(f);
  if (GetFileType(f) != FILE_TYPE_DISK)
    return discmixerr::log_not_regular;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(f, &info) && info.nNumberOfLinks > 1)
    return discmixerr::log_has_links;
  out = std::move(got);
  return {};
}

std::error_code readlog(const logfile &log, std::string &out) {
  out.clear();
  HANDLE f = reinterpret_cast<HANDLE>(log.handle);
  LARGE_INTEGER zero = {};
  if (!SetFilePointerEx(f, zero, nullptr, FILE_BEGIN))
    return lastwinerror();
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(f, buf, sizeof buf, &n, nullptr))
      return lastwinerror();
    if (n == 0)
      return {};
    out.append(buf, n);
  }
}

std::error_code emptylog(logfile &log) {
  HANDLE f = reinterpret_cast<HANDLE>(log.handle);
  LARGE_INTEGER zero = {};
  if (!SetFilePointerEx(f, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(f))
    return lastwinerror();
  return {};
}

std::error_code writelog(logfile &log, const char *data, std::size_t len) {
  // Text mode: every line feed goes out as a carriage return and a line feed.
  std::string text;
  text.reserve(len + len / 16);
  for (std::size_t i = 0; i < len; ++i) {
    if (data[i] == '\n')
      text += '\r';
    text += data[i];
  }
  HANDLE f = reinterpret_cast<HANDLE>(log.handle);
  const char *at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD n = 0;
    if (!WriteFile(f, at, static_cast<DWORD>(left), &n, nullptr))
      return lastwinerror();
    at += n;
    left -= n;
  }
  return {};
}

void startup() {}

bool ownsconsole() {
  // A console shared with the shell that started us lists two processes or more.
  DWORD list[2];
  return GetConsoleProcessList(list, 2) == 1;
}

std::string itoa10(int num) {
  char buf[12];
  _itoa(num, buf, 10);
  return buf;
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
  FillConsoleOutputCharacterA(out, ' ', cells, home, &written);
  FillConsoleOutputAttribute(out, info.wAttributes, cells, home, &written);
  SetConsoleCursorPosition(out, home);
}

void pausekey() {
  DWORD mode;
  // Only an interactive console can answer; a pipe, a file or NUL cannot.
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode))
    return;
  std::fflush(stdout);
  std::system("pause");
}

} // namespace platform
