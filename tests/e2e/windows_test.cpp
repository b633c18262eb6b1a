// End-to-end rows for what Windows names differently: names in many scripts,
// paths past 260 and 1,024 characters, a root with a non-ASCII name, the root
// spelled otherwise for --undo, and files another program holds open. Each
// row runs the program, checks the log's bytes, the console, the disc
// folders, then runs --undo and checks that every file is back.
#include "harness.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

namespace {

using namespace e2e;

struct filespec {
  std::string rel; // '/'-separated, UTF-8
  std::uintmax_t size;
};

struct winrow {
  std::string name;
  std::string rootname = "root";
  std::vector<filespec> files; // sizes falling, so this is the order of the log
  const char *only = nullptr;  // "native" or "wine" for a row of one platform
  /// The root as given to --undo; by default as the run was given it.
  std::function<std::string(const ctx &)> undoroot = [](const ctx &c) { return c.rootarg(); };
  std::string held;           // a file another program holds open during the run
  const char *share = "none"; // its sharing: "none" or "read"
  // A FIFO or a Unix socket made there before the run (Wine lists either as
  // an empty file): skipped as no regular file, which is no error of the
  // run, never waited on, left alone.
  std::string special;
  bool socket = false; // the special entry is a socket, not a FIFO
  int status = 0;
};

winrow makerow(const std::string &name, const std::string &rootname, std::vector<filespec> files) {
  winrow r;
  r.name = name;
  r.rootname = rootname;
  r.files = std::move(files);
  return r;
}

// `levels` folders of names `width` characters long, then `file`.
std::string deep(int levels, int width, const std::string &file) {
  std::string rel;
  for (int i = 0; i < levels; ++i)
    rel += std::string(static_cast<std::size_t>(width), static_cast<char>('a' + i)) + "/";
  return rel + file;
}

std::vector<winrow> rows() {
  std::vector<winrow> t;
  const std::vector<filespec> scripts = {
      {"日本語.txt", 20},
      {"Кириллица.txt", 19},
      {"\xF0\x9F\x98\x80.bin", 18}, // an emoji: two UTF-16 units
      {"café.txt", 17},
      {"a.txt", 16},
      {"ā.txt", 15}, // looks like a.txt; a code page would have made it one
      {"full\xEF\xBC\xBCwidth.txt", 14},
      {"dot.", 13}, // Win32 without \\?\ would cut the dot
      {"写真/\xCE\xA9mega.txt", 12},
      {"写真/\xE2\x84\xA6mega.txt", 11}, // the ohm sign beside the Greek capital omega
  };
  t.push_back(makerow("NamesInManyScripts", "root", scripts));
  // Under Wine 8 extended-length paths end near 4,000 characters; these stay below.
  t.push_back(makerow("DeeperThan260", "root", {{deep(6, 50, "file.bin"), 5}}));
  t.push_back(makerow("DeeperThan1024", "root",
                      {{deep(5, 200, "file.bin"), 9}, {deep(5, 200, "日本語.bin"), 8}}));
  t.push_back(makerow("NonAsciiRoot", "写真 2024", {{"Ωmega.jpg", 4}, {"a/b.jpg", 3}}));
  {
    winrow r = makerow("UndoWithTheRootInOtherCase", "Root", {{"x.txt", 2}, {"Sub/y.txt", 1}});
    r.only = "wine";
    r.undoroot = [](const ctx &c) {
      std::string s = c.rootarg();
      for (char &ch : s)
        if (ch >= 'a' && ch <= 'z')
          ch = static_cast<char>(ch - 'a' + 'A');
        else if (ch >= 'A' && ch <= 'Z')
          ch = static_cast<char>(ch - 'A' + 'a');
      return s;
    };
    t.push_back(r);
  }
  {
    winrow r = makerow("UndoWithSlashes", "root", {{"x.txt", 2}, {"sub/y.txt", 1}});
    r.only = "wine";
    r.undoroot = [](const ctx &c) {
      std::string s = c.rootarg() + "/";
      for (char &ch : s)
        if (ch == '\\')
          ch = '/';
      return s;
    };
    t.push_back(r);
  }
  {
    // Cannot be read: left out of the catalogue like an unreadable file,
    // which is an error of the run (exit 2).
    winrow r = makerow("FileHeldWithoutSharing", "root", {{"free.bin", 7}, {"held.bin", 6}});
    r.only = "wine";
    r.held = "held.bin";
    r.status = 2;
    t.push_back(r);
  }
  {
    // Can be read, but its holder does not share its deletion: not moved.
    winrow r = makerow("FileHeldWithReadSharing", "root", {{"free.bin", 7}, {"held.bin", 6}});
    r.only = "wine";
    r.held = "held.bin";
    r.share = "read";
    r.status = 2;
    t.push_back(r);
  }
  for (bool socket : {false, true}) {
    winrow r = makerow(socket ? "SocketInTheTree" : "FifoInTheTree", "root",
                       {{"a.bin", 7}, {"sub/b.bin", 6}, {"sub/empty.bin", 0}});
    r.special = socket ? "sub/sock" : "sub/pipe";
    r.socket = socket;
    t.push_back(r);
  }
  return t;
}

// Makes the FIFO or socket of `row` in `t`.
void makespecial(const tree &t, const winrow &row) {
  const fs::path p = t.root / row.special;
  fs::create_directories(p.parent_path());
  if (!row.socket) {
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    return;
  }
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  ASSERT_LT(p.string().size(), sizeof a.sun_path);
  std::memcpy(a.sun_path, p.c_str(), p.string().size());
  EXPECT_EQ(::bind(s, reinterpret_cast<const sockaddr *>(&a), sizeof a), 0);
  ::close(s);
}

// True while the FIFO or socket of `row` stands where it was made.
bool specialstands(const tree &t, const winrow &row) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(t.root / row.special, ec);
  return row.socket ? fs::is_socket(st) : fs::is_fifo(st);
}

