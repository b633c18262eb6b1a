// Windows implementation of the platform calls for links and copies. Wide
// Win32 calls only, on extended-length paths (\\?\), converted from the UTF-8
// paths that the folders carry by windows.cpp's one conversion; a read and write loop of our own
// for the copies, so that progress never rests on a callback that Wine skips.
#include "platform/platform.h"

#include "common/errors.h"
#include "platform/windows_errors.h"
#include "platform/windows_paths.h"

#include <windows.h>

#include <vector>

namespace platform {

namespace {

std::error_code lastcode() {
  return winerror(GetLastError());
}

// The extended-length path of `name` in `dir`. A name never climbs out of its
// folder or names another stream.
std::error_code joined(const folder &dir, const std::string &name, std::wstring &out) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\:") != std::string::npos)
    return discmixerr::not_below_root;
  std::string path = dir.path;
  if (path.empty() || path.back() != '\\')
    path += '\\';
  return extended(path + name, out);
}

std::int64_t nsfromfiletime(const FILETIME &t) {
  const std::int64_t ticks = (static_cast<std::int64_t>(t.dwHighDateTime) << 32) |
                             static_cast<std::int64_t>(t.dwLowDateTime);
  return (ticks - 116444736000000000LL) * 100;
}

FILETIME filetimefromns(std::int64_t ns) {
  const std::int64_t ticks = ns / 100 + 116444736000000000LL;
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffff);
  t.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  return t;
}

HANDLE fh(const openfile &f) {
  return reinterpret_cast<HANDLE>(f.handle);
}

void fromhandleinfo(const BY_HANDLE_FILE_INFORMATION &info, entryinfo &out) {
  out = entryinfo{};
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    out.type = entryinfo::link;
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    out.type = entryinfo::dir;
  else
    out.type = entryinfo::file;
  out.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out.device = info.dwVolumeSerialNumber;
  out.id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out.links = info.nNumberOfLinks;
  out.mtimens = nsfromfiletime(info.ftLastWriteTime);
  out.readable = out.type == entryinfo::file;
}

// What stands at `path`, by its attributes, which show a link also under
// Wine, where a handle would report the link's target.
std::error_code plainfile(const std::wstring &path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return lastcode();
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
    return discmixerr::symlink_skipped;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY)
    return std::make_error_code(std::errc::is_a_directory);
  return {};
}

} // namespace

std::error_code holdfolder(const std::string &path, folder &out) {
  // A relative path is made full against the working folder this layer
  // keeps, as every other path is; names keep a trailing dot or blank.
  std::wstring ext;
  std::string full;
  if (std::error_code ec = syspath(path, ext, &full))
    return ec;
  DWORD attrs = GetFileAttributesW(ext.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    if (!CreateDirectoryW(ext.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return lastcode();
    attrs = GetFileAttributesW(ext.c_str());
  }
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return lastcode();
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY))
    return std::make_error_code(std::errc::not_a_directory);
  HANDLE f = CreateFileW(ext.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (f == INVALID_HANDLE_VALUE)
    return lastcode();
  folder got;
  got.handle = reinterpret_cast<std::intptr_t>(f);
  got.path = full;
  // "C:\x\" and "C:\x" are one folder; only a top folder keeps its separator.
  while (got.path.size() > 3 && got.path.back() == '\\')
    got.path.pop_back();
  out = std::move(got);
  return {};
}

std::error_code hardlinkat(const folder &from, const std::string &fromname, const folder &to,
                           const std::string &toname, std::int64_t expectsize) {
  std::wstring src, dst;
  if (std::error_code ec = joined(from, fromname, src))
    return ec;
  if (std::error_code ec = joined(to, toname, dst))
    return ec;
  if (std::error_code ec = plainfile(src))
    return ec;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(src.c_str(), GetFileExInfoStandard, &data))
    return lastcode();
  const std::int64_t size =
      (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  if (expectsize >= 0 && size != expectsize)
    return discmixerr::changed;
  // CreateHardLinkW never replaces an existing name.
  if (!CreateHardLinkW(dst.c_str(), src.c_str(), nullptr))
    return lastcode();
  return {};
}

std::error_code removefileat(const folder &dir, const std::string &name) {
  std::wstring w;
  if (std::error_code ec = joined(dir, name, w))
    return ec;
  if (std::error_code ec = plainfile(w))
    return ec;
  if (!DeleteFileW(w.c_str()))
    return lastcode();
  return {};
}

openfile::openfile(openfile &&o) noexcept : handle(o.handle) {
  o.handle = -1;
}

openfile &openfile::operator=(openfile &&o) noexcept {
  if (this != &o) {
    if (open())
      CloseHandle(fh(*this));
    handle = o.handle;
    o.handle = -1;
  }
  return *this;
}

openfile::~openfile() {
  if (open())
    CloseHandle(fh(*this));
}

std::error_code openread(const folder &dir, const std::string &name, openfile &out,
                         entryinfo &info) {
  std::wstring w;
  if (std::error_code ec = joined(dir, name, w))
    return ec;
  if (std::error_code ec = plainfile(w))
    return ec;
  HANDLE f = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (f == INVALID_HANDLE_VALUE)
    return lastcode();
  openfile got;
  got.handle = reinterpret_cast<std::intptr_t>(f);
  if (GetFileType(f) != FILE_TYPE_DISK)
    return discmixerr::not_regular;
  BY_HANDLE_FILE_INFORMATION bh;
  if (!GetFileInformationByHandle(f, &bh))
    return lastcode();
  fromhandleinfo(bh, info);
  if (info.type == entryinfo::dir)
    return std::make_error_code(std::errc::is_a_directory);
  if (info.type != entryinfo::file)
    return discmixerr::symlink_skipped;
  out = std::move(got);
  return {};
}

std::error_code createnew(const folder &dir, const std::string &name, openfile &out) {
  std::wstring w;
  if (std::error_code ec = joined(dir, name, w))
    return ec;
  HANDLE f =
      CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (f == INVALID_HANDLE_VALUE)
    return lastcode();
  openfile got;
  got.handle = reinterpret_cast<std::intptr_t>(f);
  out = std::move(got);
  return {};
}

std::error_code copysome(const openfile &in, const openfile &out, std::int64_t most,
                         std::int64_t &done) {
  done = 0;
  static std::vector<char> buf(1 << 20);
  const DWORD want =
      static_cast<DWORD>(std::min<std::int64_t>(most, static_cast<std::int64_t>(buf.size())));
  DWORD n = 0;
  if (!ReadFile(fh(in), buf.data(), want, &n, nullptr))
    return lastcode();
  for (DWORD at = 0; at < n;) {
    DWORD w = 0;
    if (!WriteFile(fh(out), buf.data() + at, n - at, &w, nullptr))
      return lastcode();
    at += w;
  }
  done = n;
  return {};
}

std::error_code readat(const openfile &f, std::int64_t offset, char *buf, std::size_t len,
                       std::size_t &got) {
  got = 0;
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset & 0xffffffff);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD n = 0;
  if (!ReadFile(fh(f), buf, static_cast<DWORD>(std::min<std::size_t>(len, 1u << 30)), &n, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF)
      return {};
    return lastcode();
  }
  got = n;
  return {};
}

