// End-to-end: the records of earlier runs are never destroyed, in any mode.
// One table of trees, each row run in every mode it applies to.
#include "harness.h"

#include <sys/file.h>

namespace {

using namespace e2e;

// One way of running the program over a tree.
struct mode {
  const char *name;
  /// The arguments for the root (and `dir`, a folder beside it, for copies).
  std::function<std::vector<std::string>(const ctx &, const fs::path &dir)> args;
};

const mode modes[] = {
    {"move", [](const ctx &c, const fs::path &) { return std::vector<std::string>{c.rootarg()}; }},
    {"dryrun",
     [](const ctx &c, const fs::path &) {
       return std::vector<std::string>{"-n", c.rootarg()};
     }},
    {"link",
     [](const ctx &c, const fs::path &) {
       return std::vector<std::string>{"--link", c.rootarg()};
     }},
    {"copy",
     [](const ctx &c, const fs::path &dir) {
       return std::vector<std::string>{"--copy-to", c.native(dir), c.rootarg()};
     }},
};

// Every entry below `dir` with its content (files), its target (links) or
// nothing (folders).
std::map<std::string, std::string> everything(const fs::path &dir) {
  // Keys are paths relative to `dir`, each starting with the separator. For example, with `dir`
  // "/t/base", the entry "/t/base/a/one" becomes "/a/one". Folders get a trailing "/", so a folder
  // and a file of the same name never share a key.
  std::map<std::string, std::string> out;
  // A missing `dir` gives an empty map, so a before/after comparison still works when the folder
  // was never made.
  if (!fs::exists(fs::symlink_status(dir)))
    return out;
  // The iterator does not descend through links to folders by default, so a linked folder is
  // recorded once, by its target, and not walked into.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    // This takes off the prefix by length, so it relies on every entry path beginning with `dir`'s
    // own string exactly as it was given.
    const std::string rel = it->path().string().substr(dir.string().size());
    // Links are tested first because `is_regular_file` follows a link. Tested the other way round,
    // a link to a file would be recorded by its target's content.
    if (it->is_symlink())
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      out[rel] = slurp(it->path());
    else
      out[rel + "/"] = "";
  }
  return out;
}

// A tree that each mode must refuse, with exit status 1, while leaving every entry beside and
// below the root as it was.
struct refusal {
  const char *name;
  // This is the name of the root folder given to `tree`. It lets a row, such as the one with a
  // line break, put the oddity in the root's own name.
  const char *rootname;
  /// Builds the tree (and the logs an earlier run would have left).
  std::function<void(const ctx &)> make;
  std::string err; ///< a part of the message
  bool wine;       ///< Windows can show it
};

// gtest uses this to print a parameter by its row name in failure output.
void PrintTo(const refusal &r, std::ostream *os) {
  *os << r.name;
}

// Each runner is paired with each refusal, and each pair then runs every mode in turn.
class Refusals : public ::testing::TestWithParam<std::tuple<runner, refusal>> {};

TEST_P(Refusals, EveryModeRefusesAndTouchesNothing) {
  const runner &how = std::get<0>(GetParam());
  const refusal &r = std::get<1>(GetParam());
  // Rows marked as not showable on Windows are skipped for Windows runners before anything is
  // built.
  if (how.windows && !r.wine)
    GTEST_SKIP() << "Windows cannot show this";
  if (unavailable(how))
    GTEST_SKIP() << "no Windows build";
  // Each mode gets its own fresh tree and log, so a mode that did change something cannot hide or
  // cause a failure in the next one.
  for (const mode &m : modes) {
    SCOPED_TRACE(m.name);
    tree t(r.rootname);
    // The copies folder lies beside the root, so any copy that got made would show up in the
    // snapshot of the parent.
    const fs::path dir = t.root.parent_path() / "copies";
    ctx c(how, t);
    r.make(c);
    // The snapshot covers the root's parent after `make` has run. It therefore includes the
    // planted log, the root, and the place where the copies folder would appear.
    const auto before = everything(t.root.parent_path());
    launch(c, m.args(c, dir), t.scratch);
    EXPECT_EQ(c.status, 1) << c.err;
    EXPECT_NE(c.err.find(r.err), std::string::npos) << c.err;
    // `rfind(x, 0) == 0` is a prefix test. Entries at the parent's top level whose names begin
    // with "stdout" or "stderr" are dropped.
    auto after = everything(t.root.parent_path());
    // The launch's own output files lie beside the root.
    for (auto it = after.begin(); it != after.end();)
      it = it->first.rfind("/stdout", 0) == 0 || it->first.rfind("/stderr", 0) == 0
               ? after.erase(it)
               : std::next(it);
    // The same filter is applied to the earlier snapshot, so both maps are compared on equal
    // terms.
    auto was = before;
    for (auto it = was.begin(); it != was.end();)
      it = it->first.rfind("/stdout", 0) == 0 || it->first.rfind("/stderr", 0) == 0 ? was.erase(it)
                                                                                    : std::next(it);
    // Any new disc folder, moved file, rewritten log or new copies folder makes the two maps
    // differ.
    EXPECT_EQ(after, was) << "something changed";
  }
}

