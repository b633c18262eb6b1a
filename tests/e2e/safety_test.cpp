// Breaking runs on purpose: killed runs, a move log that fills up, and
// awkward but valid names. Each checks the final tree, not only the text.
#include "harness.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <random>
#include <set>

namespace {

using namespace e2e;

// Returns true when `rel` is `orig` inside some disc folder DiscN.
bool indisc(const std::string &rel, const std::string &orig) {
  if (rel.compare(0, 4, "Disc") != 0)
    return false;
  std::size_t slash = rel.find('/');
  return slash != std::string::npos && slash > 4 &&
         rel.find_first_not_of("0123456789", 4) == slash && rel.substr(slash + 1) == orig;
}

// Every file is either where it was or at its destination, never both and
// never neither, and every file in a disc folder has its full log line.
// Returns how many files were moved.
int checkinvariants(const ctx &c, const std::map<ino_t, std::vector<snapshotentry>> &before) {
  auto after = snapshot(c.t);
  EXPECT_EQ(after.size(), before.size()) << "a file was lost or appeared";
  int moved = 0;
  for (const auto &b : before) {
    const std::string &orig = b.second.front().rel;
    SCOPED_TRACE(orig);
    auto a = after.find(b.first);
    if (a == after.end()) {
      ADD_FAILURE() << "lost";
      continue;
    }
    EXPECT_EQ(a->second.size(), 1u) << "in two places";
    const snapshotentry &now = a->second.front();
    EXPECT_EQ(now.size, b.second.front().size);
    if (now.rel == orig)
      continue;
    EXPECT_TRUE(indisc(now.rel, orig)) << "moved to " << now.rel;
    ++moved;
    const std::string line = c.path(orig) + " : ";
    const std::size_t at = c.log.find("\n" + line);
    EXPECT_NE(at, std::string::npos) << "moved, but not in the log";
    if (at != std::string::npos) {
      EXPECT_NE(c.log.find('\n', at + 1), std::string::npos) << "its log line is not complete";
    }
  }
  return moved;
}

void maketree(const tree &t, int n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> folder(0, 40);
  std::uniform_int_distribution<std::uintmax_t> size(0, 40000000);
  for (int i = 0; i < n; ++i) {
    int f = folder(gen);
    t.file("f" + std::to_string(f % 7) + "/g" + std::to_string(f) + "/file" + std::to_string(i),
           size(gen));
  }
}

TEST(SafetyTest, KilledRunLeavesEveryFileInOnePlaceAndLogged) {
  const runner &native = runners[0];
  // One full run first, to learn how long a run of this tree takes.
  std::chrono::microseconds full;
  {
    tree t;
    maketree(t, 3000, 7);
    auto before = snapshot(t);
    ctx c(native, t);
    auto start = std::chrono::steady_clock::now();
    launch(c, {c.rootarg()}, t.scratch);
    full = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(checkinvariants(c, before), 3000);
  }
  std::mt19937 gen(20261215);
  std::uniform_real_distribution<double> at(0.05, 0.95);
  int partial = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    tree t;
    maketree(t, 3000, 7);
    auto before = snapshot(t);
    ctx c(native, t);
    launchopts opts;
    opts.killafter_us = static_cast<long>(at(gen) * static_cast<double>(full.count()));
    launch(c, {c.rootarg()}, t.scratch, opts);
    c.log = slurp(t.root / "discmix_log.txt");
    int moved = checkinvariants(c, before);
    if (c.killed && moved > 0 && moved < 3000)
      ++partial;
  }
  // The check means something only if some kills came in the middle of the moves.
  EXPECT_GE(partial, 1);
}

