// End-to-end: what a run shows. On a terminal the classic run redraws its
// screen without erasing the scroll-back, and a run with options keeps one
// status line that ends at its count; off a terminal the frames count the
// files that are to move; -q and -v decide how much of what was left out by
// design is named.
#include "harness.h"

#include <sys/stat.h>

namespace {

using namespace e2e;

class Screen : public ::testing::TestWithParam<runner> {
protected:
  void SetUp() override {
    if (unavailable(GetParam()))
      GTEST_SKIP() << "no Windows build";
  }
};

// Runs the program with `args` in a pseudo-terminal (script), from the
// scratch folder of `c`'s tree; returns the bytes the terminal received, and
// sets the exit status and the seconds the run took.
std::string onterminal(const ctx &c, const std::vector<std::string> &args, int &status,
                       double &seconds) {
  std::string command = c.how.windows ? std::string(DISCMIX_WINE_RUN) + " " + DISCMIX_WINDOWS_EXE
                                      : std::string(DISCMIX_NATIVE_EXE);
  for (const std::string &a : args)
    command += " '" + a + "'";
  const fs::path shown = c.t.scratch / "terminal.bin";
  const std::string line = "cd '" + c.t.scratch.string() + "' && WINEPREFIX='" +
                           DISCMIX_WINEPREFIX + "' WINEDEBUG=-all COLUMNS=100 script -qec \"" +
                           command + "\" /dev/null < /dev/null > '" + shown.string() + "' 2>&1";
  const auto start = std::chrono::steady_clock::now();
  const int raw = std::system(line.c_str());
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return slurp(shown);
}

std::size_t count(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// Counts the status lines written in `shown`: "\rDisc N  " (a disc line
// has a colon after its number).
std::size_t statuslines(const std::string &shown) {
  std::size_t n = 0;
  for (std::size_t at = shown.find("\rDisc "); at != std::string::npos;
       at = shown.find("\rDisc ", at + 1)) {
    std::size_t end = at + 6;
    while (end < shown.size() && std::isdigit(static_cast<unsigned char>(shown[end])))
      ++end;
    if (shown.compare(end, 2, "  ") == 0)
      ++n;
  }
  return n;
}

TEST_P(Screen, ATerminalKeepsWhatWasSaidAndTheStatusLineEndsAtTheCount) {
  if (std::system("command -v script > /dev/null") != 0)
    GTEST_SKIP() << "script missing (Debian package util-linux)";
  const runner &how = GetParam();
  struct row {
    const char *name;
    std::vector<std::string> args; // before the root; DIR stands for the copies' folder
    bool classic;                  // the classic run: frames, not a status line
    const char *verb;              // the disc lines' word
  };
  const row rows[] = {
      {"classic", {}, true, nullptr},
      {"move", {"--size", "100K"}, false, "moved"},
      {"link", {"--link", "--size", "100K"}, false, "linked"},
      {"copy", {"--copy-to", "DIR", "--size", "100K"}, false, "copied"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    tree t;
    // 300 files on several discs, and an entry left out by design, said
    // before the files move.
    for (int i = 0; i < 300; ++i)
      t.file("f" + std::to_string(i % 7) + "/n" + std::to_string(i), 1000 + i);
    ASSERT_EQ(::mkfifo((t.root / "pipe").c_str(), 0600), 0);
    const auto before = t.files();
    ctx c(how, t);
    std::vector<std::string> args;
    for (const std::string &a : r.args)
      args.push_back(a == "DIR" ? c.native(t.scratch / "copies") : a);
    args.push_back(c.rootarg());
    int status = -1;
    double seconds = 0;
    const std::string shown = onterminal(c, args, status, seconds);
    EXPECT_EQ(status, 0) << shown;
    EXPECT_NE(shown.find("Skipped: " + c.path("pipe")), std::string::npos) << shown;
    // Never the scroll-back: the skipped entry and the discs before stay.
    EXPECT_EQ(shown.find("\033[3J"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Discs used :"), std::string::npos) << shown;
    if (r.classic) {
      // The classic run keeps its frames (under Wine its console draws them
      // with escapes of its own).
      EXPECT_NE(shown.find("256 of 300 files moved"), std::string::npos) << shown;
      if (!how.windows) {
        EXPECT_GE(count(shown, "\033[2J"), 5u) << shown;
      }
    } else {
      EXPECT_EQ(shown.find("\033[2J"), std::string::npos) << shown;
      EXPECT_EQ(shown.find(" of 300 files moved"), std::string::npos) << shown;
      // At most ten redraws a second, besides the last one and one after
      // each disc line.
      const std::size_t draws = statuslines(shown);
      const std::size_t discs = count(shown, std::string(" files ") + r.verb + " (");
      EXPECT_GE(discs, 3u) << shown;
      EXPECT_LE(draws, static_cast<std::size_t>(seconds * 10) + discs + 2) << seconds << shown;
      // The last frame is at the count, and stays.
      EXPECT_NE(shown.find("300/300 files"), std::string::npos) << shown;
      EXPECT_NE(shown.find(std::string("Disc 1: ")), std::string::npos) << shown;
    }
    // Everything comes back.
    ctx u(how, t);
    launch(u,
           {"--undo", r.args.empty() || r.args[0] != "--copy-to" ? c.rootarg()
                                                                 : c.native(t.scratch / "copies")},
           t.scratch);
    EXPECT_EQ(u.status, 0) << u.out << u.err;
    auto after = t.files();
    after.erase("discmix_log.txt");
    EXPECT_EQ(after, before);
  }
}

TEST_P(Screen, OffATerminalTheFramesCountTheFilesThatAreToMove) {
  const runner &how = GetParam();
  struct row {
    const char *name;
    std::vector<std::string> args;
    const char *last;  // the last frame
    const char *never; // a count the frames never use
  };
  // 120 files to move, and one too big for any disc: the classic run counts
  // all 121 records, a run with options the 120 that move, and ends at them.
  const row rows[] = {
      {"classic", {}, "104 of 121 files moved", " of 120 files moved"},
      {"options", {"--size", "100000"}, "120 of 120 files moved", " of 121 files moved"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    tree t;
    for (int i = 0; i < 120; ++i)
      t.file("a/" + std::to_string(i), 2000);
    t.file("huge.iso", 5000000000ull);
    ctx c(how, t);
    std::vector<std::string> args = r.args;
    args.push_back(c.rootarg());
    launch(c, args, t.scratch);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.out.find(c.nl(r.last)), std::string::npos) << c.out;
    EXPECT_EQ(c.out.find(r.never), std::string::npos) << c.out;
    ctx u(how, t);
    launch(u, {"--undo", u.rootarg()}, t.scratch);
    EXPECT_EQ(u.status, 0) << u.out << u.err;
  }
}

TEST_P(Screen, QuietAndVerboseNameWhatWasLeftOutByDesign) {
  const runner &how = GetParam();
  tree t;
  t.file("a/one.jpg", 3000);
  t.file("b/two.jpg", 2000);
  t.file("three.txt", 1000);
  for (int i = 1; i <= 5; ++i)
    ASSERT_EQ(::mkfifo((t.root / ("pipe" + std::to_string(i))).c_str(), 0600), 0);
  t.folder("empty/inner");
  t.folder("alsoempty");
  const std::string reason = "is neither a regular file nor a folder";
  struct row {
    const char *flag;  // none, -q or -v
    std::size_t named; // "Skipped:" lines
    const char *count; // the summary's line of them
  };
  const row rows[] = {
      {nullptr, 3, ": 5; the first 3 are named above, -v names all\n"},
      {"-v", 5, ": 5\n"},
      {"-q", 0, ": 5; -v names them\n"},
  };
  ctx c(how, t);
  for (const row &r : rows) {
    SCOPED_TRACE(r.flag ? r.flag : "default");
    std::vector<std::string> args = {"-n", "--size", "4K"};
    if (r.flag)
      args.push_back(r.flag);
    args.push_back(c.rootarg());
    ctx dry(how, t);
    launch(dry, args, t.scratch);
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(count(dry.err, "Skipped: "), r.named) << dry.err;
    EXPECT_NE(dry.out.find(dry.nl("left out by design (" + reason + ")" + r.count)),
              std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find(dry.nl("empty folders (on no disc, left where they are): 2\n")),
              std::string::npos)
        << dry.out;
  }
  // A quiet run says no disc's texts, only the summary.
  ctx run(how, t);
  launch(run, {"-q", "--size", "4K", run.rootarg()}, t.scratch);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "") << run.err;
  EXPECT_EQ(run.out.find("Disc 1:"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(run.nl("Discs used :")), std::string::npos) << run.out;
  // Undo names each file only with -v; its summary always.
  ctx undo(how, t);
  launch(undo, {"--undo", undo.rootarg()}, t.scratch);
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_EQ(undo.out.find("restored: "), std::string::npos) << undo.out;
  EXPECT_NE(undo.out.find("Restored 3 of 3 files"), std::string::npos) << undo.out;
  EXPECT_TRUE(fs::is_regular_file(t.root / "a" / "one.jpg"));
  EXPECT_TRUE(fs::is_directory(t.root / "empty" / "inner"));
  EXPECT_TRUE(fs::is_directory(t.root / "alsoempty"));
}

INSTANTIATE_TEST_SUITE_P(Runners, Screen, ::testing::ValuesIn(runners),
                         [](const ::testing::TestParamInfo<runner> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