std::vector<refusal> refusals() {
  return {
      {"LogWithANoteWhileItsFilesStand", "root",
       [](const ctx &c) {
         // The file the log names stands where an earlier run would have put it, in Disc1, so only
         // the log's extra line is at fault.
         c.t.file("Disc1/a/one", 10);
         // The log is written in binary mode after `c.nl`, so the line endings are exactly those
         // the runner's build would write.
         std::ofstream(c.t.root / "discmix_log.txt", std::ios::binary)
             << c.nl("Disc 1:\n" + c.path("a/one") + " : 10 : 1\nmy note: burned on Monday\n");
       },
       "line 3", true},
      {"LogBrokenInItsMiddle", "root",
       [](const ctx &c) {
         c.t.file("Disc1/a/one", 10);
         c.t.file("Disc1/b", 5);
         std::ofstream(c.t.root / "discmix_log.txt", std::ios::binary)
             << c.nl("Disc 1:\n" + c.path("a/one") + " : 10 : 1\n" + c.path("a/one") + " : 10\n" +
                     c.path("b") + " : 5 : 2\n");
       },
       "line 3", true},
      {"RootWithALineBreak", "two\nlines", [](const ctx &c) { c.t.file("a", 10); },
       "holds a line break", false},
  };
}

// Test names are the runner name, an underscore and the row name, so a failure names both.
INSTANTIATE_TEST_SUITE_P(Trees, Refusals,
                         ::testing::Combine(::testing::ValuesIn(runners),
                                            ::testing::ValuesIn(refusals())),
                         [](const ::testing::TestParamInfo<std::tuple<runner, refusal>> &info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

} // namespace

namespace {

class Said : public ::testing::TestWithParam<runner> {
protected:
  // A skip in SetUp also skips the test body, so no test of this suite runs against a missing
  // Windows build.
  void SetUp() override {
    if (unavailable(GetParam()))
      GTEST_SKIP() << "no Windows build";
  }
};

TEST_P(Said, AnUndoOfACutLogSaysWhatStaysInTheDiscs) {
  // The log cut after its first disc (an editor, a full disk): the undo
  // takes back what the log names, and the files of the second disc, which
  // it does not name, stay where they are, said, and the exit is not 0.
  struct row {
    const char *mode;
    bool copy;
  };
  // An empty mode string stands for a plain move. Only the copy row puts the discs and the log
  // outside the root.
  for (const row &r : {row{"", false}, row{"--link", false}, row{"--copy-to", true}}) {
    SCOPED_TRACE(*r.mode ? r.mode : "move");
    tree t;
    // With discs of 6K (6144 bytes), the assertions below expect f3 and f1 (4000 bytes) in Disc2.
    // They also expect f4 back in the root and no Disc1 after undo.
    t.file("sub/f1", 1000);
    t.file("sub/f2", 2000);
    t.file("sub/f3", 3000);
    t.file("sub/f4", 4000);
    // Copies and their log go to scratch/copies. Otherwise the discs and the log sit inside the
    // root itself.
    const fs::path discs = r.copy ? t.scratch / "copies" : t.root;
    ctx run(GetParam(), t);
    std::vector<std::string> args = {"--size", "6K", run.rootarg()};
    // The mode flag goes first. For copies, DIR goes right after it, giving for example
    // {"--copy-to", DIR, "--size", "6K", root}.
    if (*r.mode)
      args.insert(args.begin(), r.mode);
    if (r.copy)
      args.insert(args.begin() + 1, run.native(discs));
    launch(run, args, t.scratch);
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path log = discs / "discmix_log.txt";
    const std::string text = slurp(log);
    // The cut falls at the "Disc 2:" heading, so the log keeps Disc 1's lines whole and names
    // nothing in Disc2.
    const std::size_t second = text.find(run.nl("Disc 2:\n"));
    ASSERT_NE(second, std::string::npos) << text;
    // `trunc` rewrites the log as only its first part, as an interrupted save would leave it.
    std::ofstream(log, std::ios::binary | std::ios::trunc) << text.substr(0, second);
    ctx undo(GetParam(), t);
    launch(undo, {"--undo", undo.native(discs)}, t.scratch);
    // Status 2 means the undo ran but left something behind. It is distinct from 0 for success and
    // 1 for a refusal.
    EXPECT_EQ(undo.status, 2) << undo.out << undo.err;
    EXPECT_NE(undo.err.find("Still in " + undo.native(discs / "Disc2") + ": 2 entries"),
              std::string::npos)
        << undo.err;
    EXPECT_NE(undo.out.find("left in the disc folders (the log does not name them): 2"),
              std::string::npos)
        << undo.out;
    EXPECT_TRUE(fs::is_regular_file(discs / "Disc2" / "sub" / "f3"));
    EXPECT_TRUE(fs::is_regular_file(discs / "Disc2" / "sub" / "f1"));
    // Every file the shortened log names came from Disc1, so once they are back, the folder is
    // gone.
    EXPECT_FALSE(fs::exists(discs / "Disc1"));
    // In move and link mode f4 came back from Disc1. In copy mode the original never left the
    // root.
    EXPECT_TRUE(fs::is_regular_file(t.root / "sub" / "f4"));
  }
}

TEST_P(Said, AFolderNamedLikeADiscIsLeftOutOnlyWhileItHoldsLinks) {
  tree t;
  // Disc2 is a folder the user made before any run, whose name merely matches a disc folder.
  t.file("Disc2/own", 50); // the user's own folder, there before any run
  t.file("big", 60);
  ctx link(GetParam(), t);
  // 50 plus 60 bytes exceeds 100, so the files cannot share one disc.
  launch(link, {"--link", "--size", "100", link.rootarg()}, t.scratch);
  ASSERT_EQ(link.status, 0) << link.err;
  // While the links stand, their disc folders are left out, and said.
  ctx preview(GetParam(), t);
  // The dry run happens while the link run's folders stand. Disc1, which holds its links, must be
  // reported as left out rather than planned as content.
  launch(preview, {"-n", "--link", "--size", "100", preview.rootarg()}, t.scratch);
  EXPECT_EQ(preview.status, 0) << preview.err;
  EXPECT_NE(preview.out.find("Left out: " + preview.path("Disc1") + " (it holds the links"),
            std::string::npos)
      << preview.out;
  ctx undo(GetParam(), t);
  launch(undo, {"--undo", undo.rootarg()}, t.scratch);
  ASSERT_EQ(undo.status, 0) << undo.err;
  // Once they are gone, a folder named like a disc is the user's again.
  ctx after(GetParam(), t);
  // After the undo, `--list` must show Disc2/own as an ordinary 50-byte file, and nothing is
  // reported as left out.
  launch(after, {"-n", "--list", "--size", "100", after.rootarg()}, t.scratch);
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.out.find("Left out"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find(after.path("Disc2/own") + " : 50 : "), std::string::npos) << after.out;
}

TEST_P(Said, ACopyRunSaysWhatIsLeftOverAndSumsUp) {
  tree t;
  // At 500 bytes against discs of 100, "huge" fits no disc. It is reported and counted as left
  // over, yet the run still exits 0.
  t.file("huge", 500);
  t.file("small", 10);
  const fs::path dir = t.root.parent_path() / "copies";
  ctx c(GetParam(), t);
  launch(c, {"--copy-to", c.native(dir), "--size", "100", c.rootarg()}, t.scratch);
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_NE(c.out.find(c.nl("THIS FILE IS TOO BIG KTHNX\n") + c.path("huge") + " : 500"),
            std::string::npos)
      << c.out;
  EXPECT_NE(c.out.find(c.nl("left over (this is a problem if there is something...): 1\n")),
            std::string::npos)
      << c.out;
}

TEST_P(Said, AnUndoFinishesWhatAStoppedOneBegan) {
  tree t;
  t.file("a/x", 10);
  t.file("b/y", 10);
  ctx run(GetParam(), t);
  // A plain move run, so "x" goes to Disc1/a/x and the log stays in the root.
  launch(run, {run.rootarg()}, t.scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  // A stopped undo had put one file back, and gone before its folders.
  fs::rename(t.root / "Disc1" / "a" / "x", t.root / "a" / "x");
  // The undo must count "x" as already in place, move back the rest, and remove Disc1.
  ctx undo(GetParam(), t);
  launch(undo, {"--undo", undo.rootarg()}, t.scratch);
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_NE(undo.out.find("already in place: 1"), std::string::npos) << undo.out;
  EXPECT_FALSE(fs::exists(t.root / "Disc1")) << undo.out;
  // The log stays after the undo, and its size is unchanged from the log the run wrote.
  EXPECT_EQ(t.files(), (std::map<std::string, std::uintmax_t>{
                           {"a/x", 10}, {"b/y", 10}, {"discmix_log.txt", run.log.size()}}));
}

// This test is not parameterized: it uses the first runner and a native `flock`, so it runs only
// on that build.
TEST(OneAtATime, EveryModeRefusesWhileAnotherHoldsTheRootOrDir) {
  // What another discmix holds while it works: the folder itself.
  tree t;
  t.file("a", 10);
  const fs::path dir = t.root.parent_path() / "copies";
  fs::create_directories(dir);
  // A disc to restore into DIR: two restores into one folder would take
  // each other's files for failures.
  const fs::path disc = t.root.parent_path() / "disc";
  fs::create_directories(disc);
  std::ofstream(disc / "x") << "x";
  std::ofstream(disc / "discmix-Disc1.sha256") << std::string(64, '0') << "  x\n";
  std::ofstream(disc / "discmix-Disc1.txt") << "discmix disc 1 of 1\nplan: size 100000\n\n1  x\n";
  struct row {
    const char *name;
    fs::path locked;
    std::function<std::vector<std::string>(const ctx &)> args;
  };
  // The copy and restore rows capture `dir` and `disc` by reference, so their lambdas are only
  // valid inside this test.
  const row rows[] = {
      {"move", t.root, [](const ctx &c) { return std::vector<std::string>{c.rootarg()}; }},
      {"dry run", t.root,
       [](const ctx &c) {
         return std::vector<std::string>{"-n", c.rootarg()};
       }},
      {"link", t.root,
       [](const ctx &c) {
         return std::vector<std::string>{"--link", c.rootarg()};
       }},
      {"copy, the root held", t.root,
       [&](const ctx &c) {
         return std::vector<std::string>{"--copy-to", dir.string(), c.rootarg()};
       }},
      {"copy, DIR held", dir,
       [&](const ctx &c) {
         return std::vector<std::string>{"--copy-to", dir.string(), c.rootarg()};
       }},
      {"undo", t.root,
       [](const ctx &c) {
         return std::vector<std::string>{"--undo", c.rootarg()};
       }},
      {"restore, DEST held", dir,
       [&](const ctx &) {
         return std::vector<std::string>{"--restore-to", dir.string(), disc.string()};
       }},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    // The test process opens the folder and takes a non-blocking exclusive `flock` on it. The
    // child's attempt on the same folder then conflicts for as long as this handle stays open.
    const int held = ::open(r.locked.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    ctx c(runners[0], t);
    launch(c, r.args(c), t.scratch);
    ::close(held);
    EXPECT_EQ(c.status, 1) << c.err;
    EXPECT_NE(c.err.find("another discmix is working on"), std::string::npos) << c.err;
    // Nothing was moved or copied out of the root, and DIR stays empty: no copy, restore or log
    // went into it.
    EXPECT_EQ(t.files(), (std::map<std::string, std::uintmax_t>{{"a", 10}}));
    EXPECT_TRUE(fs::is_empty(dir));
  }
}

TEST_P(Said, ACopyNeverLandsOnItsOwnOriginal) {
  struct row {
    const char *name;
    const char *root; // below the tree's base folder
    const char *dir;  // DIR, below the base folder
    bool link;        // DIR is a link to the root's folder "inside"
    int status;
  };
  // The first three rows would copy into or below the root and are refused with 1. The last row
  // puts the disc folders beside the root and must succeed.
  const row rows[] = {
      {"a root that is DIR's first disc folder", "P/Disc1", "P", false, 1},
      {"a root below DIR's second disc folder", "P/Disc2/deep", "P", false, 1},
      {"DIR a link into the root", "photos", "elsewhere", true, 1},
      {"DIR above the root, its disc folders beside it", "usb/photos", "usb", false, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    // On Windows runners, link rows are skipped; the other rows still run.
    if (GetParam().windows && r.link)
      continue; // Wine shows no links to make
    tree base("base");
    const fs::path top = base.root;
    const fs::path root = top / r.root;
    fs::create_directories(root);
    // Three 40-byte files on 50-byte discs take one disc each, so Disc1, Disc2 and Disc3 would all
    // be made. That is what the P/Disc2 rows rely on.
    for (int i = 0; i < 3; ++i) {
      std::ofstream(root / ("f" + std::to_string(i)), std::ios::binary) << std::string(40, 'x');
    }
    if (r.link) {
      fs::create_directories(root / "inside");
      // DIR becomes a link to root/inside, so writing into DIR would write into the root being
      // copied.
      fs::create_directory_symlink(root / "inside", top / r.dir);
    }
    // Each original file is keyed by its full path. Whether the run is refused or succeeds, every
    // one must read back unchanged.
    std::map<std::string, std::string> before;
    for (const auto &e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file())
        before[e.path().string()] = slurp(e.path());
    ctx c(GetParam(), base);
    launch(c, {"--copy-to", c.native(top / r.dir), "--size", "50", c.native(root)}, base.scratch);
    EXPECT_EQ(c.status, r.status) << c.err;
    for (const auto &b : before)
      EXPECT_EQ(slurp(b.first), b.second) << b.first;
  }
}

TEST_P(Said, ARunThroughAnotherDriveLetterIsKnownAndUndone) {
  if (!GetParam().windows)
    GTEST_SKIP() << "Linux reports one path for a folder however it was reached";
  tree t;
  t.file("a/one", 10);
  t.file("two", 20);
  // The tree's base folder as drive M:, beside Z: for the whole file system.
  const fs::path dev = fs::path(DISCMIX_WINEPREFIX) / "dosdevices" / "m:";
  std::error_code ec;
  // This removes any mapping left from an earlier run; the error code lets an absent link pass
  // silently.
  fs::remove(dev, ec);
  fs::create_directory_symlink(t.root.parent_path(), dev);
  const auto before = t.files();
  ctx run(GetParam(), t);
  // The run goes through the drive letter, so the log records the root in its M: spelling.
  launch(run, {"M:\\" + t.root.filename().string()}, t.scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string log = run.log;
  // Through Z:, the same folder: its earlier run is refused, its log kept.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-n", run.rootarg()}, std::vector<std::string>{run.rootarg()}}) {
    ctx again(GetParam(), t);
    launch(again, args, t.scratch);
    EXPECT_EQ(again.status, 1) << again.err;
    EXPECT_NE(again.err.find("records an earlier run"), std::string::npos) << again.err;
    EXPECT_EQ(slurp(t.root / "discmix_log.txt"), log);
  }
  ctx undo(GetParam(), t);
  launch(undo, {"--undo", undo.rootarg()}, t.scratch);
  // The mapping is removed before the checks, so a failed expectation does not leave it in the
  // prefix.
  fs::remove(dev, ec);
  EXPECT_EQ(undo.status, 0) << undo.err;
  auto after = t.files();
  // The undo keeps its log; apart from the log, the files must be exactly as before the first run.
  after.erase("discmix_log.txt");
  auto was = before;
  EXPECT_EQ(after, was);
}

TEST_P(Said, ALinkOrCopyRunContinuedThroughAnotherSpellingLogsItsRootAsItBegan) {
  // Begun through the root's own path, continued through another spelling
  // of it (under Wine a drive letter, natively a bind mount), continued
  // again and undone through either: the log keeps one root.
  struct row {
    const char *name;
    bool copy;
    const char *undothrough; // "own" or "other"
  };
  for (const row &r : {row{"link", false, "other"}, row{"copy", true, "other"},
                       row{"copy undone through its own path", true, "own"}}) {
    SCOPED_TRACE(r.name);
    tree t;
    // Six files of 3000 bytes alternate between d1 and d0 (f1 in d1, f2 in d0, and so on). On
    // 7000-byte discs, two fit per disc, so the plan has three discs.
    for (int i = 1; i <= 6; ++i)
      t.file("d" + std::to_string(i % 2) + "/f" + std::to_string(i), 3000);
    const fs::path dir = t.root.parent_path() / "copies";
    ctx first(GetParam(), t);
    // If the harness cannot give the folder a second spelling, the test is skipped rather than run
    // with one spelling.
    respelled other(first, 'n');
    if (other.root.empty())
      GTEST_SKIP() << "no second spelling of a folder can be made here";
    // DIR through the same spelling as the root.
    const auto args = [&](const ctx &c, const std::string &root, const char *discs) {
      // DIR is spelled like the root: natively when the root is the own path, otherwise through
      // `other`.
      const std::string to = root == c.rootarg() ? c.native(dir) : other.of(dir);
      std::vector<std::string> a =
          r.copy ? std::vector<std::string>{"--copy-to", to} : std::vector<std::string>{"--link"};
      a.insert(a.end(), {"--size", "7000"});
      // An empty discs string leaves out `--discs`, so the run covers every disc.
      if (*discs)
        a.insert(a.end(), {"--discs", discs});
      a.push_back(root);
      return a;
    };
    // The first run makes Disc1 only; the next run, through the other spelling, makes discs 2 and
    // 3.
    launch(first, args(first, first.rootarg(), "1"), t.scratch);
    ASSERT_EQ(first.status, 0) << first.err;
    ctx next(GetParam(), t);
    launch(next, args(next, other.root, "2-3"), t.scratch);
    ASSERT_EQ(next.status, 0) << next.err;
    const fs::path logdir = r.copy ? dir : t.root;
    ctx lines(GetParam(), t);
    lines.log = slurp(logdir / "discmix_log.txt");
    // All six logged paths must begin with the first run's root, even though four were added
    // through the other spelling.
    const std::set<std::string> logged = lines.loggedpaths();
    EXPECT_EQ(logged.size(), 6u) << lines.log;
    for (const std::string &p : logged)
      EXPECT_EQ(p.rfind(first.rootarg(), 0), 0u) << p;
    // Once more through its own path: everything stands already.
    ctx again(GetParam(), t);
    // A third run through the own path finds every file already on its disc. It must not fail by
    // trying to make any of them again.
    launch(again, args(again, again.rootarg(), ""), t.scratch);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err.find("File exists"), std::string::npos) << again.err;
    ctx undo(GetParam(), t);
    // For copies, the log is in DIR, so the undo is given DIR in the chosen spelling; for links it
    // is given the root.
    const std::string through = std::string(r.undothrough) == "own"
                                    ? (r.copy ? undo.native(dir) : undo.rootarg())
                                    : (r.copy ? other.of(dir) : other.root);
    launch(undo, {"--undo", through}, t.scratch);
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    for (int d = 1; d <= 3; ++d)
      EXPECT_FALSE(fs::exists(logdir / ("Disc" + std::to_string(d)))) << d;
    // A copy leaves the six originals and keeps its log in DIR. Links leave the six files plus the
    // log in the root, which is 7.
    EXPECT_EQ(t.files().size(), r.copy ? 6u : 7u);
  }
}

TEST_P(Said, NamesWindowsCannotHoldAreSkippedAndNamed) {
  if (!GetParam().windows)
    GTEST_SKIP() << "these names are plain names on Linux";
  // A Unix tree as the Windows build sees it under Wine. Wine lists the
  // names as they are; real Windows shows them from shares and Unix disks.
  tree t;
  t.file("good.txt", 10);
  // Each name is made on the Unix side, where it is a plain name. "dir:colon" is a folder holding
  // "x".
  const std::vector<std::string> foreign = {"a:b.txt", "what?.txt", "..\\outside.txt",
                                            "CON.txt", "nul.txt",   "dir:colon/x"};
  for (const std::string &name : foreign)
    t.file(name, 10);
  // This real file beside the root, with a distinct size of 99 bytes, must be untouched if the
  // backslash name is reported rather than followed.
  t.file("../outside.txt", 99); // what the backslash name would be read as
  // Names that differ in case alone are one name to Windows: neither would
  // come back past the other.
  t.file("html/faq.html", 30);
  t.file("html/FAQ.html", 20);
  ctx c(GetParam(), t);
  launch(c, {c.rootarg()}, t.scratch);
  // Status 2: the run went ahead with what it could place and left the rest.
  EXPECT_EQ(c.status, 2) << c.err;
  for (const char *name : {"html/faq.html", "html/FAQ.html"}) {
    EXPECT_NE(c.err.find(c.path(name) + ": another name in its folder differs from it in case"),
              std::string::npos)
        << name << "\n"
        << c.err;
    EXPECT_TRUE(fs::is_regular_file(t.root / name)) << name;
  }
  for (const char *name :
       {"a:b.txt", "what?.txt", "..\\outside.txt", "CON.txt", "nul.txt", "dir:colon"}) {
    EXPECT_NE(c.err.find(c.path(name) + ": its name cannot exist on Windows"), std::string::npos)
        << name << "\n"
        << c.err;
  }
  auto now = t.files();
  for (const std::string &name : foreign)
    EXPECT_EQ(now.count(name), 1u) << name; // left where it is
  // Only good.txt moves to Disc1; every foreign and case-clashing name stays in the root.
  EXPECT_EQ(now.count("Disc1/good.txt"), 1u);
  EXPECT_EQ(fs::file_size(t.root.parent_path() / "outside.txt"), 99u);
  EXPECT_EQ(c.loggedpaths(), (std::set<std::string>{c.path("good.txt")}));
}

TEST_P(Said, AContinuationOfAnotherPlanIsRefused) {
  // The tree changed between two runs of one log: its plan is no longer
  // the one whose files stand on the discs.
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "link");
    tree t;
    // The files are 1 to 6 MiB (`i << 20`), planned on 7 MiB discs.
    for (int i = 1; i <= 6; ++i)
      t.file("f" + std::to_string(i), static_cast<std::uintmax_t>(i) << 20);
    const fs::path dir = t.root.parent_path() / "copies";
    ctx first(GetParam(), t);
    std::vector<std::string> args = copy ? std::vector<std::string>{"--copy-to", first.native(dir)}
                                         : std::vector<std::string>{"--link"};
    args.insert(args.end(), {"--size", "7M", first.rootarg()});
    launch(first, args, t.scratch);
    ASSERT_EQ(first.status, 0) << first.err;
    const fs::path logdir = copy ? dir : t.root;
    const std::string log = slurp(logdir / "discmix_log.txt");
    // A new file of 6500 KiB changes the plan, so the log and discs left by the first run no
    // longer match it.
    t.file("new", 6500u << 10);
    ctx again(GetParam(), t);
    launch(again, args, t.scratch);
    EXPECT_EQ(again.status, 1) << again.err;
    EXPECT_NE(again.err.find("was made for a plan that this tree no longer gives"),
              std::string::npos)
        << again.err;
    // The refused run leaves the log byte for byte as the first run wrote it.
    EXPECT_EQ(slurp(logdir / "discmix_log.txt"), log);
    // No disc over its capacity, no file on two discs.
    std::map<std::string, int> seen;
    // This checks each of up to six disc folders and skips missing ones. It sums each disc's bytes
    // and counts each file name over all discs.
    for (int d = 1; d <= 6; ++d) {
      const fs::path disc = logdir / ("Disc" + std::to_string(d));
      if (!fs::exists(disc))
        continue;
      std::uintmax_t bytes = 0;
      for (const auto &e : fs::recursive_directory_iterator(disc))
        if (e.is_regular_file()) {
          bytes += e.file_size();
          ++seen[e.path().filename().string()];
        }
      EXPECT_LE(bytes, 7u << 20) << disc;
    }
    for (const auto &f : seen)
      EXPECT_EQ(f.second, 1) << f.first;
  }
}

TEST_P(Said, VerifyReadsBackACopyFoundThereAndMakesItAgain) {
  tree t;
  // Four files of 601 to 604 bytes, each filled with its own letter, so two fit on each 1300-byte
  // disc.
  for (int i = 1; i <= 4; ++i)
    std::ofstream(t.root / ("f" + std::to_string(i)), std::ios::binary)
        << std::string(static_cast<std::size_t>(600 + i), static_cast<char>('a' + i));
  const fs::path dir = t.root.parent_path() / "copies";
  ctx first(GetParam(), t);
  launch(first, {"--copy-to", first.native(dir), "--size", "1300", first.rootarg()}, t.scratch);
  ASSERT_EQ(first.status, 0) << first.err;
  // One copy's bytes changed in place, its size and time as they were.
  fs::path copy;
  for (const auto &e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename() == "f2")
      copy = e.path();
  ASSERT_FALSE(copy.empty());
  const auto when = fs::last_write_time(copy);
  {
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(10);
    f << "XX";
  }
  // Size and time now match the original, so only a read-back comparison of the contents can tell
  // the copy differs.
  fs::last_write_time(copy, when);
  ctx again(GetParam(), t);
  launch(again, {"--copy-to", again.native(dir), "--verify", "--size", "1300", again.rootarg()},
         t.scratch);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("Differs from its original: " + again.path("f2")), std::string::npos)
      << again.err;
  EXPECT_NE(again.out.find("copies made again (they differed from their originals): 1"),
            std::string::npos)
      << again.out;
  // The copy made again must now hold the original's bytes.
  EXPECT_EQ(slurp(copy), slurp(t.root / "f2"));
}

TEST_P(Said, ACopyOfAFileFromAfter2262KeepsItsTime) {
  tree t;
  t.file("future", 10);
  // 2300-01-01: beyond what nanoseconds since 1970 hold in 64 bits.
  struct timespec times[2] = {{0, UTIME_OMIT}, {10413792000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (t.root / "future").c_str(), times, 0), 0);
  const fs::path dir = t.root.parent_path() / "copies";
  ctx c(GetParam(), t);
  launch(c, {"--copy-to", c.native(dir), c.rootarg()}, t.scratch);
  ASSERT_EQ(c.status, 0) << c.err;
  struct stat copy, original;
  ASSERT_EQ(::stat((dir / "Disc1" / "future").c_str(), &copy), 0);
  ASSERT_EQ(::stat((t.root / "future").c_str(), &original), 0);
  // Only the seconds are compared, against both the original and the value set above.
  EXPECT_EQ(copy.st_mtim.tv_sec, original.st_mtim.tv_sec);
  EXPECT_EQ(copy.st_mtim.tv_sec, 10413792000);
  ctx again(GetParam(), t);
  // A second copy run over the existing copy must accept its time as matching and exit 0.
  launch(again, {"--copy-to", again.native(dir), again.rootarg()}, t.scratch);
  EXPECT_EQ(again.status, 0) << again.err;
  ctx undo(GetParam(), t);
  launch(undo, {"--undo", undo.native(dir)}, t.scratch);
  EXPECT_EQ(undo.status, 0) << undo.err << undo.out;
  EXPECT_FALSE(fs::exists(dir / "Disc1" / "future"));
}

TEST_P(Said, ASizeJustAboveAMediumIsWarnedOf) {
  tree t;
  t.file("a", 10);
  struct row {
    const char *size;
    bool warned;
  };
  // Of these three sizes, only the first must bring the warning.
  for (const row &r : {row{"4.7GiB", true}, row{"4.7GB", false}, row{"700MiB", false}}) {
    SCOPED_TRACE(r.size);
    ctx c(GetParam(), t);
    launch(c, {"-n", "--size", r.size, c.rootarg()}, t.scratch);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.err.find("would not fit one; --media dvd+r plans for it") != std::string::npos,
              r.warned)
        << c.err;
  }
}