TEST(SafetyTest, LogThatCannotBeWrittenStopsTheMovesAtOnce) {
  const runner &native = runners[0];
  tree t;
  maketree(t, 200, 11);
  auto before = snapshot(t);
  ctx c(native, t);
  launchopts opts;
  // The move log may grow to 3000 bytes; the next write fails as on a full disk.
  opts.inchild = [] {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {3000, 3000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  };
  launch(c, {c.rootarg()}, t.scratch, opts);
  EXPECT_EQ(c.status, 2);
  EXPECT_NE(c.err.find("Cannot write the move log"), std::string::npos) << c.err;
  int moved = checkinvariants(c, before);
  EXPECT_GT(moved, 0);
  EXPECT_LT(moved, 200);
}

struct awkward {
  const char *name;
  std::function<void(const tree &)> make;
  bool onwindows; ///< the name can exist on Windows too
  const char *rootname = "root";
};

std::vector<awkward> awkwardcases() {
  return {
      {"Blanks",
       [](const tree &t) {
         t.file("a b/c d.txt", 3);
         t.file(" lead", 1);
       },
       true, "ro ot"},
      {"TrailingBlank", [](const tree &t) { t.file("trail ", 2); }, false},
      {"LeadingDashes",
       [](const tree &t) {
         t.file("-rf", 1);
         t.file("--help", 2);
         t.file("-d/-x", 3);
       },
       true, "-root"},
      {"PrintfSpecials",
       [](const tree &t) {
         t.file("%s%n%d.txt", 5);
         t.file("100%", 6);
         t.file("{}[]'&!^$#@;=+,~", 7);
       },
       true, "r%sot"},
      {"BackslashAndQuotes", [](const tree &t) { t.file("a\\b \"q\"", 4); }, false},
      {"NotUtf8",
       [](const tree &t) {
         t.file("\xff\xfe\x80.bin", 9);
         t.file("d\xc3(/x", 1);
       },
       false},
      {"LongestNames",
       [](const tree &t) {
         t.file(std::string(255, 'n'), 8);
         t.file(std::string(200, 'd') + "/" + std::string(255, 'e'), 9);
       },
       false},
      {"TwoHundredFoldersDeep",
       [](const tree &t) {
         std::string rel;
         for (int i = 0; i < 200; ++i)
           rel += "d/";
         t.file(rel + "deep.txt", 12);
         t.file("top.txt", 1);
       },
       false},
      {"FiftyThousandFilesInOneFolder",
       [](const tree &t) {
         for (int i = 0; i < 50000; ++i)
           t.file("many/f" + std::to_string(i), static_cast<std::uintmax_t>(i % 5));
       },
       false},
      {"HardLinks",
       [](const tree &t) {
         t.file("one", 10);
         fs::create_directories(t.root / "sub");
         fs::create_hard_link(t.root / "one", t.root / "sub" / "two");
       },
       false},
      {"SparseFilesSpanDiscs",
       [](const tree &t) {
         t.file("a.iso", std::uintmax_t{4000000000});
         t.file("b.iso", std::uintmax_t{4000000000});
         t.file("c.iso", std::uintmax_t{600000000});
       },
       true},
  };
}

void PrintTo(const awkward &a, std::ostream *os) {
  *os << a.name;
}

class AwkwardNames : public ::testing::TestWithParam<std::tuple<runner, awkward>> {};

TEST_P(AwkwardNames, EveryFileReachesItsDisc) {
  const runner &how = std::get<0>(GetParam());
  const awkward &kase = std::get<1>(GetParam());
  if (how.windows && !kase.onwindows)
    GTEST_SKIP() << "this name cannot exist on Windows";
  if (unavailable(how))
    GTEST_SKIP() << "no Windows build";
  tree t(kase.rootname);
  kase.make(t);
  auto before = snapshot(t);
  ctx c(how, t);
  launch(c, {c.rootarg()}, t.scratch);
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.err, "");
  std::size_t files = 0;
  for (const auto &b : before)
    files += b.second.size();
  // Hard links are one inode with two names: both names move.
  auto after = snapshot(t);
  EXPECT_EQ(after.size(), before.size());
  for (const auto &b : before) {
    auto a = after.find(b.first);
    ASSERT_NE(a, after.end());
    ASSERT_EQ(a->second.size(), b.second.size());
    for (std::size_t i = 0; i < b.second.size(); ++i) {
      std::set<std::string> was, now;
      for (const auto &e : b.second)
        was.insert(e.rel);
      for (const auto &e : a->second) {
        std::string rel = e.rel;
        EXPECT_EQ(rel.compare(0, 4, "Disc"), 0) << rel;
        now.insert(rel.substr(rel.find('/') + 1));
      }
      EXPECT_EQ(now, was);
    }
  }
  const std::set<std::string> logged = c.loggedpaths();
  for (const auto &b : before)
    for (const auto &e : b.second)
      EXPECT_TRUE(logged.count(c.path(e.rel))) << e.rel;
  EXPECT_NE(c.log.find(c.nl("left over (this is a problem if there is something...): 0\n")),
            std::string::npos);
  EXPECT_GT(files, 0u);
}

INSTANTIATE_TEST_SUITE_P(Names, AwkwardNames,
                         ::testing::Combine(::testing::ValuesIn(runners),
                                            ::testing::ValuesIn(awkwardcases())),
                         [](const ::testing::TestParamInfo<std::tuple<runner, awkward>> &info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

} // namespace