std::error_code settime(const openfile &f, std::int64_t mtimens) {
  const FILETIME t = filetimefromns(mtimens);
  if (!SetFileTime(fh(f), nullptr, nullptr, &t))
    return lastcode();
  return {};
}

std::error_code flushfile(const openfile &f) {
  if (!FlushFileBuffers(fh(f)))
    return lastcode();
  return {};
}

std::error_code measurefile(const openfile &f, entryinfo &out) {
  BY_HANDLE_FILE_INFORMATION bh;
  if (!GetFileInformationByHandle(fh(f), &bh))
    return lastcode();
  fromhandleinfo(bh, out);
  return {};
}

std::error_code closefile(openfile &f) {
  if (!f.open())
    return {};
  HANDLE h = fh(f);
  f.handle = -1;
  if (!CloseHandle(h))
    return lastcode();
  return {};
}

std::error_code renamenew(const folder &dir, const std::string &fromname,
                          const std::string &toname) {
  std::wstring from, to;
  if (std::error_code ec = joined(dir, fromname, from))
    return ec;
  if (std::error_code ec = joined(dir, toname, to))
    return ec;
  if (std::error_code ec = plainfile(from))
    return ec;
  // Without MOVEFILE_REPLACE_EXISTING an existing name is never replaced.
  if (!MoveFileExW(from.c_str(), to.c_str(), 0))
    return lastcode();
  return {};
}

std::error_code volumeof(const folder &dir, volumeinfo &out) {
  out = volumeinfo{};
  std::wstring w;
  if (std::error_code ec = extended(dir.path, w))
    return ec;
  if (w.back() != L'\\')
    w += L'\\';
  ULARGE_INTEGER avail, total, freeall;
  if (!GetDiskFreeSpaceExW(w.c_str(), &avail, &total, &freeall))
    return lastcode();
  out.freebytes = avail.QuadPart;
  // The cluster size is asked of the volume's own top folder.
  wchar_t volume[MAX_PATH + 1];
  std::wstring plain;
  appendwide(dir.path, plain);
  if (plain.empty() || plain.back() != L'\\')
    plain += L'\\';
  if (GetVolumePathNameW(plain.c_str(), volume, MAX_PATH + 1)) {
    DWORD sectors = 0, bytes = 0, freeclusters = 0, clusters = 0;
    if (GetDiskFreeSpaceW(volume, &sectors, &bytes, &freeclusters, &clusters) && sectors != 0 &&
        bytes != 0)
      out.cluster = static_cast<std::uint64_t>(sectors) * bytes;
    wchar_t fsname[MAX_PATH + 1] = {};
    if (GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, nullptr, fsname,
                              MAX_PATH + 1) &&
        (lstrcmpiW(fsname, L"FAT") == 0 || lstrcmpiW(fsname, L"FAT32") == 0 ||
         lstrcmpiW(fsname, L"exFAT") == 0))
      out.timegrainns = 2000000000; // times in steps of 2 seconds
    else
      out.timegrainns = 100; // NTFS: 100-nanosecond ticks
  }
  return {};
}

std::error_code cutlog(logfile &log, std::int64_t length) {
  HANDLE f = reinterpret_cast<HANDLE>(log.handle);
  LARGE_INTEGER at;
  at.QuadPart = length;
  if (!SetFilePointerEx(f, at, nullptr, FILE_BEGIN) || !SetEndOfFile(f))
    return lastcode();
  return {};
}

bool outputisconsole() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int consolewidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) && info.dwSize.X > 0)
    return info.dwSize.X;
  return 80;
}

} // namespace platform
