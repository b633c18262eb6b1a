// Linux implementation of the platform layer: POSIX calls and Linux's own
// (renameat2, O_PATH, capabilities); errors come back as errno in
// std::generic_category.
#include "platform/platform.h"

#include "common/errors.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

std::error_code lasterror() {
  return {errno, std::generic_category()};
}

// Tells what an lstat found, as the contract's reasons.
std::error_code classify(const struct stat &st) {
  if (S_ISREG(st.st_mode))
    return {};
  if (S_ISDIR(st.st_mode))
    return std::make_error_code(std::errc::is_a_directory);
  if (S_ISLNK(st.st_mode))
    return discmixerr::symlink_skipped;
  return discmixerr::not_regular;
}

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

// May this process open the regular file `path` (lstat gave `st`) for
// reading? For a process that reads anything, and for the file's owner (whose
// right no ACL entry can change), the mode answers; everyone else asks the
// kernel, which weighs ACLs too.
std::error_code readable(const char *path, const struct stat &st) {
  const uid_t euid = ::geteuid();
  if (readsanything(euid))
    return {};
  if (st.st_uid == euid && (st.st_mode & S_IRUSR))
    return {};
  if (::faccessat(AT_FDCWD, path, R_OK, AT_EACCESS) != 0)
    return lasterror();
  return {};
}

} // namespace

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

std::error_code filelength(const char *path, std::int64_t &length) {
  struct stat st;
  if (::fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return lasterror();
  if (std::error_code ec = classify(st))
    return ec;
  // Readable is what the catalogue asks of a file. The access test gives the
  // open's answer without opening: nothing of the file is read, and a FIFO
  // or device that appeared since the stat is never opened.
  if (std::error_code ec = readable(path, st))
    return ec;
  length = static_cast<std::int64_t>(st.st_size);
  return {};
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

std::error_code makefolder(const std::string &folder) {
  if (::mkdir(folder.c_str(), 0777) != 0)
    return lasterror();
  return {};
}

std::error_code movefile(const std::string &from, const std::string &to) {
  // Only a regular file is ever moved: an entry that became a folder or a
  // link since it was catalogued stays where it is.
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0)
    return lasterror();
  if (std::error_code ec = classify(st))
    return ec;
  // Only readable files are catalogued; one that lost its read right since
  // then is left alone as well.
  if (std::error_code ec = readable(from.c_str(), st))
    return ec;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return lasterror();
  // The file system does not know RENAME_NOREPLACE. A hard link cannot replace
  // either; once it stands, the old name goes. Should that fail, the new name
  // is taken back so that the file is never in two places.
  if (::link(from.c_str(), to.c_str()) != 0)
    return lasterror();
  if (::unlink(from.c_str()) != 0) {
    std::error_code ec = lasterror();
    ::unlink(to.c_str());
    return ec;
  }
  return {};
}

std::error_code removefolder(const std::string &folder) {
  if (::rmdir(folder.c_str()) != 0)
    return lasterror();
  return {};
}

bool ownsconsole() {
  return false;
}

std::string itoa10(int num) {
  return std::to_string(num);
}

void clearconsole() {
  std::fflush(stdout);
  // Standard output stays what it was at start; asked once.
  static const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  if (!terminal)
    return;
  // Home, clear the screen, clear the scroll-back: what "cls" does, without
  // starting a process.
  std::fputs("\033[H\033[2J\033[3J", stdout);
  std::fflush(stdout);
}

void pausekey() {
  if (!::isatty(STDIN_FILENO))
    return;
  std::fputs("Press any key to continue . . . ", stdout);
  std::fflush(stdout);
  struct termios saved;
  bool raw = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (raw) {
    struct termios t = saved;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
  char c;
  while (::read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
  }
  if (raw)
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

} // namespace platform
