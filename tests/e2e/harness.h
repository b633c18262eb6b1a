// Runs the real program as a separate process on real temporary trees.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace e2e {

/// How the program is started: natively, or the Windows build under Wine.
struct runner {
  const char *name;
  bool windows;
};
inline void PrintTo(const runner &r, std::ostream *os) {
  *os << r.name;
}

inline const runner runners[] = {{"native", false}, {"wine", true}};

inline bool windowsrequired() {
  const char *e = std::getenv("DISCMIX_REQUIRE_WINDOWS");
  return e != nullptr && std::string(e) == "1";
}

inline bool windowsbuilt() {
  return std::string(DISCMIX_WINDOWS_EXE) != "" && fs::exists(DISCMIX_WINDOWS_EXE);
}

/// Returns true when `how` cannot run here (no Windows build), so that the
/// caller skips; where the Windows build is required, records a failure too.
inline bool unavailable(const runner &how) {
  if (!how.windows || windowsbuilt())
    return false;
  if (windowsrequired())
    ADD_FAILURE() << "no Windows build at " << DISCMIX_WINDOWS_EXE;
  return true;
}

/// A temporary tree that removes itself.
struct tree {
  fs::path root;
  fs::path scratch; // a folder beside the root, for the working directory and the outputs
  explicit tree(const std::string &rootname = "root") {
    char tmpl[] = "/tmp/discmix-e2e-XXXXXX";
    fs::path base = ::mkdtemp(tmpl);
    root = base / rootname;
    scratch = base / "scratch";
    fs::create_directories(root);
    fs::create_directories(scratch);
  }
  ~tree() {
    std::error_code ec;
    fs::remove_all(root.parent_path(), ec);
  }
  void file(const std::string &rel, std::uintmax_t size = 0) const {
    fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    { std::ofstream(p, std::ios::binary); }
    fs::resize_file(p, size); // sparse: sizes cost no disk
  }
  void folder(const std::string &rel) const { fs::create_directories(root / rel); }
  /// Every regular file below the root, relative path to size.
  std::map<std::string, std::uintmax_t> files() const {
    std::map<std::string, std::uintmax_t> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it)
      if (it->is_regular_file() && !it->is_symlink())
        out[it->path().generic_string().substr(root.generic_string().size() + 1)] = it->file_size();
    return out;
  }
};

/// What one run of the program left behind.
struct ctx {
  ctx(const runner &r, const tree &tr) : how(r), t(tr) {}
  const runner &how;
  const tree &t;
  int status = -1;
  std::string out, err, log;
  bool haslog = false;
  bool killed = false;  ///< the run was ended by SIGKILL
  bool stopped = false; ///< the run was caught and stopped while it ran

  /// The text as the program writes it on this platform (CR LF on Windows).
  std::string nl(const std::string &text) const {
    if (!how.windows)
      return text;
    std::string s;
    for (char c : text) {
      if (c == '\n')
        s += '\r';
      s += c;
    }
    return s;
  }
  /// A path below the tree's base folder in the program's own form.
  std::string native(const fs::path &p) const {
    if (!how.windows)
      return p.string();
    std::string s = "Z:" + p.string();
    for (char &c : s)
      if (c == '/')
        c = '\\';
    return s;
  }
  /// Returns the paths of the move log's file lines ("path : size : count").
  std::set<std::string> loggedpaths() const {
    std::set<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      std::size_t last = line.rfind(" : ");
      if (last == std::string::npos || last == 0)
        continue;
      std::size_t first = line.rfind(" : ", last - 1);
      if (first != std::string::npos)
        out.insert(line.substr(0, first));
    }
    return out;
  }
  std::string rootarg() const { return native(t.root); }
  /// The catalogued path of `rel` below the root, as it appears in the log.
  std::string path(const std::string &rel) const { return native(t.root / rel); }
};

inline std::string slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/// Runs the program with `args` in working directory `cwd`; fills the context.
/// Options of one launch beyond its arguments.
struct launchopts {
  std::function<void()> inchild = [] {}; ///< runs in the child just before the program starts
  long killafter_us = -1; ///< when not negative, SIGKILL after this many microseconds
  /// When set: once the move log has `stopatlines` lines, the program is
  /// stopped (SIGSTOP), this runs, and the program goes on (SIGCONT).
  std::function<void()> whilestopped;
  int stopatlines = 3;
  /// Counts the lines of the program's standard output instead of the log's
  /// (an undo, which writes no log lines as it goes).
  bool stopatoutput = false;
  /// When set, counts the lines of this file instead (a copy run's log in DIR).
  fs::path stopatfile;
};

inline int countlines(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    ++n;
  return n;
}

