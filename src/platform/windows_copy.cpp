// Windows implementation of the platform calls for links, copies and files
// written whole. Wide Win32 calls only, on extended-length paths (\\?\) of
// names in held folders (windows_internal.h); a read and write loop of our
// own for the copies, so that progress never rests on a callback that Wine
// skips.
#include "platform/files.h"
#include "platform/testing.h"
#include "platform/windows_internal.h"
#include "platform/wintext.h"

#include "platform/errors.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

using winfs::entrypath;
using winfs::h;
using winfs::lasterror;
using winfs::linkedaway;
using winfs::own;
using winfs::plainfile;
using winfs::plainfolder;

// 100-nanosecond ticks since 1601.
std::int64_t ticksof(const filetime &when) {
  return (when.sec + 11644473600LL) * 10000000 + when.nsec / 100;
}

filetime timeofticks(std::int64_t ticks) {
  const std::int64_t since = ticks - 116444736000000000LL;
  std::int64_t rest = since % 10000000;
  if (rest < 0)
    rest += 10000000;
  filetime t;
  t.sec = (since - rest) / 10000000;
  t.nsec = static_cast<std::int32_t>(rest * 100);
  return t;
}

FILETIME filetimeof(const filetime &when) {
  const std::int64_t ticks = ticksof(when);
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffff);
  t.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  return t;
}

// The attributes a file may be given back: not those the file system keeps
// of its own (compressed, sparse, encrypted, a reparse point).
constexpr DWORD givenattributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// An entry as links and copies measure it: a regular file counts as
// readable, and the open that copies it tells otherwise.
void measured(const BY_HANDLE_FILE_INFORMATION &info, entryinfo &out) {
  out = entryinfo{};
  winfs::fill(info, out);
  out.readable = out.type == entryinfo::file;
}

} // namespace

std::error_code holdfolder(const std::string &path, folder &out, bool create) {
  // A relative path is made full against the working folder this layer
  // keeps, as every other path is; names keep a trailing dot or blank.
  std::wstring ext;
  std::string full;
  if (std::error_code ec = winfs::syspath(path, ext, &full))
    return ec;
  DWORD attrs = GetFileAttributesW(ext.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES && create) {
    if (!CreateDirectoryW(ext.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return lasterror();
    attrs = GetFileAttributesW(ext.c_str());
  }
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return lasterror();
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY))
    return std::make_error_code(std::errc::not_a_directory);
  folder got;
  got.sys = own(CreateFileW(ext.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!got.held())
    return lasterror();
  got.path = full;
  // "C:\x\" and "C:\x" are one folder; only a top folder keeps its separator.
  while (got.path.size() > 3 && got.path.back() == '\\')
    got.path.pop_back();
  out = std::move(got);
  return {};
}

std::error_code identify(const folder &f, identity &out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h(f.sys), &info))
    return lasterror();
  out.device = info.dwVolumeSerialNumber;
  out.id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return {};
}

std::error_code lockfolder(const folder &f, folderlock &out) {
  // A folder cannot be locked by itself here: a kernel object named by its
  // identity stands for the lock while this process holds it, whatever path
  // or spelling another run reached the folder by.
  identity id;
  if (std::error_code ec = identify(f, id))
    return ec;
  wchar_t name[64];
  _snwprintf(name, 64, L"Local\\discmix-%08llx-%016llx", static_cast<unsigned long long>(id.device),
             static_cast<unsigned long long>(id.id));
  name[63] = L'\0';
  // A run that has just ended may keep its object standing for a moment
  // while the system (Wine's server above all) takes its process down: asked
  // again for half a second before another discmix is said to be at work.
  for (int tries = 0;; ++tries) {
    HANDLE m = CreateMutexW(nullptr, FALSE, name);
    if (m == nullptr)
      return lasterror();
    folderlock got;
    got.sys = own(m);
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      out = std::move(got);
      return {};
    }
    if (tries == 20)
      return discmixerr::log_locked;
    got = folderlock{};
    Sleep(25);
  }
}

