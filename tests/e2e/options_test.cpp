// End-to-end: options, dry run, undo and media, as separate processes.
#include "harness.h"

#include <cstdio>
#include <functional>
#include <random>

namespace {

using namespace e2e;

void smalltree(const tree &t, int n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<std::uintmax_t> size(0, 900000000);
  for (int i = 0; i < n; ++i)
    t.file("a" + std::to_string(i % 5) + "/b" + std::to_string(i % 3) + "/f" + std::to_string(i),
           i % 10 == 0 ? size(gen) % 1000 : size(gen));
}

class Options : public ::testing::TestWithParam<runner> {
protected:
  void SetUp() override {
    if (unavailable(GetParam()))
      GTEST_SKIP() << "no Windows build";
  }
};

TEST_P(Options, EveryFormTouchesNothingAndExitsAsDocumented) {
  const runner &how = GetParam();
  struct row {
    std::vector<std::string> args; // "ROOT" stands for the root
    int status;
    std::string out; // a part of standard output
    std::string err; // a part of standard error
  };
  const row rows[] = {
      {{"--help"}, 0, "Usage: discmix [OPTION]... FOLDER", ""},
      {{"-h"}, 0, "Exit status:", ""},
      {{"--version"}, 0, "discmix " DISCMIX_VERSION "\n", ""},
      {{"--bogus", "ROOT"}, 1, "", "discmix: unknown option '--bogus'"},
      {{"--size", "lots", "ROOT"}, 1, "", "invalid disc size 'lots'"},
      {{"--size", "0", "ROOT"}, 1, "", "invalid disc size '0'"},
      {{"--media", "floppy", "ROOT"}, 1, "", "unknown medium 'floppy'"},
      {{"ROOT", "--size"}, 1, "", "option '--size' needs a value"},
      {{"ROOT", "-n"}, 0, "Plan for ", ""}, // options after the folder too
      {{"--size"}, 1, "", "option '--size' needs a value"},
      {{"-n", "ROOT"}, 0, "Plan for ", ""},
      {{"--dry-run", "--media", "cd", "ROOT"}, 0, "(cd, counted as mastered)", ""},
      {{"-n", "--size", "100M", "ROOT"}, 0, "discs of 104857600 bytes", ""},
      {{"-n", "ROOT", "ROOT"}, 1, "", "more than one folder given"},
  };
  for (const row &r : rows) {
    std::string line;
    for (const std::string &w : r.args)
      line += w + " ";
    SCOPED_TRACE(line);
    tree t;
    smalltree(t, 30, 3);
    const auto before = snapshot(t);
    ctx c(how, t);
    std::vector<std::string> args;
    for (const std::string &w : r.args)
      args.push_back(w == "ROOT" ? c.rootarg() : w);
    launch(c, args, t.scratch);
    EXPECT_EQ(c.status, r.status) << c.out << c.err;
    EXPECT_NE(c.out.find(c.nl(r.out)), std::string::npos) << c.out;
    EXPECT_NE(c.err.find(r.err), std::string::npos) << c.err;
    if (r.status == 1 && !r.err.empty()) {
      EXPECT_NE(c.err.find(c.nl("usage: program <PATH> \n")), std::string::npos) << c.err;
    }
    EXPECT_FALSE(c.haslog);
    const auto after = snapshot(t);
    EXPECT_EQ(after.size(), before.size());
    for (const auto &b : before)
      EXPECT_EQ(after.count(b.first), 1u);
  }
}

TEST_P(Options, DryRunShowsWhatTheRealRunThenDoes) {
  const runner &how = GetParam();
  tree t;
  smalltree(t, 300, 5);
  t.file("huge.iso", 6000000000);
  ctx dry(how, t);
  launch(dry, {"--dry-run", "--list", dry.rootarg()}, t.scratch);
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_FALSE(dry.haslog);
  EXPECT_FALSE(fs::exists(t.root / "Disc1"));
  const std::string list = dry.out.substr(0, dry.out.find(dry.nl("\nPlan for ")));
  EXPECT_NE(dry.out.find(dry.nl("Too big for any disc (left where they are): 1\n  " +
                                dry.path("huge.iso") + " : 6000000000\n")),
            std::string::npos)
      << dry.out;

  ctx real(how, t);
  launch(real, {real.rootarg()}, t.scratch);
  ASSERT_EQ(real.status, 0) << real.err;
  EXPECT_EQ(real.log, list);
  // The chart names as many discs as the real run made.
  std::size_t discs = 0;
  for (auto &e : fs::directory_iterator(t.root))
    if (e.path().filename().string().rfind("Disc", 0) == 0)
      ++discs;
  EXPECT_NE(dry.out.find("Discs: " + std::to_string(discs) + ", at least "), std::string::npos)
      << dry.out;
}

TEST_P(Options, UndoPutsEveryFileBack) {
  const runner &how = GetParam();
  tree t;
  smalltree(t, 200, 9);
  t.file("Disc1/from-an-earlier-run.bin", 777); // moved into Disc2/Disc1/...
  const auto before = t.files();
  const auto inodes = snapshot(t);
  ctx run(how, t);
  launch(run, {run.rootarg()}, t.scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_NE(t.files(), before);

  ctx back(how, t);
  launch(back, {"--undo", back.rootarg()}, t.scratch);
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_NE(back.out.find("Restored 201 of 201 files"), std::string::npos) << back.out;
  auto after = t.files();
  after.erase("discmix_log.txt");
  EXPECT_EQ(after, before);
  const auto inodesafter = snapshot(t);
  EXPECT_EQ(inodesafter.size(), inodes.size());
  for (const auto &i : inodes)
    EXPECT_EQ(inodesafter.count(i.first), 1u) << i.second.front().rel;
  // Disc folders left empty are gone; the one that held a file before the run stays.
  EXPECT_FALSE(fs::exists(t.root / "Disc2"));
  EXPECT_TRUE(fs::exists(t.root / "Disc1" / "from-an-earlier-run.bin"));
  EXPECT_TRUE(fs::is_directory(t.root / "a0" / "b0"));
}

TEST_P(Options, UndoLeavesATakenPlaceAloneAndSaysSo) {
  const runner &how = GetParam();
  tree t;
  t.file("a/one", 10);
  t.file("a/two", 20);
  t.file("three", 30);
  t.folder("Disc1/three"); // the move of "three" fails: its destination is taken
  ctx run(how, t);
  launch(run, {run.rootarg()}, t.scratch);
  ASSERT_EQ(run.status, 2);
  // Meanwhile a new file takes the old place of "a/one".
  t.file("a/one", 99);
  ctx back(how, t);
  launch(back, {"--undo", back.rootarg()}, t.scratch);
  EXPECT_EQ(back.status, 2);
  EXPECT_NE(back.err.find("Not restored: " + back.path("a/one") + " (from " +
                          back.path("Disc1/a/one") + "): "),
            std::string::npos)
      << back.err;
  auto after = t.files();
  after.erase("discmix_log.txt");
  EXPECT_EQ(after, (std::map<std::string, std::uintmax_t>{
                       {"a/one", 99}, {"a/two", 20}, {"three", 30}, {"Disc1/a/one", 10}}));
  EXPECT_TRUE(fs::is_directory(t.root / "Disc1" / "three"));
}

TEST_P(Options, UndoRefusesWhatIsNotItsMoveLog) {
  const runner &how = GetParam();
  struct row {
    const char *name;
    std::function<std::string(const ctx &)> log;
    std::string err;
  };
  const row rows[] = {
      {"no log", nullptr, "Cannot read the move log"},
      {"not a log", [](const ctx &) { return std::string("shopping list\nmilk\n"); },
       "its first line is not a disc header"},
      {"a path outside the folder",
       [](const ctx &c) {
         return c.nl("Disc 1:\n" + c.native(c.t.scratch / "x.bin") + " : 5 : 1\n");
       },
       "is not below"},
      {"a path that climbs out of the folder",
       [](const ctx &c) {
         return c.nl("Disc 1:\n" + c.path("a/../../escaped.bin") + " : 10 : 1\n");
       },
       "is not below"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    tree t;
    t.file("Disc1/a/one", 10);
    ctx c(how, t);
    if (r.log)
      std::ofstream(t.root / "discmix_log.txt", std::ios::binary) << r.log(c);
    const auto before = t.files();
    launch(c, {"--undo", c.rootarg()}, t.scratch);
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.err.find(r.err), std::string::npos) << c.err;
    EXPECT_EQ(t.files(), before);
  }
}

TEST_P(Options, UndoOfALogWithAStrayLineTakesBackWhatItsOtherLinesShow) {
  // A line someone added to the log makes it no less the record of its run.
  tree t;
  t.file("Disc1/a/one", 10);
  ctx c(GetParam(), t);
  const std::string log = c.nl("Disc 1:\n" + c.path("a/one") + " : 10 : 1\nrm -rf /\n");
  std::ofstream(t.root / "discmix_log.txt", std::ios::binary) << log;
  launch(c, {"--undo", c.rootarg()}, t.scratch);
  EXPECT_EQ(c.status, 2);
  EXPECT_NE(c.err.find("line 3 is no line of a log"), std::string::npos) << c.err;
  EXPECT_EQ(t.files(), (std::map<std::string, std::uintmax_t>{{"a/one", 10},
                                                              {"discmix_log.txt", log.size()}}));
}

// A log opened and saved again in an editor: as Notepad saves it (a byte
// order mark, UTF-16 with its mark), or with a note written above it.
struct saved {
  const char *name;
  std::function<std::string(const std::string &)> save;
  bool appendable; // a run may go on writing it
  bool noted;      // its first line is a note
};

std::string utf16le(const std::string &text) {
  std::string out = "\xFF\xFE";
  for (char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

const saved editors[] = {
    {"a byte order mark", [](const std::string &t) { return "\xEF\xBB\xBF" + t; }, true, false},
    {"a byte order mark and CR LF",
     [](const std::string &t) {
       std::string out = "\xEF\xBB\xBF";
       for (char c : t)
         out += c == '\n' ? std::string("\r\n") : std::string(1, c);
       return out;
     },
     true, false},
    {"UTF-16 LE", [](const std::string &t) { return utf16le(t); }, false, false},
    {"UTF-16 BE",
     [](const std::string &t) {
       std::string out = "\xFE\xFF";
       for (char c : t) {
         out += '\0';
         out += c;
       }
       return out;
     },
     false, false},
    {"a note above it", [](const std::string &t) { return "burned on Monday\n" + t; }, true, true},
};

TEST_P(Options, AMoveLogSavedByAnEditorIsTheEarlierRunAndIsUndone) {
  for (const saved &e : editors) {
    SCOPED_TRACE(e.name);
    tree t;
    t.file("a/one", 10);
    t.file("two", 20);
    ctx run(GetParam(), t);
    launch(run, {run.rootarg()}, t.scratch);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string log = e.save(run.log);
    std::ofstream(t.root / "discmix_log.txt", std::ios::binary) << log;
    const auto before = t.files();
    // The classic run reads it as the run it records: refused, not taken
    // for a file of the user's.
    ctx again(GetParam(), t);
    launch(again, {again.rootarg()}, t.scratch);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err.find("no log of discmix"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find(e.noted ? "is a log of discmix that cannot be read whole (line 1 is "
                                       "not a line of a move log)"
                                     : "records an earlier run whose 2 files are still in the "
                                       "disc folders"),
              std::string::npos)
        << again.err;
    EXPECT_EQ(t.files(), before);
    EXPECT_EQ(again.log, log);
    ctx back(GetParam(), t);
    launch(back, {"--undo", back.rootarg()}, t.scratch);
    EXPECT_EQ(back.status, e.noted ? 2 : 0) << back.err;
    if (e.noted) {
      EXPECT_NE(back.err.find("line 1 is no line of a log"), std::string::npos) << back.err;
    }
    EXPECT_EQ(t.files(), (std::map<std::string, std::uintmax_t>{
                             {"a/one", 10}, {"two", 20}, {"discmix_log.txt", log.size()}}));
    EXPECT_FALSE(fs::exists(t.root / "Disc1"));
  }
}

TEST_P(Options, ALinkLogSavedByAnEditorIsContinuedAsItStandsOrOnlyUndone) {
  for (const saved &e : editors) {
    SCOPED_TRACE(e.name);
    tree t;
    t.file("a/one", 60);
    t.file("two", 50);
    t.file("three", 40);
    ctx first(GetParam(), t);
    const std::vector<std::string> opts = {"--link", "--size", "100", "-q", "--discs"};
    std::vector<std::string> a = opts;
    a.insert(a.end(), {"1", first.rootarg()});
    launch(first, a, t.scratch);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string log = e.save(first.log);
    std::ofstream(t.root / "discmix_log.txt", std::ios::binary) << log;
    ctx more(GetParam(), t);
    a = opts;
    a.insert(a.end(), {"2", more.rootarg()});
    launch(more, a, t.scratch);
    if (e.appendable && !e.noted) {
      // Its lines go on after the editor's bytes, which stay as they were.
      EXPECT_EQ(more.status, 0) << more.err;
      EXPECT_EQ(more.log.compare(0, log.size(), log), 0) << more.log;
      EXPECT_TRUE(fs::exists(t.root / "Disc2" / "two"));
    } else {
      EXPECT_EQ(more.status, 1);
      EXPECT_NE(more.err.find(e.noted ? "is not a log this run can continue"
                                      : "was saved as UTF-16, and this run cannot add its lines "
                                        "to it; save it as UTF-8"),
                std::string::npos)
          << more.err;
      EXPECT_EQ(more.log, log);
      EXPECT_FALSE(fs::exists(t.root / "Disc2"));
    }
    ctx back(GetParam(), t);
    launch(back, {"--undo", back.rootarg()}, t.scratch);
    EXPECT_EQ(back.status, e.noted ? 2 : 0) << back.err;
    EXPECT_FALSE(fs::exists(t.root / "Disc1"));
    EXPECT_FALSE(fs::exists(t.root / "Disc2"));
    auto left = t.files();
    left.erase("discmix_log.txt");
    EXPECT_EQ(left,
              (std::map<std::string, std::uintmax_t>{{"a/one", 60}, {"two", 50}, {"three", 40}}));
  }
}

TEST_P(Options, PackFewestUsesTheFewestDiscs) {
  const runner &how = GetParam();
  // Ten discs' worth of triplets: three files fill each disc exactly, which
  // largest-first does not find.
  const std::uintmax_t cap = 4693641820;
  std::mt19937_64 gen(10);
  tree t;
  int made = 0;
  while (made < 30) {
    std::uintmax_t x = cap / 4 + 1 + gen() % (cap / 4 - 1);
    std::uintmax_t y = cap / 4 + 1 + gen() % (cap / 4 - 1);
    if (x + y >= cap * 3 / 4 || cap - x - y >= cap / 2)
      continue;
    for (std::uintmax_t size : {x, y, cap - x - y}) {
      t.file("set" + std::to_string(made / 9) + "/part" + std::to_string(made) + ".img", size);
      ++made;
    }
  }
  ctx greedy(how, t);
  launch(greedy, {"-n", greedy.rootarg()}, t.scratch);
  EXPECT_NE(greedy.out.find(", at least 10 ("), std::string::npos) << greedy.out;
  EXPECT_EQ(greedy.out.find("Discs: 10,"), std::string::npos) << greedy.out;

  ctx c(how, t);
  launch(c, {"--pack", "fewest", c.rootarg()}, t.scratch);
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_NE(c.log.find(c.nl("Discs used :10\n")), std::string::npos) << c.log;
  // Every disc full to the byte, its files largest first, counted 1 to 30.
  std::istringstream lines(c.log);
  int disc = 0, count = 0;
  double last = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.rfind("Disc ", 0) == 0 && line.back() == ':') {
      ++disc;
      last = 1e300;
    } else if (line.find(".img : ") != std::string::npos) {
      double size = std::stod(line.substr(line.find(" : ") + 3));
      EXPECT_LE(size, last) << line;
      last = size;
      EXPECT_EQ(std::stoi(line.substr(line.rfind(" : ") + 3)), ++count) << line;
    } else if (line.find(" Bytes= ") != std::string::npos) {
      EXPECT_NE(line.find("Bytes= 4.69364e+09"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(disc, 10);
  EXPECT_EQ(count, 30);
  for (int d = 1; d <= 10; ++d) {
    std::uintmax_t bytes = 0;
    for (auto &f : fs::recursive_directory_iterator(t.root / ("Disc" + std::to_string(d))))
      if (f.is_regular_file())
        bytes += f.file_size();
    EXPECT_EQ(bytes, cap) << "disc " << d;
  }
}

INSTANTIATE_TEST_SUITE_P(Runners, Options, ::testing::ValuesIn(runners),
                         [](const ::testing::TestParamInfo<runner> &info) {
                           return std::string(info.param.name);
                         });

// Sectors that genisoimage would master `folder` into, or -1 without it.
long isosectors(const fs::path &folder) {
  std::string cmd =
      "genisoimage -r -J --joliet-long -quiet -print-size '" + folder.string() + "' 2>/dev/null";
  FILE *p = ::popen(cmd.c_str(), "r");
  if (p == nullptr)
    return -1;
  long sectors = -1;
  if (std::fscanf(p, "%ld", &sectors) != 1)
    sectors = -1;
  ::pclose(p);
  return sectors;
}

TEST(Media, EveryDiscFolderFitsItsMediumOnceMastered) {
  if (std::system("command -v genisoimage >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "genisoimage missing (Debian package genisoimage)";
  // Ten thousand small files with long names in deep folders, and large
  // sparse files, so that the first disc is filled to its last sectors.
  tree t;
  std::mt19937 gen(17);
  std::uniform_int_distribution<std::uintmax_t> small(0, 6000);
  std::uniform_int_distribution<int> len(1, 180);
  for (int i = 0; i < 10000; ++i) {
    std::string folder;
    for (int d = 0; d <= i % 9; ++d)
      folder += "folder number " + std::to_string((i / 50 + d) % 40) + "/";
    t.file(folder + "small file " + std::to_string(i) + " " + std::string(len(gen), 'n'),
           small(gen));
  }
  for (int i = 0; i < 12; ++i)
    t.file("big/film" + std::to_string(i) + ".mkv", 90000000 + 7777777 * i);
  ctx c(runners[0], t);
  launch(c, {"--media", "cd", c.rootarg()}, t.scratch);
  ASSERT_EQ(c.status, 0) << c.err;
  ASSERT_TRUE(fs::exists(t.root / "Disc2")) << "the tree must need more than one disc";
  for (int d = 1; fs::exists(t.root / ("Disc" + std::to_string(d))); ++d) {
    SCOPED_TRACE(d);
    long sectors = isosectors(t.root / ("Disc" + std::to_string(d)));
    ASSERT_GT(sectors, 0);
    EXPECT_LE(sectors, 360000);
    if (d == 1) {
      // The allowance is safe, not wasteful: the first disc is nearly full.
      EXPECT_GT(sectors, 360000 * 95 / 100);
    }
  }
}

} // namespace