void PrintTo(const winrow &r, std::ostream *os) {
  *os << r.name;
}

// The helper program beside discmix.exe that holds a file open.
fs::path holdopenexe() {
  return fs::path(DISCMIX_WINDOWS_EXE).parent_path() / "tests" / "discmix_holdopen.exe";
}

// Another program holding `file` open until it is let go.
struct holding {
  pid_t pid = -1;
  fs::path ready;
  holding(const ctx &c, const std::string &file, const char *share) {
    ready = c.t.scratch / "held.ready";
    pid = ::fork();
    if (pid == 0) {
      ::setenv("WINEPREFIX", DISCMIX_WINEPREFIX, 1);
      ::setenv("WINEDEBUG", "-all", 1);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      const std::string exe = holdopenexe().string();
      const std::string target = c.path(file);
      const std::string mark = c.native(ready);
      ::execl(DISCMIX_WINE_RUN, DISCMIX_WINE_RUN, exe.c_str(), share, target.c_str(), mark.c_str(),
              static_cast<char *>(nullptr));
      ::_exit(127);
    }
    // It says it holds the file by making `ready`.
    for (int i = 0; i < 1200 && !fs::exists(ready); ++i) {
      int st;
      if (::waitpid(pid, &st, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  bool holds() const { return pid > 0 && fs::exists(ready); }
  ~holding() {
    std::error_code ec;
    fs::remove(ready, ec);
    if (pid > 0) {
      int st;
      ::waitpid(pid, &st, 0);
    }
  }
};

class WindowsNames : public ::testing::TestWithParam<std::tuple<runner, winrow>> {};

TEST_P(WindowsNames, RunAndUndo) {
  const runner &how = std::get<0>(GetParam());
  const winrow &row = std::get<1>(GetParam());
  if (row.only != nullptr && std::string(row.only) != how.name)
    GTEST_SKIP() << "only for " << row.only;
  if (unavailable(how))
    GTEST_SKIP() << "no Windows build (" << DISCMIX_WINDOWS_EXE << ")";
  if (!row.held.empty() && !fs::exists(holdopenexe()))
    GTEST_SKIP() << "no helper at " << holdopenexe();
  tree t(row.rootname);
  for (const filespec &f : row.files)
    t.file(f.rel, f.size);
  if (!row.special.empty()) {
    ASSERT_NO_FATAL_FAILURE(makespecial(t, row));
  }
  const auto before = t.files();
  ctx c(how, t);

  {
    std::unique_ptr<holding> holder;
    if (!row.held.empty()) {
      holder = std::make_unique<holding>(c, row.held, row.share);
      ASSERT_TRUE(holder->holds()) << "the helper did not take " << row.held;
    }
    launch(c, {c.rootarg()}, t.scratch);
  }
  EXPECT_EQ(c.status, row.status) << "stdout:\n" << c.out << "\nstderr:\n" << c.err;

  // The log names every catalogued file by its own bytes (UTF-8 on Windows),
  // largest first, each line ended as the platform ends lines.
  std::string lines = "Disc 1:\n";
  int n = 0;
  std::string err;
  if (!row.special.empty()) {
    err += "Skipped: " + c.path(row.special) + ": is neither a regular file nor a folder\n";
  }
  for (const filespec &f : row.files) {
    const bool held = f.rel == row.held;
    if (held && std::string(row.share) == "none") {
      err += "Skipped: " + c.path(f.rel) + ": in use by another program\n";
      continue;
    }
    lines += c.path(f.rel) + " : " + std::to_string(f.size) + " : " + std::to_string(++n) + "\n";
    if (held) {
      lines += "not moved: in use by another program\n";
      err += "Not moved: " + c.path(f.rel) + " -> " + c.native(t.root / "Disc1" / f.rel) +
             ": in use by another program\n";
    }
  }
  EXPECT_EQ(c.log.compare(0, c.nl(lines).size(), c.nl(lines)), 0) << c.log;
  EXPECT_NE(c.log.find(c.nl("Discs used :1\n")), std::string::npos) << c.log;
  EXPECT_EQ(c.err, c.nl(err));
  EXPECT_NE(c.out.find(c.nl("Discs used :1\n")), std::string::npos) << c.out;

  // Every file that moved lies in Disc1 under its own path.
  std::map<std::string, std::uintmax_t> expected;
  for (const auto &f : before)
    expected[f.first == row.held ? f.first : "Disc1/" + f.first] = f.second;
  auto after = t.files();
  after.erase("discmix_log.txt");
  EXPECT_EQ(after, expected);
  if (!row.special.empty()) {
    EXPECT_TRUE(specialstands(t, row));
  }

  // --undo, the root spelled as the row says, brings every file back (-v:
  // each named).
  ctx u(how, t);
  launch(u, {"--undo", row.undoroot(c), "-v"}, t.scratch);
  EXPECT_EQ(u.status, 0) << "stdout:\n" << u.out << "\nstderr:\n" << u.err;
  for (const filespec &f : row.files)
    if (f.rel != row.held) {
      EXPECT_NE(u.out.find(u.nl("restored: " + c.path(f.rel) + "\n")), std::string::npos) << u.out;
    }
  after = t.files();
  after.erase("discmix_log.txt");
  EXPECT_EQ(after, before);
  EXPECT_FALSE(fs::exists(t.root / "Disc1"));
  if (!row.special.empty()) {
    EXPECT_TRUE(specialstands(t, row));
  }
}

class WindowsLog : public ::testing::TestWithParam<runner> {};

TEST_P(WindowsLog, ALogHeldOpenByAnotherProgramIsNamedSo) {
  const runner &how = GetParam();
  if (!how.windows)
    GTEST_SKIP() << "a file open in another program on Linux locks nothing";
  if (unavailable(how))
    GTEST_SKIP() << "no Windows build (" << DISCMIX_WINDOWS_EXE << ")";
  if (!fs::exists(holdopenexe()))
    GTEST_SKIP() << "no helper at " << holdopenexe();
  tree t;
  t.file("a.bin", 5);
  const std::string log = "Disc 1:\r\n";
  std::ofstream(t.root / "discmix_log.txt", std::ios::binary) << log;
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{}, std::vector<std::string>{"-n"},
        std::vector<std::string>{"--undo"}}) {
    SCOPED_TRACE(args.empty() ? "move" : args[0]);
    ctx c(how, t);
    std::vector<std::string> all = args;
    all.push_back(c.rootarg());
    {
      holding holder(c, "discmix_log.txt", "none");
      ASSERT_TRUE(holder.holds());
      launch(c, all, t.scratch);
    }
    EXPECT_EQ(c.status, 1) << c.err;
    EXPECT_NE(c.err.find(c.path("discmix_log.txt") + " is open in another program; close it and "
                                                     "try again"),
              std::string::npos)
        << c.err;
    EXPECT_EQ(slurp(t.root / "discmix_log.txt"), log);
    EXPECT_TRUE(fs::exists(t.root / "a.bin"));
  }
}

class WindowsHabits : public ::testing::TestWithParam<runner> {};

TEST_P(WindowsHabits, SlashQuestionMarkAQuoteKeptByCmdAndAnOptionInCapitals) {
  const runner &how = GetParam();
  if (!how.windows)
    GTEST_SKIP() << "Windows' own habits";
  if (unavailable(how))
    GTEST_SKIP() << "no Windows build (" << DISCMIX_WINDOWS_EXE << ")";
  tree t("My Photos");
  t.file("a.jpg", 5);
  for (const char *help : {"/?", "/h", "/help", "/HELP", "-?"}) {
    SCOPED_TRACE(help);
    ctx c(how, t);
    launch(c, {help}, t.scratch);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out.rfind("Usage: discmix", 0), 0u) << c.out;
  }
  {
    // "/undo" is --undo: a run's files go back.
    ctx run(how, t);
    launch(run, {"--size", "1K", run.rootarg()}, t.scratch);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(fs::exists(t.root / "Disc1" / "a.jpg"));
    ctx c(how, t);
    launch(c, {"/Undo", c.rootarg()}, t.scratch);
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    EXPECT_FALSE(fs::exists(t.root / "Disc1"));
    fs::remove(t.root / "discmix_log.txt");
  }
  {
    // A path cut at its blank by an unquoted command line.
    ctx c(how, t);
    const std::string root = c.rootarg();
    const std::size_t blank = root.rfind(' ');
    launch(c, {"-n", root.substr(0, blank), root.substr(blank + 1)}, t.scratch);
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.err.find("more than one folder given (a folder whose name holds a blank goes in "
                         "quotes: \"" +
                         root + "\")"),
              std::string::npos)
        << c.err;
  }
  {
    // What cmd makes of "Z:\...\My Photos\" typed with its quotes.
    ctx c(how, t);
    launch(c, {"-n", c.rootarg() + "\""}, t.scratch);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.err.find("taking " + c.rootarg() + " for " + c.rootarg() + "\""), std::string::npos)
        << c.err;
    EXPECT_NE(c.out.find("Plan for " + c.rootarg() + ":"), std::string::npos) << c.out;
  }
  {
    ctx c(how, t);
    launch(c, {"--UNDO", c.rootarg()}, t.scratch);
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.err.find("unknown option '--UNDO'; did you mean --undo?"), std::string::npos)
        << c.err;
  }
  EXPECT_EQ(t.files(), (std::map<std::string, std::uintmax_t>{{"a.jpg", 5}}));
}

