// Linux implementation of the platform layer's files, folders and move log:
// POSIX calls and Linux's own (renameat2, O_PATH, openat2, capabilities);
// errors come back as errno in std::generic_category.
#include "platform/linux_internal.h"
#include "platform/testing.h"

#include "platform/errors.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/openat2.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

using linuxfs::classify;
using linuxfs::fd;
using linuxfs::fill;
using linuxfs::lasterror;

// True when the process may read any file whatever its mode and ACL (root,
// as a rule). Asked again only when the effective user changes.
bool readsanything(uid_t euid) {
  static uid_t askedfor = static_cast<uid_t>(-1);
  static bool yes = false;
  if (euid != askedfor) {
    struct __user_cap_header_struct head = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[2] = {};
    const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    yes = ::syscall(SYS_capget, &head, data) == 0 && (data[0].effective & bits) != 0;
    askedfor = euid;
  }
  return yes;
}

// The user this process works as, asked once rather than once a file (a
// system call each time, and discmix never changes its user). Holding a
// folder as the root of a run or of its moves asks again, so that a caller
// which changed its user before that is seen as the user it became.
uid_t workinguser = 0;
bool workinguserknown = false;

uid_t user() {
  if (!workinguserknown) {
    workinguser = ::geteuid();
    workinguserknown = true;
  }
  return workinguser;
}