inline void launch(ctx &c, const std::vector<std::string> &args, const fs::path &cwd,
                   const launchopts &opts = {}) {
  std::vector<std::string> argv;
  if (c.how.windows) {
    argv = {DISCMIX_WINE_RUN, DISCMIX_WINDOWS_EXE};
  } else {
    argv = {DISCMIX_NATIVE_EXE};
  }
  argv.insert(argv.end(), args.begin(), args.end());
  // Files of their own per launch: a second program may run while the first does.
  static int launches = 0;
  ++launches;
  const fs::path outfile = c.t.scratch.parent_path() / ("stdout" + std::to_string(launches));
  const fs::path errfile = c.t.scratch.parent_path() / ("stderr" + std::to_string(launches));
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0)
      ::_exit(126);
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setenv("WINEPREFIX", DISCMIX_WINEPREFIX, 1);
    ::setenv("WINEDEBUG", "-all", 1);
    opts.inchild();
    std::vector<char *> cargv;
    for (std::string &a : argv)
      cargv.push_back(a.data());
    cargv.push_back(nullptr);
    ::execv(cargv[0], cargv.data());
    ::_exit(127);
  }
  if (opts.whilestopped) {
    const fs::path log = !opts.stopatfile.empty() ? opts.stopatfile
                         : opts.stopatoutput      ? outfile
                                                  : c.t.root / "discmix_log.txt";
    for (int i = 0; i < 20000; ++i) {
      siginfo_t info = {};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid != 0)
        break;
      if (countlines(log) >= opts.stopatlines) {
        ::kill(pid, SIGSTOP);
        c.stopped = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    opts.whilestopped();
    ::kill(pid, SIGCONT);
  }
  if (opts.killafter_us >= 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(opts.killafter_us));
    ::kill(pid, SIGKILL);
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
  c.killed = WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL;
  if (!c.killed) {
    ASSERT_TRUE(WIFEXITED(wstatus)) << "the program did not exit normally";
    c.status = WEXITSTATUS(wstatus);
  }
  c.out = slurp(outfile);
  c.err = slurp(errfile);
  const fs::path log = c.t.root / "discmix_log.txt";
  c.haslog = fs::is_regular_file(log);
  if (c.haslog)
    c.log = slurp(log);
}

/// Inode of every regular file below the root (the log left out), with its path and size.
struct snapshotentry {
  std::string rel;
  std::uintmax_t size;
};
inline std::map<ino_t, std::vector<snapshotentry>> snapshot(const tree &t) {
  std::map<ino_t, std::vector<snapshotentry>> out;
  for (const auto &f : t.files()) {
    if (f.first == "discmix_log.txt")
      continue;
    struct stat st;
    EXPECT_EQ(::lstat((t.root / f.first).c_str(), &st), 0);
    out[st.st_ino].push_back({f.first, f.second});
  }
  return out;
}

/// Another spelling of a tree's base folder while it lives: natively the
/// folder mounted again (a bind mount) beside it, which the system reports
/// as a path of its own; under Wine the folder as the drive `letter`.
/// `root` is the tree's root so spelled, empty where none can be made (a
/// bind mount wants root); `of` spells another path below the base folder.
struct respelled {
  std::string root;
  fs::path base, mountpoint, device;
  bool windows = false;
  respelled(const ctx &c, char letter) : base(c.t.root.parent_path()), windows(c.how.windows) {
    if (windows) {
      device = fs::path(DISCMIX_WINEPREFIX) / "dosdevices" / (std::string(1, letter) + ":");
      std::error_code ec;
      fs::remove(device, ec);
      fs::create_directory_symlink(base, device);
    } else {
      const fs::path at = base.string() + "-spelled";
      fs::create_directories(at);
      if (::mount(base.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        fs::remove(at);
        return;
      }
      mountpoint = at;
    }
    root = of(c.t.root);
  }
  /// `p`, a path below the base folder, through this spelling.
  std::string of(const fs::path &p) const {
    const std::string rel = p.string().substr(base.string().size());
    if (!windows)
      return mountpoint.string() + rel;
    std::string s =
        std::string(1, static_cast<char>(device.filename().string()[0] - 'a' + 'A')) + ":" + rel;
    for (char &ch : s)
      if (ch == '/')
        ch = '\\';
    return s;
  }
  ~respelled() {
    std::error_code ec;
    if (!device.empty())
      fs::remove(device, ec);
    if (!mountpoint.empty()) {
      ::umount2(mountpoint.c_str(), MNT_DETACH);
      fs::remove(mountpoint, ec);
    }
  }
  respelled(const respelled &) = delete;
  respelled &operator=(const respelled &) = delete;
};

} // namespace e2e