// Runs the program with `args` in a terminal of its own (a pseudo-terminal
// made by script(1), its input at its end), as a person at a Unix terminal
// runs it under Wine; returns what the terminal showed, Wine's cursor
// movements taken back to the blanks they stand for.
std::string interminal(const ctx &c, const std::vector<std::string> &args, int &status) {
  std::string command = std::string(DISCMIX_WINE_RUN) + " " + DISCMIX_WINDOWS_EXE;
  for (const std::string &a : args)
    command += " '" + a + "'";
  const fs::path shown = c.t.scratch / "terminal.txt";
  const std::string line = "cd '" + c.t.scratch.string() + "' && WINEPREFIX='" +
                           DISCMIX_WINEPREFIX + "' WINEDEBUG=-all script -qec \"" + command +
                           "\" /dev/null < /dev/null > '" + shown.string() + "' 2>&1";
  const int raw = std::system(line.c_str());
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::string text;
  const std::string bytes = slurp(shown);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\033') {
      text += bytes[i];
      continue;
    }
    std::size_t end = i + 1;
    if (end < bytes.size() && bytes[end] == '[')
      while (++end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end])))
        ;
    if (bytes.compare(i, end + 1 - i, "\033[1C") == 0)
      text += ' ';
    i = end;
  }
  return text;
}

