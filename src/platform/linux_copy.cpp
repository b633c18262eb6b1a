// Linux implementation of the platform calls for links, copies and files
// written whole: linkat, copy_file_range (read and write where it cannot),
// fsync, renameat2, futimens, fstatvfs; errors come back as errno in
// std::generic_category.
#include "platform/files.h"
#include "platform/linux_internal.h"
#include "platform/testing.h"

#include "platform/errors.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace platform {

namespace {

using linuxfs::classify;
using linuxfs::fd;
using linuxfs::fill;
using linuxfs::lasterror;

// An entry as links and copies measure it: a regular file counts as
// readable, and the open that copies it tells otherwise.
void measured(const struct stat &st, entryinfo &out) {
  out = entryinfo{};
  fill(st, out);
  out.readable = out.type == entryinfo::file;
}

// Whether copy_file_range is worth asking again: false once the kernel has
// said it cannot copy between these file systems at all.
bool rangecopy = true;

} // namespace

std::error_code holdfolder(const std::string &path, folder &out, bool create) {
  int f = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (f < 0 && errno == ENOENT && create) {
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
      return lasterror();
    f = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (f < 0)
    return lasterror();
  folder got;
  got.sys.reset(f);
  // The full path as the kernel knows the folder it holds, links resolved,
  // so that two paths of one folder read the same.
  char buf[maxpath];
  const std::string self = "/proc/self/fd/" + std::to_string(f);
  const ssize_t n = ::readlink(self.c_str(), buf, sizeof buf - 1);
  if (n > 0) {
    got.path.assign(buf, static_cast<std::size_t>(n));
    out = std::move(got);
    return {};
  }
  // No /proc to ask: the path with its links resolved, taken only when it
  // leads to the folder held.
  char *real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr)
    return lasterror();
  got.path = real;
  std::free(real);
  struct stat held, there;
  if (::fstat(f, &held) != 0 || ::stat(got.path.c_str(), &there) != 0)
    return lasterror();
  if (held.st_dev != there.st_dev || held.st_ino != there.st_ino)
    return discmixerr::folder_moved;
  out = std::move(got);
  return {};
}

std::error_code identify(const folder &f, identity &out) {
  struct stat st;
  if (::fstat(fd(f), &st) != 0)
    return lasterror();
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.id = static_cast<std::uint64_t>(st.st_ino);
  return {};
}