TEST_P(Said, TheFewestPackerSaysWhenItIsOptimal) {
  // Six files of 5, 4, 3, 3, 3 and 2 bytes on discs of 10: largest-first
  // needs three, two are the fewest ({5, 3, 2} and {4, 3, 3}).
  tree t;
  int i = 0;
  for (int size : {5, 4, 3, 3, 3, 2})
    t.file("f" + std::to_string(i++), static_cast<std::uintmax_t>(size));
  ctx preview(GetParam(), t);
  // The dry run and the real run must both state that the plan is optimal.
  launch(preview, {"-n", "--pack", "fewest", "--size", "10", preview.rootarg()}, t.scratch);
  EXPECT_EQ(preview.status, 0) << preview.err;
  EXPECT_NE(preview.out.find(preview.nl("optimal: 2 discs, and no plan can use fewer\n")),
            std::string::npos)
      << preview.out;
  ctx run(GetParam(), t);
  launch(run, {"--pack", "fewest", "--size", "10", run.rootarg()}, t.scratch);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("optimal: 2 discs"), std::string::npos) << run.out;
  // The claim appears only on standard output; the log must not contain it.
  EXPECT_EQ(run.log.find("optimal"), std::string::npos) << run.log;
}

// Test names are the runner's name alone.
INSTANTIATE_TEST_SUITE_P(Runners, Said, ::testing::ValuesIn(runners),
                         [](const ::testing::TestParamInfo<runner> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