TEST_P(WindowsHabits, ATerminalShowsEveryNameAndARunFromItEndsWithoutAPause) {
  // A console shows the names through its wide calls (the narrow ones gave
  // each UTF-8 byte as a character of its own under Wine); the window is a
  // terminal that stays, so no key is asked for at the end.
  const runner &how = GetParam();
  if (!how.windows)
    GTEST_SKIP() << "Windows' own console";
  if (unavailable(how))
    GTEST_SKIP() << "no Windows build (" << DISCMIX_WINDOWS_EXE << ")";
  if (std::system("command -v script > /dev/null") != 0)
    GTEST_SKIP() << "script missing (Debian package util-linux)";
  tree t("Фото 写真");
  t.file("снимок ü.jpg", 3000);
  t.file("b.jpg", 2000);
  ctx c(how, t);
  struct row {
    std::vector<std::string> args;
    const char *expected;
    bool named; // the root's name is shown
  };
  const row rows[] = {
      {{"-n", "--size", "4K", c.rootarg()}, "Plan for Z:\\", true},
      {{c.rootarg()}, "Discs used :1", false},
      {{"--undo", c.rootarg(), "-v"}, "Фото 写真", true}, // -v: each file named
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.args.front());
    int status = -1;
    const std::string shown = interminal(c, r.args, status);
    EXPECT_EQ(status, 0) << shown;
    EXPECT_NE(shown.find(r.expected), std::string::npos) << shown;
    if (r.named) {
      EXPECT_NE(shown.find("Фото 写真"), std::string::npos) << shown;
    }
    EXPECT_EQ(shown.find("Ð"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Press any key"), std::string::npos) << shown;
  }
  std::map<std::string, std::uintmax_t> after = t.files();
  after.erase("discmix_log.txt"); // undo keeps the log it finished
  EXPECT_EQ(after,
            (std::map<std::string, std::uintmax_t>{{"b.jpg", 2000}, {"снимок ü.jpg", 3000}}));
}

INSTANTIATE_TEST_SUITE_P(Runners, WindowsHabits, ::testing::ValuesIn(runners),
                         [](const ::testing::TestParamInfo<runner> &info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Runners, WindowsLog, ::testing::ValuesIn(runners),
                         [](const ::testing::TestParamInfo<runner> &info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Rows, WindowsNames,
                         ::testing::Combine(::testing::ValuesIn(runners),
                                            ::testing::ValuesIn(rows())),
                         [](const ::testing::TestParamInfo<std::tuple<runner, winrow>> &info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

} // namespace