// May this process open the regular file `path` (lstat gave `st`) for
// reading? For a process that reads anything, and for the file's owner (whose
// right no ACL entry can change), the mode answers; everyone else asks the
// kernel, which weighs ACLs too.
std::error_code readable(int dirfd, const char *path, const struct stat &st) {
  const uid_t euid = user();
  if (readsanything(euid))
    return {};
  if (st.st_uid == euid && (st.st_mode & S_IRUSR))
    return {};
  if (::faccessat(dirfd, path, R_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
    return lasterror();
  return {};
}

// Whether openat2 may be used: false once the kernel (or a seccomp filter)
// has refused it, or when a test asks for the level-by-level way.
// Atomic: folders may be resolved from several threads at once.
std::atomic<bool> useopenat2{true};

// Tells a link met on the way from any other reason the open failed.
std::error_code whyopenfailed(int dirfd, const std::string &name) {
  const int err = errno;
  if (err == ELOOP || err == ENOTDIR) {
    struct stat st;
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      return discmixerr::symlink_skipped;
  }
  return {err, std::generic_category()};
}

// Opens one level: the folder `name` in `dirfd`, never through a link.
int openlevel(int dirfd, const std::string &name, std::error_code &ec) {
  if (name == "." || name == "..") {
    ec = discmixerr::not_below_root;
    return -1;
  }
  int f = ::openat(dirfd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (f < 0)
    ec = whyopenfailed(dirfd, name);
  return f;
}

} // namespace

void handle::reset(std::intptr_t v) noexcept {
  if (value != -1)
    ::close(static_cast<int>(value));
  value = v;
}

std::error_code changedir(const std::string &path) {
  if (::chdir(path.c_str()) != 0)
    return lasterror();
  return {};
}

std::error_code currentdir(std::string &out) {
  char buf[maxpath];
  if (::getcwd(buf, sizeof buf) == nullptr)
    return lasterror();
  out.assign(buf);
  return {};
}

bool samepath(const std::string &a, const std::string &b) {
  return a == b;
}

bool encodable(const std::string &) {
  return true;
}

std::error_code filelength(const char *path, std::int64_t &length) {
  struct stat st;
  if (::fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return lasterror();
  if (std::error_code ec = classify(st))
    return ec;
  // Readable is what the catalogue asks of a file. The access test gives the
  // open's answer without opening: nothing of the file is read, and a FIFO
  // or device that appeared since the stat is never opened.
  if (std::error_code ec = readable(AT_FDCWD, path, st))
    return ec;
  length = static_cast<std::int64_t>(st.st_size);
  return {};
}

// A worker that measures the second part of a folder's names while the walk's
// own thread measures the first: on two or more cores the kernel's lookups
// then run side by side. The walk waits for both before it goes on, so the
// working directory is the same for both all the while.
struct measurer {
  std::mutex mu;
  std::condition_variable work, done;
  const std::vector<const char *> *names = nullptr;
  std::vector<namemeasure> *out = nullptr;
  std::size_t from = 0, to = 0;
  std::uint64_t asked = 0, finished = 0;
  bool stop = false;
  std::thread worker;
};

namespace {

void measurerange(const std::vector<const char *> &names, std::vector<namemeasure> &out,
                  std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    out[i].ec = filelength(names[i], out[i].length);
}

void measurework(measurer *m) {
  std::uint64_t seen = 0;
  for (;;) {
    std::unique_lock<std::mutex> lock(m->mu);
    m->work.wait(lock, [&] { return m->stop || m->asked != seen; });
    if (m->stop)
      return;
    seen = m->asked;
    lock.unlock();
    measurerange(*m->names, *m->out, m->from, m->to);
    lock.lock();
    m->finished = seen;
    lock.unlock();
    m->done.notify_one();
  }
}

// Below this many names a folder is measured by one thread: the hand-over
// costs more than it saves.
constexpr std::size_t sharedfrom = 16;

} // namespace

measurer *startmeasurer() {
  if (std::thread::hardware_concurrency() < 2)
    return nullptr;
  // The user and its rights are asked for here, by one thread, so that both
  // threads only read them later.
  readsanything(user());
  auto *m = new measurer;
  m->worker = std::thread(measurework, m);
  return m;
}

void stopmeasurer(measurer *m) {
  if (m == nullptr)
    return;
  {
    std::lock_guard<std::mutex> lock(m->mu);
    m->stop = true;
  }
  m->work.notify_one();
  m->worker.join();
  delete m;
}

void measurenames(measurer *m, const std::vector<const char *> &names,
                  std::vector<namemeasure> &out) {
  out.assign(names.size(), namemeasure{});
  if (m == nullptr || names.size() < sharedfrom) {
    measurerange(names, out, 0, names.size());
    return;
  }
  const std::size_t half = names.size() / 2;
  std::uint64_t ask;
  {
    std::lock_guard<std::mutex> lock(m->mu);
    m->names = &names;
    m->out = &out;
    m->from = half;
    m->to = names.size();
    ask = ++m->asked;
  }
  m->work.notify_one();
  measurerange(names, out, 0, half);
  std::unique_lock<std::mutex> lock(m->mu);
  m->done.wait(lock, [&] { return m->finished == ask; });
}

std::error_code enterfolder(const char *path) {
  // O_PATH needs no read right, just like chdir; O_NOFOLLOW refuses a link.
  int fd = ::open(path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) {
      struct stat st;
      if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
        return discmixerr::symlink_skipped;
    }
    return lasterror();
  }
  std::error_code ec;
  if (::fchdir(fd) != 0)
    ec = lasterror();
  ::close(fd);
  return ec;
}

std::error_code holdcwd(folder &out) {
  workinguserknown = false;
  int f = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (f < 0)
    return lasterror();
  folder got;
  got.sys.reset(f);
  if (std::error_code ec = currentdir(got.path))
    return ec;
  out = std::move(got);
  return {};
}

void resolvelevelbylevel(bool yes) {
  useopenat2 = !yes;
}

std::error_code holdbelow(const folder &base, const std::string &rel, folder &out) {
  folder got;
  got.path = base.path;
  if (!rel.empty()) {
    if (got.path.empty() || got.path.back() != sep)
      got.path += sep;
    got.path += rel;
  }
  if (rel.empty()) {
    int f = ::openat(fd(base), ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (f < 0)
      return lasterror();
    got.sys.reset(f);
    out = std::move(got);
    return {};
  }
  // "." and ".." are refused whichever way the path is resolved: a path
  // below the root names its folders, never its way back up.
  for (std::size_t at = 0; at <= rel.size();) {
    std::size_t end = rel.find(sep, at);
    if (end == std::string::npos)
      end = rel.size();
    const std::size_t len = end - at;
    if ((len == 1 && rel[at] == '.') || (len == 2 && rel[at] == '.' && rel[at + 1] == '.'))
      return discmixerr::not_below_root;
    at = end + 1;
  }
  if (useopenat2) {
    struct open_how how = {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long f = ::syscall(SYS_openat2, fd(base), rel.c_str(), &how, sizeof how);
    if (f >= 0) {
      got.sys.reset(f);
      out = std::move(got);
      return {};
    }
    if (errno == ELOOP)
      return discmixerr::symlink_skipped;
    if (errno == EXDEV)
      return discmixerr::not_below_root;
    if (errno != ENOSYS && errno != EPERM && errno != E2BIG)
      return lasterror();
    // An older kernel, or a filter that forbids the call: level by level.
    useopenat2 = false;
  }
  int cur = ::dup(fd(base));
  if (cur < 0)
    return lasterror();
  std::size_t start = 0;
  while (start <= rel.size()) {
    std::size_t end = rel.find(sep, start);
    if (end == std::string::npos)
      end = rel.size();
    if (end > start) {
      std::error_code ec;
      int next = openlevel(cur, rel.substr(start, end - start), ec);
      ::close(cur);
      if (next < 0)
        return ec;
      cur = next;
    }
    start = end + 1;
  }
  got.sys.reset(cur);
  out = std::move(got);
  return {};
}

std::error_code holdorcreate(const folder &parent, const std::string &name, folder &out,
                             bool &created, bool likelymissing) {
  created = false;
  std::error_code ec;
  int f = -1;
  if (likelymissing && name != "." && name != "..") {
    // Made first: a level that stood already says so (EEXIST) and is opened
    // as below; one that could not be made may stand all the same (a
    // folder without the right to write in it), and is opened too.
    std::error_code made;
    linuxfs::step();
    if (::mkdirat(fd(parent), name.c_str(), 0777) == 0)
      created = true;
    else if (errno != EEXIST)
      made = lasterror();
    f = openlevel(fd(parent), name, ec);
    if (f < 0 && made && ec == std::errc::no_such_file_or_directory)
      return made;
  } else {
    f = openlevel(fd(parent), name, ec);
    if (f < 0 && ec == std::errc::no_such_file_or_directory) {
      linuxfs::step();
      if (::mkdirat(fd(parent), name.c_str(), 0777) == 0)
        created = true;
      else if (errno != EEXIST)
        return lasterror();
      // Opened again by name, refusing a link: what stands there now is used
      // only when it is a folder, whoever made it.
      ec.clear();
      f = openlevel(fd(parent), name, ec);
    }
  }
  if (f < 0)
    return ec;
  folder got;
  got.sys.reset(f);
  got.path = parent.path;
  if (got.path.empty() || got.path.back() != sep)
    got.path += sep;
  got.path += name;
  out = std::move(got);
  return {};
}

std::error_code measureat(const folder &dir, const std::string &name, entryinfo &out) {
  struct stat st;
  if (::fstatat(fd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return lasterror();
  fill(st, out);
  out.readable = out.type == entryinfo::file && !readable(fd(dir), name.c_str(), st);
  return {};
}

std::error_code moveat(const folder &from, const std::string &fromname, const folder &to,
                       const std::string &toname, std::int64_t expectsize) {
  // Only a regular file is ever moved: an entry that became a folder or a
  // link since it was catalogued stays where it is. It is measured here, at
  // its move, so a file that changed meanwhile stays too.
  struct stat st;
  if (std::error_code ec = linuxfs::measurefile(fd(from), fromname.c_str(), expectsize, st))
    return ec;
  // Only readable files are catalogued; one that lost its read right since
  // then is left alone as well.
  if (std::error_code ec = readable(fd(from), fromname.c_str(), st))
    return ec;
  linuxfs::step();
  if (::renameat2(fd(from), fromname.c_str(), fd(to), toname.c_str(), RENAME_NOREPLACE) == 0)
    return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return lasterror();
  // The file system does not know RENAME_NOREPLACE. A hard link cannot replace
  // either; once it stands, the old name goes. Should that fail, the new name
  // is taken back so that the file is never in two places.
  if (::linkat(fd(from), fromname.c_str(), fd(to), toname.c_str(), 0) != 0)
    return lasterror();
  if (::unlinkat(fd(from), fromname.c_str(), 0) != 0) {
    std::error_code ec = lasterror();
    ::unlinkat(fd(to), toname.c_str(), 0);
    return ec;
  }
  return {};
}

std::error_code removeat(const folder &dir, const std::string &name) {
  linuxfs::step();
  if (::unlinkat(fd(dir), name.c_str(), AT_REMOVEDIR) != 0)
    return lasterror();
  return {};
}

namespace {

// What ends a watch over a level: the level itself renamed (an exchange
// too), replaced by a rename over it (its link count changes), changed in
// its attributes, or removed; its file system unmounted. A folder still held
// says nothing of its own removal (it goes when let go), so its parent's
// word for a folder removed tells it: the base is watched for that too.
constexpr std::uint32_t selfevents = IN_MOVE_SELF | IN_DELETE_SELF | IN_ATTRIB | IN_UNMOUNT;
constexpr std::uint32_t watchedevents = selfevents | IN_DELETE;
// Where a watch's folders see no entry moved away but by others (the disc
// folders of a move run), a level moved away is told by its parent as well:
// a level opened by its name from a parent watched so needs no check of its
// own that it is the folder its path leads to.
constexpr std::uint32_t movedevents = IN_MOVED_FROM;

// The full path of `name` in the folder at the full path `dir`.
std::string pathin(const std::string &dir, const std::string &name) {
  if (dir.empty() || dir.back() != sep)
    return dir + sep + name;
  return dir + name;
}

// Watches the folder `f`, giving its watch number; false when it cannot be
// watched.
bool addwatch(pathwatch &w, const folder &f, int &num) {
  // The watch goes on the folder held, whatever its path is now.
  const std::string self = "/proc/self/fd/" + std::to_string(linuxfs::fd(f));
  // Added to what the folder is watched for already: a folder reached again
  // keeps the events it was watched for.
  num = ::inotify_add_watch(linuxfs::fd(w.sys), self.c_str(),
                            watchedevents | (w.moves ? movedevents : 0) | IN_MASK_ADD);
  if (num >= 0)
    return true;
  // No room for another watch (the user's are used up): none is tried again
  // until the watch starts afresh, and the folders go on resolved anew.
  ++w.unwatched;
  w.whyunwatched = lasterror();
  if (errno == ENOSPC)
    w.full = true;
  return false;
}

// Records the watch `num` as the level at `key`.
void keepwatch(pathwatch &w, const std::string &key, int num) {
  w.levels.emplace(key, num);
  pathwatch::watched &n = w.numbers[num];
  if (n.uses++ == 0)
    n.path = key;
  n.moves = n.moves || w.moves;
}

// Starts `w` afresh: no level watched, nothing kept.
void restartwatch(pathwatch &w) {
  if (w.sys.valid()) {
    // The instance stays: closing one waits for the kernel's grace period
    // (tens of milliseconds), removing its watches does not. What they said
    // before they went, and their word of going, is read and dropped.
    for (const auto &n : w.numbers)
      ::inotify_rm_watch(linuxfs::fd(w.sys), static_cast<int>(n.first));
    alignas(struct inotify_event) char buf[16384];
    while (::read(linuxfs::fd(w.sys), buf, sizeof buf) > 0) {
    }
  } else {
    w.sys.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  }
  w.levels.clear();
  w.numbers.clear();
  w.keeps = w.sys.valid();
  w.full = false;
}

// Identity of the folder at `st`.
bool sameentry(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

void startwatch(pathwatch &w) {
  restartwatch(w);
}

bool watchheld(pathwatch &w, const folder &base, const std::string &rel, const folder &dir,
               bool fromparent) {
  if (!w.keeps)
    return false;
  // The base itself is held for the whole run: paths are resolved from it,
  // wherever it stands.
  if (rel.empty())
    return true;
  // The base, for the removal of its folders (not tried again once there
  // is no room for watches: each try would cost every file a call).
  if (!w.levels.count(base.path)) {
    if (w.full)
      return false;
    int num = -1;
    if (!addwatch(w, base, num))
      return false;
    keepwatch(w, base.path, num);
  }
  std::string key = base.path;
  if (key.empty() || key.back() != sep)
    key += sep;
  const std::size_t top = key.size();
  // Top down, so that each level's own check goes through levels watched
  // and checked already: a level swapped after it was opened and before its
  // watch began is found by its check, one swapped later by its watch.
  for (std::size_t at = 0; at <= rel.size();) {
    std::size_t end = rel.find(sep, at);
    if (end == std::string::npos)
      end = rel.size();
    key.replace(top, std::string::npos, rel, 0, end);
    at = end + 1;
    if (w.levels.count(key))
      continue;
    if (w.levels.size() >= w.most || w.full)
      return false;
    // The last level, opened just now by its name from a parent watched for
    // entries moved away: had it been swapped since (moved away, removed),
    // its parent tells at the next look. Replaced by a rename over it, the
    // folder held is gone and nothing can be put into it.
    if (fromparent && end == rel.size()) {
      const auto up = w.levels.find(key.substr(0, key.rfind(sep)));
      if (up != w.levels.end()) {
        const auto n = w.numbers.find(up->second);
        if (n != w.numbers.end() && n->second.moves) {
          int num = -1;
          if (!addwatch(w, dir, num))
            return false;
          keepwatch(w, key, num);
          continue;
        }
      }
    }
    const std::string prefix = rel.substr(0, end);
    folder level;
    const folder *f = &dir;
    if (end != rel.size()) {
      if (holdbelow(base, prefix, level))
        return false;
      f = &level;
    }
    int num = -1;
    if (!addwatch(w, *f, num))
      return false;
    struct stat held, there;
    if (::fstat(linuxfs::fd(*f), &held) != 0 ||
        ::fstatat(linuxfs::fd(base), prefix.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(there.st_mode) || !sameentry(held, there)) {
      if (!w.numbers.count(num))
        ::inotify_rm_watch(linuxfs::fd(w.sys), num);
      return false;
    }
    keepwatch(w, key, num);
  }
  return true;
}

bool heldstill(pathwatch &w) {
  // Nothing is kept where nothing is watched.
  if (!w.keeps)
    return true;
  if (w.levels.size() >= w.most) {
    restartwatch(w);
    return false;
  }
  alignas(struct inotify_event) char buf[16384];
  bool still = true;
  for (;;) {
    const ssize_t got = ::read(linuxfs::fd(w.sys), buf, sizeof buf);
    if (got <= 0)
      break;
    for (ssize_t at = 0; at < got;) {
      const auto *e = reinterpret_cast<const struct inotify_event *>(buf + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        still = false;
        continue;
      }
      // Files come and go in the folders kept: no change.
      const auto n = w.numbers.find(e->wd);
      if (n == w.numbers.end())
        continue;
      // A folder's word for its entries comes with their names (a file's
      // rights and times set, say); its own comes without.
      if (e->len == 0 && (e->mask & (selfevents | IN_IGNORED)))
        still = false;
      else if ((e->mask & (IN_DELETE | IN_MOVED_FROM)) && (e->mask & IN_ISDIR) && e->len > 0 &&
               w.levels.count(pathin(n->second.path, e->name)))
        still = false;
    }
  }
  if (!still)
    restartwatch(w);
  return still;
}

bothstill heldstill(pathwatch &a, pathwatch &b) {
  // Nothing to read from either (one look at both): each still stands.
  if (a.keeps && b.keeps && a.levels.size() < a.most && b.levels.size() < b.most) {
    struct pollfd look[2] = {{linuxfs::fd(a.sys), POLLIN, 0}, {linuxfs::fd(b.sys), POLLIN, 0}};
    if (::poll(look, 2, 0) == 0)
      return {};
  }
  bothstill out;
  out.a = heldstill(a);
  out.b = heldstill(b);
  return out;
}

std::error_code openlog(const folder &dir, const char *name, bool write, logfile &out) {
  const int flags =
      (write ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int f = ::openat(fd(dir), name, flags, 0666);
  if (f < 0) {
    if (errno == ELOOP)
      return discmixerr::log_is_link;
    if (errno == EISDIR || errno == ENXIO)
      return discmixerr::log_not_regular;
    return lasterror();
  }
  logfile got;
  got.sys.reset(f);
  struct stat st;
  if (::fstat(f, &st) != 0)
    return lasterror();
  if (!S_ISREG(st.st_mode))
    return discmixerr::log_not_regular;
  // Emptying a file with other names would empty those too.
  if (st.st_nlink > 1)
    return discmixerr::log_has_links;
  if (::flock(f, LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? std::error_code(discmixerr::log_locked) : lasterror();
  // Writes wait for the disk like any file's; only the open was not to block.
  ::fcntl(f, F_SETFL, ::fcntl(f, F_GETFL) & ~O_NONBLOCK);
  out = std::move(got);
  return {};
}

std::error_code readlog(const logfile &log, std::string &out) {
  out.clear();
  // Room for the whole log at once: grown piece by piece, a long log would
  // stand in memory twice while its string moves.
  struct stat st;
  if (::fstat(fd(log), &st) == 0 && st.st_size > 0)
    out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(fd(log), buf, sizeof buf, at);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return lasterror();
    }
    if (n == 0)
      return {};
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
}

std::error_code emptylog(logfile &log) {
  if (::ftruncate(fd(log), 0) != 0)
    return lasterror();
  if (::lseek(fd(log), 0, SEEK_SET) < 0)
    return lasterror();
  return {};
}

std::error_code cutlog(logfile &log, std::int64_t length) {
  if (::ftruncate(fd(log), static_cast<off_t>(length)) != 0)
    return lasterror();
  if (::lseek(fd(log), 0, SEEK_END) < 0)
    return lasterror();
  return {};
}

std::error_code writelog(logfile &log, const char *data, std::size_t len) {
  return linuxfs::writewhole(fd(log), data, len);
}

namespace linuxfs {

void step() {
  // Read once; unset (every real run), a step costs one load.
  static const long stopat = [] {
    const char *e = std::getenv(stopatvariable);
    return e != nullptr ? std::atol(e) : 0L;
  }();
  static std::atomic<long> steps{0};
  if (stopat > 0 && ++steps >= stopat)
    ::raise(SIGKILL);
}

std::error_code writewhole(int f, const char *data, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(f, data, len);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return lasterror();
    }
    if (n == 0)
      return std::make_error_code(std::errc::io_error);
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return {};
}

std::error_code measurefile(int dirfd, const char *name, std::int64_t expectsize, struct stat &st) {
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return lasterror();
  if (std::error_code ec = classify(st))
    return ec;
  if (expectsize >= 0 && static_cast<std::int64_t>(st.st_size) != expectsize)
    return discmixerr::changed;
  return {};
}

std::error_code classify(const struct stat &st) {
  if (S_ISREG(st.st_mode))
    return {};
  if (S_ISDIR(st.st_mode))
    return std::make_error_code(std::errc::is_a_directory);
  if (S_ISLNK(st.st_mode))
    return discmixerr::symlink_skipped;
  return discmixerr::not_regular;
}

void fill(const struct stat &st, entryinfo &out) {
  if (S_ISREG(st.st_mode))
    out.type = entryinfo::file;
  else if (S_ISDIR(st.st_mode))
    out.type = entryinfo::dir;
  else if (S_ISLNK(st.st_mode))
    out.type = entryinfo::link;
  else
    out.type = entryinfo::other;
  out.size = static_cast<std::int64_t>(st.st_size);
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.id = static_cast<std::uint64_t>(st.st_ino);
  out.links = static_cast<std::uint32_t>(st.st_nlink);
  out.mtime.sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  out.mtime.nsec = static_cast<std::int32_t>(st.st_mtim.tv_nsec);
}

} // namespace linuxfs

} // namespace platform