std::error_code hardlinkat(const folder &from, const std::string &fromname, const folder &to,
                           const std::string &toname, std::int64_t expectsize) {
  std::wstring src, dst;
  if (std::error_code ec = entrypath(from, fromname, src))
    return ec;
  if (std::error_code ec = entrypath(to, toname, dst))
    return ec;
  if (std::error_code ec = plainfile(src))
    return ec;
  // Under Wine a link to a file elsewhere shows as that file: the handle's
  // own path tells it.
  {
    handle f = own(CreateFileW(src.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!f.valid())
      return lasterror();
    if (linkedaway(h(f), win::joined(from.path, fromname)))
      return discmixerr::symlink_skipped;
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(src.c_str(), GetFileExInfoStandard, &data))
    return lasterror();
  const std::int64_t size =
      (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  if (expectsize >= 0 && size != expectsize)
    return discmixerr::changed;
  // CreateHardLinkW never replaces an existing name.
  if (!CreateHardLinkW(dst.c_str(), src.c_str(), nullptr))
    return lasterror();
  return {};
}

std::error_code removefileat(const folder &dir, const std::string &name) {
  std::wstring w;
  if (std::error_code ec = entrypath(dir, name, w))
    return ec;
  if (std::error_code ec = plainfile(w))
    return ec;
  handle f = own(CreateFileW(w.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!f.valid())
    return lasterror();
  // A link to a file elsewhere (which Wine shows as that file) is never
  // removed in its place: the file it leads to would go.
  if (linkedaway(h(f), win::joined(dir.path, name)))
    return discmixerr::symlink_skipped;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(h(f), FileBasicInfo, &basic, sizeof basic))
    return lasterror();
  if (basic.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
    return discmixerr::not_regular;
  winfs::step();
  // A read-only file refuses to lose a name. The attribute belongs to the
  // file, not to the name, so the other names of a link keep it: the system
  // is asked to remove the name regardless, where it can.
  // The class and flags of Windows 10 1809, named here since the build
  // targets older systems too (which refuse the class and take the path below).
  const auto dispositionex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
  struct {
    DWORD flags = 0x1 | 0x10; // delete, ignoring the read-only attribute
  } gone;
  if (SetFileInformationByHandle(h(f), dispositionex, &gone, sizeof gone))
    return {};
  FILE_DISPOSITION_INFO plain = {TRUE};
  if (!(basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
    if (!SetFileInformationByHandle(h(f), FileDispositionInfo, &plain, sizeof plain))
      return lasterror();
    return {};
  }
  // Older systems: the attribute is taken off for the removal and given back
  // through the same handle before it closes, so the names that remain keep it.
  FILE_BASIC_INFO writable = basic;
  writable.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (writable.FileAttributes == 0)
    writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  writable.CreationTime.QuadPart = writable.LastAccessTime.QuadPart = 0;
  writable.LastWriteTime.QuadPart = writable.ChangeTime.QuadPart = 0; // times unchanged
  if (!SetFileInformationByHandle(h(f), FileBasicInfo, &writable, sizeof writable))
    return lasterror();
  std::error_code ec;
  if (!SetFileInformationByHandle(h(f), FileDispositionInfo, &plain, sizeof plain))
    ec = lasterror();
  FILE_BASIC_INFO back = basic;
  back.CreationTime.QuadPart = back.LastAccessTime.QuadPart = 0;
  back.LastWriteTime.QuadPart = back.ChangeTime.QuadPart = 0;
  if (!SetFileInformationByHandle(h(f), FileBasicInfo, &back, sizeof back) && !ec) {
    // The file would stay without its attribute: the name stays too, and
    // the failure is told.
    ec = lasterror();
    FILE_DISPOSITION_INFO keep = {FALSE};
    SetFileInformationByHandle(h(f), FileDispositionInfo, &keep, sizeof keep);
  }
  return ec;
}

std::error_code openread(const folder &dir, const std::string &name, openfile &out,
                         entryinfo &info) {
  std::wstring w;
  if (std::error_code ec = entrypath(dir, name, w))
    return ec;
  if (std::error_code ec = plainfile(w))
    return ec;
  openfile got;
  got.sys = own(CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!got.open())
    return lasterror();
  if (GetFileType(h(got.sys)) != FILE_TYPE_DISK)
    return discmixerr::not_regular;
  if (linkedaway(h(got.sys), win::joined(dir.path, name)))
    return discmixerr::symlink_skipped;
  BY_HANDLE_FILE_INFORMATION bh;
  if (!GetFileInformationByHandle(h(got.sys), &bh))
    return lasterror();
  measured(bh, info);
  if (info.type == entryinfo::dir)
    return std::make_error_code(std::errc::is_a_directory);
  if (info.type != entryinfo::file)
    return discmixerr::symlink_skipped;
  out = std::move(got);
  return {};
}

std::error_code createnew(const folder &dir, const std::string &name, openfile &out) {
  std::wstring w;
  if (std::error_code ec = entrypath(dir, name, w))
    return ec;
  winfs::step();
  handle f =
      own(CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!f.valid())
    return lasterror();
  out.sys = std::move(f);
  return {};
}

std::error_code copysome(const openfile &in, std::int64_t offset, const openfile &out,
                         std::int64_t most, std::int64_t &done) {
  done = 0;
  static thread_local std::vector<char> buf(1 << 20);
  const DWORD want =
      static_cast<DWORD>(std::min<std::int64_t>(most, static_cast<std::int64_t>(buf.size())));
  // Read at its offset, as readat reads: a thread reading the same file
  // beside this one does not move what is copied.
  OVERLAPPED from = {};
  from.Offset = static_cast<DWORD>(offset & 0xffffffff);
  from.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD n = 0;
  if (!ReadFile(h(in.sys), buf.data(), want, &n, &from)) {
    if (GetLastError() == ERROR_HANDLE_EOF)
      return {};
    return lasterror();
  }
  for (DWORD at = 0; at < n;) {
    DWORD w = 0;
    if (!WriteFile(h(out.sys), buf.data() + at, n - at, &w, nullptr))
      return lasterror();
    at += w;
  }
  done = n;
  return {};
}

std::error_code copyrange(const openfile &in, std::int64_t offset, std::int64_t length,
                          const openfile &out, std::int64_t &done) {
  done = 0;
  // As a copy is made: the new file's position follows the writes, the
  // original's is never used.
  while (done < length) {
    std::int64_t n = 0;
    if (std::error_code ec = copysome(in, offset + done, out, length - done, n))
      return ec;
    if (n == 0)
      break;
    done += n;
  }
  return {};
}

std::error_code writeall(const openfile &f, const char *data, std::size_t len) {
  winfs::step();
  return winfs::writewhole(h(f.sys), data, len);
}

std::error_code readstream(const std::string &, std::string &, bool &stream) {
  // Windows names no pipe or terminal by a path a pattern file is given by.
  stream = false;
  return {};
}

std::error_code readat(const openfile &f, std::int64_t offset, char *buf, std::size_t len,
                       std::size_t &got) {
  got = 0;
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset & 0xffffffff);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD n = 0;
  if (!ReadFile(h(f.sys), buf, static_cast<DWORD>(std::min<std::size_t>(len, 1u << 30)), &n, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF)
      return {};
    return lasterror();
  }
  got = n;
  return {};
}

std::error_code settime(const openfile &f, const filetime &mtime) {
  const FILETIME t = filetimeof(mtime);
  if (!SetFileTime(h(f.sys), nullptr, nullptr, &t))
    return lasterror();
  return {};
}

std::error_code samemode(const openfile &, const openfile &) {
  return {};
}

std::error_code readmeta(const openfile &f, filemeta &out) {
  out = filemeta{};
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(h(f.sys), FileBasicInfo, &basic, sizeof basic))
    return lasterror();
  out.windows = true;
  out.attributes = basic.FileAttributes & givenattributes;
  out.created = timeofticks(basic.CreationTime.QuadPart);
  out.accessed = timeofticks(basic.LastAccessTime.QuadPart);
  out.modified = timeofticks(basic.LastWriteTime.QuadPart);
  return {};
}

std::error_code givemeta(const openfile &f, const filemeta &m, bool &) {
  // One call gives the times and the attributes; a change time of 0 is
  // left to the system.
  FILE_BASIC_INFO basic = {};
  basic.LastAccessTime.QuadPart = ticksof(m.accessed);
  basic.LastWriteTime.QuadPart = ticksof(m.modified);
  if (m.windows) {
    basic.CreationTime.QuadPart = ticksof(m.created);
    basic.FileAttributes = m.attributes & givenattributes;
  }
  // 0 leaves the attributes as they are: a file given none is a normal one.
  if (m.windows && basic.FileAttributes == 0)
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(h(f.sys), FileBasicInfo, &basic, sizeof basic))
    return lasterror();
  return {};
}

void spoilwrites(bool) {}

std::error_code flushfile(const openfile &f) {
  winfs::step();
  if (!FlushFileBuffers(h(f.sys)))
    return lasterror();
  return {};
}

std::error_code startflush(const openfile &) {
  // No call starts the writes alone; the flush does it all.
  return {};
}

std::size_t openfileroom() {
  // Handles are limited only by memory here (millions a process).
  return std::size_t{1} << 20;
}

std::error_code flushvolume(const folder &) {
  // A volume is flushed only through a handle that takes an administrator.
  return std::make_error_code(std::errc::not_supported);
}

std::error_code flushfolder(const folder &) {
  // Not done: the folder handles held here cannot be flushed (that takes a
  // handle open for writing), and NTFS journals a folder's entries itself.
  return {};
}

std::error_code measurefile(const openfile &f, entryinfo &out) {
  BY_HANDLE_FILE_INFORMATION bh;
  if (!GetFileInformationByHandle(h(f.sys), &bh))
    return lasterror();
  measured(bh, out);
  return {};
}

std::error_code closefile(openfile &f) {
  if (!f.open())
    return {};
  if (!CloseHandle(reinterpret_cast<HANDLE>(f.sys.release())))
    return lasterror();
  return {};
}

namespace {

// Renames `fromname` of `dir` to `toname` there; with `replace`, over a
// regular file that stands at `toname` (and nothing else).
std::error_code renamewithin(const folder &dir, const std::string &fromname,
                             const std::string &toname, bool replace) {
  std::wstring from, to;
  if (std::error_code ec = entrypath(dir, fromname, from))
    return ec;
  if (std::error_code ec = entrypath(dir, toname, to))
    return ec;
  if (std::error_code ec = plainfile(from))
    return ec;
  // Only a regular file is replaced. MoveFileExW takes a link standing at
  // the new name as the link itself, but a link there is no file of ours.
  if (replace)
    if (std::error_code ec = plainfile(to); ec && ec != std::errc::no_such_file_or_directory)
      return ec;
  // Without MOVEFILE_REPLACE_EXISTING an existing name is never replaced.
  winfs::step();
  if (!MoveFileExW(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
    return lasterror();
  return {};
}

} // namespace

std::error_code renamenew(const folder &dir, const std::string &fromname,
                          const std::string &toname) {
  return renamewithin(dir, fromname, toname, false);
}

std::error_code renameover(const folder &dir, const std::string &fromname,
                           const std::string &toname) {
  return renamewithin(dir, fromname, toname, true);
}

std::error_code renamefolder(const folder &dir, const std::string &fromname,
                             const std::string &toname) {
  std::wstring from, to;
  if (std::error_code ec = entrypath(dir, fromname, from))
    return ec;
  if (std::error_code ec = entrypath(dir, toname, to))
    return ec;
  if (std::error_code ec = plainfolder(from))
    return ec;
  // Without MOVEFILE_REPLACE_EXISTING an existing name is never replaced.
  winfs::step();
  if (!MoveFileExW(from.c_str(), to.c_str(), 0))
    return lasterror();
  return {};
}

std::error_code volumeof(const folder &dir, volumeinfo &out) {
  out = volumeinfo{};
  std::wstring w;
  if (std::error_code ec = win::extended(dir.path, w))
    return ec;
  if (w.back() != L'\\')
    w += L'\\';
  ULARGE_INTEGER avail, total, freeall;
  if (!GetDiskFreeSpaceExW(w.c_str(), &avail, &total, &freeall))
    return lasterror();
  out.freebytes = avail.QuadPart;
  // The cluster size is asked of the volume's own top folder.
  wchar_t volume[MAX_PATH + 1];
  std::wstring plain;
  win::appendwide(dir.path, plain);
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

} // namespace platform