std::error_code lockfolder(const folder &f, folderlock &out) {
  // A descriptor held only for its path takes no lock: the folder is opened
  // for reading once more, from the one held.
  const int d = ::openat(fd(f), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0)
    return lasterror();
  folderlock got;
  got.sys.reset(d);
  if (::flock(d, LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? std::error_code(discmixerr::log_locked) : lasterror();
  out = std::move(got);
  return {};
}

std::error_code hardlinkat(const folder &from, const std::string &fromname, const folder &to,
                           const std::string &toname, std::int64_t expectsize) {
  struct stat st;
  if (std::error_code ec = linuxfs::measurefile(fd(from), fromname.c_str(), expectsize, st))
    return ec;
  // No AT_SYMLINK_FOLLOW: a link swapped in since the measure is linked as
  // the link itself, never its target; linkat never replaces.
  if (::linkat(fd(from), fromname.c_str(), fd(to), toname.c_str(), 0) != 0)
    return lasterror();
  return {};
}

std::error_code removefileat(const folder &dir, const std::string &name) {
  struct stat st;
  if (::fstatat(fd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return lasterror();
  if (!S_ISREG(st.st_mode))
    return classify(st);
  linuxfs::step();
  if (::unlinkat(fd(dir), name.c_str(), 0) != 0)
    return lasterror();
  return {};
}

std::error_code openread(const folder &dir, const std::string &name, openfile &out,
                         entryinfo &info) {
  // O_NONBLOCK: a FIFO swapped in for the file must not hold the run.
  int f =
      ::openat(fd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (f < 0) {
    if (errno == ELOOP)
      return discmixerr::symlink_skipped;
    return lasterror();
  }
  openfile got;
  got.sys.reset(f);
  struct stat st;
  if (::fstat(f, &st) != 0)
    return lasterror();
  if (!S_ISREG(st.st_mode))
    return classify(st);
  // O_NONBLOCK is the only status flag it was opened with.
  ::fcntl(f, F_SETFL, 0);
  // The whole file is read once, front to back; a small one is read whole
  // by the system's own read-ahead anyway.
  if (st.st_size > (off_t{1} << 20))
    ::posix_fadvise(f, 0, 0, POSIX_FADV_SEQUENTIAL);
  measured(st, info);
  out = std::move(got);
  return {};
}

std::error_code createnew(const folder &dir, const std::string &name, openfile &out) {
  linuxfs::step();
  int f = ::openat(fd(dir), name.c_str(),
                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (f < 0)
    return lasterror();
  out.sys.reset(f);
  return {};
}

namespace {
std::atomic<bool> spoiling{false};
} // namespace

std::error_code copysome(const openfile &in, std::int64_t offset, const openfile &out,
                         std::int64_t most, std::int64_t &done) {
  done = 0;
  // Spoilt writes (a test's) pass through here, where they can be spoilt.
  if (rangecopy && !spoiling) {
    for (;;) {
      loff_t at = offset;
      const ssize_t n =
          ::copy_file_range(fd(in), &at, fd(out), nullptr, static_cast<std::size_t>(most), 0);
      if (n >= 0) {
        done = n;
        return {};
      }
      if (errno == EINTR)
        continue;
      // Kernels and file systems that cannot copy a range between these
      // files: read and write from here on. Nothing was copied by the call.
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
          errno != EBADF && errno != EPERM)
        return lasterror();
      rangecopy = false;
      break;
    }
  }
  static thread_local std::vector<char> buf(1 << 20);
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::int64_t>(most, static_cast<std::int64_t>(buf.size())));
  ssize_t n;
  do
    n = ::pread(fd(in), buf.data(), want, offset);
  while (n < 0 && errno == EINTR);
  if (n < 0)
    return lasterror();
  if (spoiling && n > 0)
    buf[0] = static_cast<char>(buf[0] ^ 0x5a);
  for (ssize_t at = 0; at < n;) {
    const ssize_t w = ::write(fd(out), buf.data() + at, static_cast<std::size_t>(n - at));
    if (w < 0) {
      if (errno == EINTR)
        continue;
      return lasterror();
    }
    at += w;
  }
  done = n;
  return {};
}

std::error_code copyrange(const openfile &in, std::int64_t offset, std::int64_t length,
                          const openfile &out, std::int64_t &done) {
  done = 0;
  if (length <= 0)
    return {};
  // Shared blocks first: no byte is written, no room is taken. A file
  // system that cannot share them, or these two files, says so at once.
  struct file_clone_range clone = {};
  clone.src_fd = fd(in);
  clone.src_offset = static_cast<__u64>(offset);
  clone.src_length = static_cast<__u64>(length);
  clone.dest_offset = 0;
  if (::ioctl(fd(out), FICLONERANGE, &clone) == 0) {
    struct stat st;
    if (::fstat(fd(out), &st) != 0)
      return lasterror();
    done = static_cast<std::int64_t>(st.st_size);
    return {};
  }
  // Otherwise as a copy is made: the system's copy where it can, read
  // and written where not.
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

void spoilwrites(bool yes) {
  spoiling = yes;
}

std::error_code writeall(const openfile &f, const char *data, std::size_t len) {
  linuxfs::step();
  if (spoiling && len > 0) {
    std::string spoilt(data, len);
    spoilt[0] = static_cast<char>(spoilt[0] ^ 0x5a);
    return linuxfs::writewhole(fd(f), spoilt.data(), len);
  }
  return linuxfs::writewhole(fd(f), data, len);
}

std::error_code readstream(const std::string &path, std::string &out, bool &stream) {
  stream = false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return {};
  const bool pipe = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode);
  if (!pipe && path != "/dev/stdin")
    return {};
  stream = true;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return {errno, std::generic_category()};
  char buf[65536];
  std::error_code ec;
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      ec = {errno, std::generic_category()};
    if (got <= 0)
      break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return ec;
}

std::error_code readat(const openfile &f, std::int64_t offset, char *buf, std::size_t len,
                       std::size_t &got) {
  got = 0;
  for (;;) {
    const ssize_t n = ::pread(fd(f), buf, len, static_cast<off_t>(offset));
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR)
      return lasterror();
  }
}

std::error_code settime(const openfile &f, const filetime &mtime) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(mtime.sec);
  times[1].tv_nsec = static_cast<long>(mtime.nsec);
  if (::futimens(fd(f), times) != 0)
    return lasterror();
  return {};
}

std::error_code samemode(const openfile &from, const openfile &to) {
  struct stat st;
  if (::fstat(fd(from), &st) != 0 || ::fchmod(fd(to), st.st_mode & 0777) != 0)
    return lasterror();
  return {};
}

std::error_code readmeta(const openfile &f, filemeta &out) {
  out = filemeta{};
  struct stat st;
  if (::fstat(fd(f), &st) != 0)
    return lasterror();
  out.posix = true;
  out.uid = st.st_uid;
  out.gid = st.st_gid;
  out.mode = st.st_mode & 07777;
  out.accessed = {st.st_atim.tv_sec, static_cast<std::int32_t>(st.st_atim.tv_nsec)};
  out.modified = {st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
  // The names first, then each value; a list or value that grew between
  // the calls that size and fill it is asked for again.
  std::vector<char> names;
  for (;;) {
    const ssize_t n = ::flistxattr(fd(f), nullptr, 0);
    if (n < 0)
      return errno == ENOTSUP ? std::error_code() : lasterror();
    names.resize(static_cast<std::size_t>(n));
    const ssize_t got = n == 0 ? 0 : ::flistxattr(fd(f), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE)
      return lasterror();
  }
  for (std::size_t at = 0; at < names.size();) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    std::string value;
    for (;;) {
      const ssize_t n = ::fgetxattr(fd(f), name.c_str(), nullptr, 0);
      if (n < 0 && errno == ENODATA)
        break; // gone since the list was read
      if (n < 0)
        return lasterror();
      value.resize(static_cast<std::size_t>(n));
      const ssize_t got = n == 0 ? 0 : ::fgetxattr(fd(f), name.c_str(), value.data(), value.size());
      if (got >= 0) {
        value.resize(static_cast<std::size_t>(got));
        out.xattrs.emplace_back(name, std::move(value));
        break;
      }
      if (errno != ERANGE)
        return lasterror();
    }
  }
  return {};
}

std::error_code givemeta(const openfile &f, const filemeta &m, bool &ownerdenied) {
  std::error_code first;
  auto keep = [&first](std::error_code ec) {
    if (ec && !first)
      first = ec;
  };
  if (m.posix) {
    // The owner first: a change of owner takes the set-id bits and some
    // attributes (file capabilities) away, which come after.
    if (::fchown(fd(f), m.uid, m.gid) != 0) {
      if (errno == EPERM) {
        ownerdenied = true;
        // Its group alone may still be given (one the user is in).
        ::fchown(fd(f), static_cast<uid_t>(-1), m.gid);
      } else {
        keep(lasterror());
      }
    }
    for (const auto &x : m.xattrs)
      if (::fsetxattr(fd(f), x.first.c_str(), x.second.data(), x.second.size(), 0) != 0)
        keep(lasterror());
    if (::fchmod(fd(f), static_cast<mode_t>(m.mode & 07777)) != 0)
      keep(lasterror());
  }
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(m.accessed.sec);
  times[0].tv_nsec = static_cast<long>(m.accessed.nsec);
  times[1].tv_sec = static_cast<time_t>(m.modified.sec);
  times[1].tv_nsec = static_cast<long>(m.modified.nsec);
  if (::futimens(fd(f), times) != 0)
    keep(lasterror());
  return first;
}

std::error_code flushfile(const openfile &f) {
  linuxfs::step();
  if (::fsync(fd(f)) != 0)
    return lasterror();
  // The cached pages go, so that reading the copy back reads the device.
  ::posix_fadvise(fd(f), 0, 0, POSIX_FADV_DONTNEED);
  return {};
}

std::error_code startflush(const openfile &f) {
  if (::sync_file_range(fd(f), 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && errno != ENOSYS)
    return lasterror();
  return {};
}

std::size_t openfileroom() {
  // The soft limit is often 1024 while the hard one is far higher; only
  // the soft one is ours to raise.
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0)
    return 1024;
  if (lim.rlim_cur != RLIM_INFINITY &&
      (lim.rlim_max == RLIM_INFINITY || lim.rlim_cur < lim.rlim_max)) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : lim.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
      lim = raised;
  }
  return lim.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20
                                       : static_cast<std::size_t>(lim.rlim_cur);
}

std::error_code flushvolume(const folder &dir) {
  int f = ::openat(fd(dir), ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (f < 0)
    return lasterror();
  std::error_code ec;
  if (::syncfs(f) != 0)
    ec = lasterror();
  ::close(f);
  return ec;
}

std::error_code flushfolder(const folder &dir) {
  // A held folder's descriptor opens nothing for reading: the folder is
  // opened again through it, without following anything.
  int f = ::openat(fd(dir), ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (f < 0)
    return lasterror();
  std::error_code ec;
  if (::fsync(f) != 0)
    ec = lasterror();
  ::close(f);
  return ec;
}

std::error_code measurefile(const openfile &f, entryinfo &out) {
  struct stat st;
  if (::fstat(fd(f), &st) != 0)
    return lasterror();
  measured(st, out);
  return {};
}

std::error_code closefile(openfile &f) {
  if (!f.open())
    return {};
  if (::close(static_cast<int>(f.sys.release())) != 0 && errno != EINTR)
    return lasterror();
  return {};
}

std::error_code renamenew(const folder &dir, const std::string &fromname,
                          const std::string &toname) {
  linuxfs::step();
  if (::renameat2(fd(dir), fromname.c_str(), fd(dir), toname.c_str(), RENAME_NOREPLACE) == 0)
    return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return lasterror();
  // Without RENAME_NOREPLACE: a hard link cannot replace either, and the
  // temporary name goes once the real one stands.
  if (::linkat(fd(dir), fromname.c_str(), fd(dir), toname.c_str(), 0) != 0)
    return lasterror();
  ::unlinkat(fd(dir), fromname.c_str(), 0);
  return {};
}

std::error_code renameover(const folder &dir, const std::string &fromname,
                           const std::string &toname) {
  struct stat st;
  if (::fstatat(fd(dir), fromname.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return lasterror();
  if (std::error_code ec = classify(st))
    return ec;
  // Only a regular file is replaced. Should anything else take its place
  // meanwhile, the rename still never follows it: a folder refuses a file
  // (EISDIR), and a link would go as the link itself.
  if (::fstatat(fd(dir), toname.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (std::error_code ec = classify(st))
      return ec;
  } else if (errno != ENOENT) {
    return lasterror();
  }
  linuxfs::step();
  if (::renameat(fd(dir), fromname.c_str(), fd(dir), toname.c_str()) != 0)
    return lasterror();
  return {};
}

std::error_code renamefolder(const folder &dir, const std::string &fromname,
                             const std::string &toname) {
  struct stat st;
  if (::fstatat(fd(dir), fromname.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return lasterror();
  if (!S_ISDIR(st.st_mode))
    return S_ISLNK(st.st_mode) ? std::error_code(discmixerr::symlink_skipped)
                               : std::make_error_code(std::errc::not_a_directory);
  linuxfs::step();
  if (::renameat2(fd(dir), fromname.c_str(), fd(dir), toname.c_str(), RENAME_NOREPLACE) == 0)
    return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return lasterror();
  // Without RENAME_NOREPLACE: a folder would replace only an empty folder;
  // anything standing there is refused first.
  if (::fstatat(fd(dir), toname.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return std::make_error_code(std::errc::file_exists);
  if (::renameat(fd(dir), fromname.c_str(), fd(dir), toname.c_str()) != 0)
    return lasterror();
  return {};
}

std::error_code volumeof(const folder &dir, volumeinfo &out) {
  struct statvfs vs;
  if (::fstatvfs(fd(dir), &vs) != 0)
    return lasterror();
  out = volumeinfo{};
  const std::uint64_t unit = vs.f_frsize != 0 ? vs.f_frsize : vs.f_bsize;
  out.freebytes = static_cast<std::uint64_t>(vs.f_bavail) * unit;
  out.cluster = unit != 0 ? unit : 1;
  struct statfs fs;
  if (::fstatfs(fd(dir), &fs) == 0 && (fs.f_type == MSDOS_SUPER_MAGIC || fs.f_type == 0x2011BAB0))
    out.timegrainns = 2000000000; // FAT and exFAT keep times in steps of 2 seconds
  return {};
}

} // namespace platform
