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
    // Whenever it was killed, undo takes every file back. Killed before its
    // log was made, the run touched nothing, and undo says there is no log.
    const bool logmade = fs::exists(t.root / "discmix_log.txt");
    ctx back(native, t);
    launch(back, {"--undo", back.rootarg()}, t.scratch);
    EXPECT_EQ(back.status, logmade ? 0 : 1) << back.err;
    std::map<std::string, std::uintmax_t> was, now;
    for (const auto &b : before)
      for (const auto &e : b.second)
        was[e.rel] = e.size;
    for (const auto &a : snapshot(t))
      for (const auto &e : a.second)
        now[e.rel] = e.size;
    EXPECT_EQ(now, was);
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

// A tree that tries to lead the program astray: links where folders should
// be, a log that is not what it seems, changes while the program runs, a
// second program at once. Next to the root lies a folder "outside" that no
// row may change (unless the row's own action changes it, before it is
// looked at again).
struct hostile {
  const char *name;
  std::function<void(const tree &, const fs::path &outside)> make;
  int status;
  std::function<void(const ctx &)> check;
  bool wine = false; ///< Windows can show it: run under Wine too
  /// Done while the program is stopped after its first log lines.
  std::function<void(const tree &, const fs::path &outside)> during = {};
  /// Runs before the program, with the runner (a first run, say).
  std::function<void(const runner &, const tree &)> before = {};
  /// The arguments; by default the root.
  std::function<std::vector<std::string>(const ctx &)> args = {};
  /// Runs in the child before the program starts.
  std::function<void()> inchild = {};
  /// Files that must stay where they are and exactly as they were.
  bool nothingmoves = false;
  /// `during` waits for the program's first lines of output, not the log's.
  bool stoponoutput = false;
  /// `during` waits for this log below the scratch folder (a copy run's).
  const char *stoplog = nullptr;
  /// How many lines `during` waits for (0: the harness's own count).
  int stoplines = 0;
  /// Outside, only names are compared, and a copy's temporary may appear
  /// there: a copy begun when the program was stopped (its folder resolved,
  /// its name logged) is written to the end wherever its folder went, but
  /// never takes its real name there.
  bool outsidenames = false;
};

void PrintTo(const hostile &h, std::ostream *os) {
  *os << h.name;
}

// Every regular file and link below `dir`, with its content (or target).
std::map<std::string, std::string> contents(const fs::path &dir) {
  std::map<std::string, std::string> out;
  if (!fs::exists(dir))
    return out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = it->path().string().substr(dir.string().size());
    if (it->is_symlink())
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      out[rel] = slurp(it->path());
    else if (it->is_directory())
      out[rel + "/"] = "";
  }
  return out;
}

void run(const runner &how, const tree &t, const std::vector<std::string> &args) {
  ctx c(how, t);
  launch(c, args, t.scratch);
  ASSERT_EQ(c.status, 0) << c.err;
}

// Many small files, so that a run takes long enough to be caught in its moves.
void manyfiles(const tree &t, const std::string &folder, int n) {
  for (int i = 0; i < n; ++i)
    t.file(folder + "/f" + std::to_string(i), 10);
}

// Runs the process as the unprivileged user "nobody", who owns the tree.
void asnobody(const tree &t) {
  if (::geteuid() != 0)
    return;
  const fs::path base = t.root.parent_path();
  ::chown(base.c_str(), 65534, 65534);
  for (auto &p : fs::recursive_directory_iterator(base))
    ::lchown(p.path().c_str(), 65534, 65534);
}

void becomenobody() {
  if (::geteuid() == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(125);
  }
}

std::vector<hostile> hostilecases() {
  std::vector<hostile> t;
  t.push_back({"DiscFolderIsALinkToAFolderOutside",
               [](const tree &t, const fs::path &outside) {
                 t.file("a.txt", 5);
                 t.file("b/c.txt", 3);
                 fs::create_directory_symlink("../outside", t.root / "Disc1");
                 std::ofstream(outside / "bystander") << "x";
               },
               2,
               [](const ctx &c) {
                 EXPECT_NE(c.err.find("Not moved: " + c.path("a.txt")), std::string::npos) << c.err;
                 EXPECT_NE(c.err.find("symbolic link"), std::string::npos) << c.err;
                 EXPECT_NE(c.log.find("not moved: "), std::string::npos) << c.log;
               },
               true});
  t.back().nothingmoves = true;
  // A link to a file outside, which Wine lists and opens as that file: it
  // is skipped by design, and the file it leads to stays. (A link run's
  // files stand in two places, which this table does not allow.)
  for (const char *mode : {"move", "copy"}) {
    hostile h{"LinkToAFileOutsideIsSkipped",
              [](const tree &t, const fs::path &outside) {
                t.file("a.txt", 5);
                std::ofstream(outside / "precious") << "mine";
                fs::create_symlink(outside / "precious", t.root / "link.txt");
                fs::create_directories(t.root / "d");
                fs::create_symlink("../a.txt", t.root / "d" / "near.txt");
              },
              0,
              [](const ctx &c) {
                EXPECT_TRUE(fs::is_symlink(c.t.root / "link.txt"));
                EXPECT_TRUE(fs::is_symlink(c.t.root / "d" / "near.txt"));
                for (const char *at : {"Disc1/link.txt", "Disc1/d/near.txt"}) {
                  EXPECT_FALSE(fs::exists(fs::symlink_status(c.t.root / at))) << at;
                  EXPECT_FALSE(fs::exists(fs::symlink_status(c.t.scratch / "copies" / at))) << at;
                }
                EXPECT_NE(c.err.find("Skipped: " + c.path("link.txt") + ": is a symbolic link"),
                          std::string::npos)
                    << c.err;
              },
              true};
    const std::string m = mode;
    h.args = [m](const ctx &c) {
      std::vector<std::string> a;
      if (m == "copy")
        a = {"--copy-to", c.native(c.t.scratch / "copies")};
      a.push_back(c.rootarg());
      return a;
    };
    h.name =
        m == "move" ? "LinkToAFileOutsideIsSkippedByMoves" : "LinkToAFileOutsideIsSkippedByCopies";
    t.push_back(h);
  }
  t.push_back({"FolderOnTheWayIsALinkToAFolderOutside",
               [](const tree &t, const fs::path &) {
                 t.file("a.txt", 5);
                 t.file("b/c.txt", 3);
                 t.folder("Disc1");
                 fs::create_directory_symlink("../../outside", t.root / "Disc1" / "b");
               },
               2,
               [](const ctx &c) {
                 EXPECT_TRUE(fs::is_regular_file(c.t.root / "Disc1" / "a.txt"));
                 EXPECT_TRUE(fs::is_regular_file(c.t.root / "b" / "c.txt"));
                 EXPECT_NE(c.err.find("Not moved: " + c.path("b/c.txt")), std::string::npos)
                     << c.err;
               },
               true});
  t.push_back({"SourceFolderIsALinkToAFolderOutside",
               [](const tree &t, const fs::path &outside) {
                 t.file("a.txt", 5);
                 std::ofstream(outside / "v") << "outside";
                 fs::create_directory_symlink("../outside", t.root / "c");
               },
               0,
               [](const ctx &c) {
                 EXPECT_NE(c.err.find("Skipped: " + c.path("c")), std::string::npos) << c.err;
                 EXPECT_FALSE(fs::exists(c.t.root / "Disc1" / "c"));
               },
               true});
  t.push_back({"LogIsALinkToAFileOutside",
               [](const tree &t, const fs::path &outside) {
                 t.file("a.txt", 5);
                 std::ofstream(outside / "victim.txt") << "precious";
                 fs::create_symlink("../outside/victim.txt", t.root / "discmix_log.txt");
               },
               1,
               [](const ctx &c) {
                 EXPECT_NE(c.err.find("Cannot create the move log"), std::string::npos) << c.err;
                 EXPECT_NE(c.err.find("symbolic link"), std::string::npos) << c.err;
               }});
  // Not under Wine: Wine 8 shows a Unix link to a file as a plain file (no
  // reparse attribute by path, by listing or by handle), where Windows shows
  // its own links as reparse points. Links to folders it does show.
  t.back().nothingmoves = true;
  t.push_back(
      {"LogIsAHardLinkToAFileOutside",
       [](const tree &t, const fs::path &outside) {
         t.file("a.txt", 5);
         std::ofstream(outside / "victim.txt") << "precious";
         fs::create_hard_link(outside / "victim.txt", t.root / "discmix_log.txt");
       },
       1, [](const ctx &c) { EXPECT_NE(c.err.find("hard links"), std::string::npos) << c.err; }});
  t.back().nothingmoves = true;
  t.push_back({"LogIsAFifo",
               [](const tree &t, const fs::path &) {
                 t.file("a.txt", 5);
                 ASSERT_EQ(::mkfifo((t.root / "discmix_log.txt").c_str(), 0600), 0);
               },
               1,
               [](const ctx &c) {
                 EXPECT_NE(c.err.find("not a regular file"), std::string::npos) << c.err;
               }});
  t.back().nothingmoves = true;
  {
    hostile h{"UndoOfAFifoLogDoesNotHang",
              [](const tree &t, const fs::path &) {
                t.file("Disc1/a.txt", 5);
                ASSERT_EQ(::mkfifo((t.root / "discmix_log.txt").c_str(), 0600), 0);
              },
              1,
              [](const ctx &c) {
                EXPECT_NE(c.err.find("not a regular file"), std::string::npos) << c.err;
              }};
    h.args = [](const ctx &c) { return std::vector<std::string>{"--undo", c.rootarg()}; };
    h.nothingmoves = true;
    t.push_back(h);
  }
  {
    hostile h{"SecondRunKeepsTheLogOfAFirstRunNotUndone",
              [](const tree &t, const fs::path &) {
                t.file("a.txt", 5);
                t.file("b/c.txt", 3);
              },
              1,
              [](const ctx &c) {
                EXPECT_NE(c.err.find("2 files are still in the disc folders"), std::string::npos)
                    << c.err;
                EXPECT_NE(c.err.find("--undo"), std::string::npos) << c.err;
              },
              true};
    h.before = [](const runner &how, const tree &t) { run(how, t, {ctx(how, t).rootarg()}); };
    h.nothingmoves = true;
    t.push_back(h);
    // A dry run says the same.
    h.name = "DryRunSaysAFirstRunIsNotUndone";
    h.args = [](const ctx &c) { return std::vector<std::string>{"-n", c.rootarg()}; };
    t.push_back(h);
  }
  {
    hostile h{"RunAfterAnUndoneRunStartsAfresh",
              [](const tree &t, const fs::path &) {
                t.file("a.txt", 5);
                t.file("b/c.txt", 3);
              },
              0,
              [](const ctx &c) {
                EXPECT_TRUE(fs::is_regular_file(c.t.root / "Disc1" / "b" / "c.txt"));
                EXPECT_FALSE(fs::exists(c.t.root / "Disc1" / "Disc1"));
              },
              true};
    h.before = [](const runner &how, const tree &t) {
      ctx c(how, t);
      run(how, t, {c.rootarg()});
      run(how, t, {"--undo", c.rootarg()});
    };
    t.push_back(h);
    h.name = "SecondUndoFindsEverythingInPlace";
    h.args = [](const ctx &c) { return std::vector<std::string>{"--undo", c.rootarg()}; };
    h.check = [](const ctx &c) {
      EXPECT_NE(c.out.find("already in place: 2"), std::string::npos) << c.out;
      EXPECT_EQ(c.err, "");
    };
    h.nothingmoves = true;
    t.push_back(h);
  }
  {
    hostile h{"SecondRunAtTheSameTimeRefuses",
              [](const tree &t, const fs::path &) { manyfiles(t, "m", 3000); }, 0,
              [](const ctx &c) { EXPECT_TRUE(c.stopped); }};
    h.during = [](const tree &t, const fs::path &) {
      ctx second(runners[0], t);
      launch(second, {second.rootarg()}, t.scratch);
      EXPECT_EQ(second.status, 1);
      EXPECT_NE(second.err.find("another discmix is working on"), std::string::npos) << second.err;
      ctx undo(runners[0], t);
      launch(undo, {"--undo", undo.rootarg()}, t.scratch);
      EXPECT_EQ(undo.status, 1);
      EXPECT_NE(undo.err.find("another discmix is working on"), std::string::npos) << undo.err;
    };
    t.push_back(h);
  }
  {
    hostile h{"FolderSwappedForALinkDuringTheRunPullsNothingIn",
              [](const tree &t, const fs::path &outside) {
                t.file("big", 1000);
                manyfiles(t, "m", 2000);
                t.file("c/v", 1);
                fs::create_directories(outside / "evil");
                std::ofstream(outside / "evil" / "v") << "x";
              },
              2,
              [](const ctx &c) {
                EXPECT_TRUE(c.stopped);
                EXPECT_FALSE(fs::exists(c.t.root / "Disc1" / "c" / "v"));
                EXPECT_NE(c.err.find("Not moved: " + c.path("c/v")), std::string::npos) << c.err;
              }};
    h.during = [](const tree &t, const fs::path &) {
      fs::rename(t.root / "c", t.scratch / "c-aside");
      fs::create_directory_symlink("../outside/evil", t.root / "c");
    };
    t.push_back(h);
  }
  {
    // A folder some of whose files moved before it was swapped: the rest
    // are not taken from where it went (outside the root), nor through the
    // link that stands in its place.
    hostile h{"FolderOfEarlierMovesSwappedForALinkPullsNothingIn",
              [](const tree &t, const fs::path &outside) {
                t.file("c/big", 1000);
                manyfiles(t, "m", 2000);
                t.file("c/v", 1);
                fs::create_directories(outside / "evil");
                std::ofstream(outside / "evil" / "v") << "x";
              },
              2,
              [](const ctx &c) {
                EXPECT_TRUE(c.stopped);
                EXPECT_TRUE(fs::is_regular_file(c.t.root / "Disc1" / "c" / "big"));
                EXPECT_FALSE(fs::exists(c.t.root / "Disc1" / "c" / "v"));
                EXPECT_TRUE(fs::is_regular_file(c.t.scratch / "c-aside" / "v"));
                EXPECT_NE(c.err.find("Not moved: " + c.path("c/v")), std::string::npos) << c.err;
              }};
    h.during = [](const tree &t, const fs::path &) {
      fs::rename(t.root / "c", t.scratch / "c-aside");
      fs::create_directory_symlink("../outside/evil", t.root / "c");
    };
    t.push_back(h);
  }
  {
    // A disc folder that earlier moves went into, swapped for a link to a
    // folder outside: no later file goes where it went, nor through the link.
    hostile h{"DiscFolderOfEarlierMovesSwappedForALinkSendsNothingOut",
              [](const tree &t, const fs::path &outside) {
                t.file("c/big", 1000);
                manyfiles(t, "m", 2000);
                t.file("c/w", 1);
                fs::create_directories(outside / "evil");
              },
              2,
              [](const ctx &c) {
                EXPECT_TRUE(c.stopped);
                EXPECT_TRUE(fs::is_symlink(c.t.root / "Disc1" / "c"));
                EXPECT_TRUE(fs::is_regular_file(c.t.root / "c" / "w"));
                EXPECT_FALSE(fs::exists(c.t.scratch / "disc-c-aside" / "w"));
                EXPECT_NE(c.err.find("Not moved: " + c.path("c/w")), std::string::npos) << c.err;
              }};
    h.during = [](const tree &t, const fs::path &) {
      fs::rename(t.root / "Disc1" / "c", t.scratch / "disc-c-aside");
      fs::create_directory_symlink("../../outside/evil", t.root / "Disc1" / "c");
    };
    t.push_back(h);
  }
  {
    // An empty folder swapped for a link to a folder outside: nothing of
    // the outside comes in, the link stays, and no folder is made for it.
    hostile h{
        "EmptyFolderSwappedForALinkStaysAndPullsNothingIn",
        [](const tree &t, const fs::path &outside) {
          t.file("big", 1000);
          manyfiles(t, "m", 2000);
          t.folder("e");
          fs::create_directories(outside / "evil");
          std::ofstream(outside / "evil" / "v") << "x";
        },
        2,
        [](const ctx &c) {
          EXPECT_TRUE(c.stopped);
          EXPECT_TRUE(fs::is_symlink(c.t.root / "e"));
          EXPECT_FALSE(fs::exists(fs::symlink_status(c.t.root / "Disc1" / "e")));
          EXPECT_NE(c.err.find("Not moved: " + c.path("e") + " -> "), std::string::npos) << c.err;
          EXPECT_NE(c.log.find("empty folder: " + c.path("e") + "\nnot moved: "), std::string::npos)
              << c.log;
        }};
    h.during = [](const tree &t, const fs::path &) {
      fs::rename(t.root / "e", t.scratch / "e-aside");
      fs::create_directory_symlink("../outside/evil", t.root / "e");
    };
    h.args = [](const ctx &c) { return std::vector<std::string>{"--empty-folders", c.rootarg()}; };
    t.push_back(h);
  }
  {
    hostile h{"FileThatGrewDuringTheRunStays",
              [](const tree &t, const fs::path &) {
                t.file("big", 1000);
                manyfiles(t, "m", 2000);
                t.file("z/grows", 1);
              },
              2,
              [](const ctx &c) {
                EXPECT_TRUE(c.stopped);
                EXPECT_TRUE(fs::is_regular_file(c.t.root / "z" / "grows"));
                EXPECT_NE(c.err.find("changed since it was catalogued"), std::string::npos)
                    << c.err;
                // Each disc holds what its total says, never more than a disc.
                for (int d = 1; fs::exists(c.t.root / ("Disc" + std::to_string(d))); ++d) {
                  std::uintmax_t bytes = 0;
                  for (auto &p :
                       fs::recursive_directory_iterator(c.t.root / ("Disc" + std::to_string(d))))
                    if (p.is_regular_file())
                      bytes += p.file_size();
                  EXPECT_LE(bytes, 15000u);
                  EXPECT_NE(c.log.find("Disc " + std::to_string(d) +
                                       " Bytes= " + std::to_string(bytes) + "\n"),
                            std::string::npos)
                      << d;
                }
              }};
    h.during = [](const tree &t, const fs::path &) {
      std::ofstream(t.root / "z" / "grows", std::ios::app) << "more";
    };
    h.args = [](const ctx &c) { return std::vector<std::string>{"--size", "15000", c.rootarg()}; };
    t.push_back(h);
  }
  {
    // An old place that files went back to, swapped for a link to a folder
    // outside mid-undo: the later files go neither through the link nor
    // where the folder went.
    hostile h{"OldPlaceOfEarlierRestoresSwappedForALinkMidUndoSendsNothingOut",
              [](const tree &t, const fs::path &outside) {
                t.file("c/big", 1000);
                manyfiles(t, "m", 3000);
                t.file("c/v", 1);
                fs::create_directories(outside / "evil");
              },
              2,
              [](const ctx &c) {
                EXPECT_TRUE(c.stopped);
                EXPECT_TRUE(fs::is_symlink(c.t.root / "c"));
                EXPECT_TRUE(fs::is_regular_file(c.t.scratch / "c-aside" / "v"));
                EXPECT_FALSE(fs::exists(c.t.scratch / "c-aside" / "big"));
                EXPECT_TRUE(fs::is_regular_file(c.t.root / "Disc1" / "c" / "big"));
                EXPECT_NE(c.err.find("Not restored: " + c.path("c/big")), std::string::npos)
                    << c.err;
              }};
    h.before = [](const runner &how, const tree &t) { run(how, t, {ctx(how, t).rootarg()}); };
    h.args = [](const ctx &c) { return std::vector<std::string>{"--undo", "-v", c.rootarg()}; };
    h.stoponoutput = true;
    h.during = [](const tree &t, const fs::path &) {
      fs::rename(t.root / "c", t.scratch / "c-aside");
      fs::create_directory_symlink("../outside/evil", t.root / "c");
    };
    t.push_back(h);
  }
  {
    // A disc folder that files were taken back from, swapped for a link to
    // a folder outside mid-undo: nothing of the outside comes in, and the
    // files that went with the folder stay there.
    hostile h{"DiscFolderOfEarlierRestoresSwappedForALinkMidUndoPullsNothingIn",
              [](const tree &t, const fs::path &outside) {
                t.file("c/big", 1000);
                manyfiles(t, "m", 3000);
                t.file("c/v", 1);
                fs::create_directories(outside / "evil");
                std::ofstream(outside / "evil" / "big") << "x";
              },
              2,
              [](const ctx &c) {
                EXPECT_TRUE(c.stopped);
                EXPECT_TRUE(fs::is_regular_file(c.t.root / "c" / "v"));
                EXPECT_FALSE(fs::exists(c.t.root / "c" / "big"));
                EXPECT_TRUE(fs::is_regular_file(c.t.scratch / "disc-c-aside" / "big"));
                EXPECT_NE(c.err.find("Not restored: " + c.path("c/big")), std::string::npos)
                    << c.err;
              }};
    h.before = [](const runner &how, const tree &t) { run(how, t, {ctx(how, t).rootarg()}); };
    h.args = [](const ctx &c) { return std::vector<std::string>{"--undo", "-v", c.rootarg()}; };
    h.stoponoutput = true;
    h.during = [](const tree &t, const fs::path &) {
      fs::rename(t.root / "Disc1" / "c", t.scratch / "disc-c-aside");
      fs::create_directory_symlink("../../outside/evil", t.root / "Disc1" / "c");
    };
    t.push_back(h);
  }
  {
    // A copy run's disc folder moved out of DIR while copies wait in it for
    // their group's flush: none of them takes its real name where the folder
    // went, and each is named.
    hostile h{
        "CopiesWaitingInADiscFolderMovedOutOfDirAreNamedAndLeftThere",
        [](const tree &t, const fs::path &) { manyfiles(t, "m", 3000); }, 2,
        [](const ctx &c) {
          EXPECT_TRUE(c.stopped);
          EXPECT_NE(c.err.find("its folder was moved or replaced meanwhile"), std::string::npos)
              << c.err;
          EXPECT_TRUE(fs::is_regular_file(c.t.root / "m" / "f0"));
          // The disc's manifest names only what stands on it.
          const fs::path disc = c.t.scratch / "dst" / "Disc1";
          std::ifstream sums(disc / "discmix-Disc1.sha256");
          int named = 0;
          for (std::string line; std::getline(sums, line); ++named) {
            const std::string rel = line.substr(line.find("  ") + 2);
            EXPECT_TRUE(fs::is_regular_file(disc / rel)) << rel;
          }
          EXPECT_GT(named, 0);
        }};
    h.args = [](const ctx &c) {
      return std::vector<std::string>{"--copy-to", (c.t.scratch / "dst").string(), "--manifest",
                                      c.rootarg()};
    };
    h.stoplog = "dst/discmix_log.txt";
    h.stoplines = 600;
    h.outsidenames = true;
    h.during = [](const tree &t, const fs::path &outside) {
      fs::rename(t.scratch / "dst" / "Disc1", outside / "Disc1");
    };
    t.push_back(h);
  }
  {
    hostile h{"ClosedStandardOutputStopsNothing",
              [](const tree &t, const fs::path &) { manyfiles(t, "m", 300); }, 0,
              [](const ctx &c) {
                EXPECT_NE(c.log.find("Discs used :1"), std::string::npos) << c.log;
                EXPECT_FALSE(fs::exists(c.t.root / "m" / "f7"));
              },
              true};
    h.inchild = [] {
      int p[2];
      if (::pipe(p) == 0) {
        ::close(p[0]);
        ::dup2(p[1], 1);
        ::dup2(p[1], 2);
      }
    };
    t.push_back(h);
  }
  {
    hostile h{"FolderThatCannotBeListedCountsAsAnError",
              [](const tree &t, const fs::path &) {
                t.file("a.txt", 5);
                t.file("locked/x", 1);
                asnobody(t);
                fs::permissions(t.root / "locked", fs::perms::owner_exec);
              },
              2,
              [](const ctx &c) {
                EXPECT_NE(c.err.find("Unable to open directory"), std::string::npos) << c.err;
                EXPECT_NE(c.out.find("skipped because of an error: 1\n"), std::string::npos)
                    << c.out;
                EXPECT_NE(c.log.find("skipped because of an error: 1\n"), std::string::npos)
                    << c.log;
                EXPECT_TRUE(fs::is_regular_file(c.t.root / "Disc1" / "a.txt"));
                fs::permissions(c.t.root / "locked", fs::perms::owner_all);
              }};
    h.inchild = becomenobody;
    t.push_back(h);
    h.name = "RootThatCannotBeListedIsRefused";
    h.make = [](const tree &t, const fs::path &) {
      t.file("a.txt", 5);
      asnobody(t);
      fs::permissions(t.root, fs::perms::owner_exec | fs::perms::owner_write);
    };
    h.status = 1;
    h.check = [](const ctx &c) {
      fs::permissions(c.t.root, fs::perms::owner_all);
      EXPECT_NE(c.err.find("Cannot list the folder"), std::string::npos) << c.err;
      EXPECT_FALSE(fs::exists(c.t.root / "discmix_log.txt"));
    };
    h.nothingmoves = true;
    t.push_back(h);
  }
  return t;
}

class HostileTrees : public ::testing::TestWithParam<std::tuple<runner, hostile>> {};

TEST_P(HostileTrees, NothingOutsideChangesAndEveryFileIsOnceInItsPlace) {
  const runner &how = std::get<0>(GetParam());
  const hostile &h = std::get<1>(GetParam());
  if (how.windows && !h.wine)
    GTEST_SKIP() << "Windows cannot show this";
  if (unavailable(how))
    GTEST_SKIP() << "no Windows build";
  tree t;
  const fs::path outside = t.root.parent_path() / "outside";
  fs::create_directories(outside);
  h.make(t, outside);
  if (h.before)
    h.before(how, t);
  const std::string logbefore =
      fs::exists(fs::symlink_status(t.root / "discmix_log.txt")) &&
              fs::is_regular_file(fs::symlink_status(t.root / "discmix_log.txt"))
          ? slurp(t.root / "discmix_log.txt")
          : "";
  auto before = snapshot(t);
  auto outsidebefore = contents(outside);
  ctx c(how, t);
  launchopts opts;
  if (h.during)
    opts.whilestopped = [&] {
      h.during(t, outside);
      outsidebefore = contents(outside);
    };
  if (h.inchild)
    opts.inchild = h.inchild;
  opts.stopatoutput = h.stoponoutput;
  if (h.stoplog)
    opts.stopatfile = t.scratch / h.stoplog;
  if (h.stoplines > 0)
    opts.stopatlines = h.stoplines;
  if (h.stoponoutput)
    opts.stopatlines = 1;
  launch(c, h.args ? h.args(c) : std::vector<std::string>{c.rootarg()}, t.scratch, opts);
  EXPECT_EQ(c.status, h.status) << c.err;
  h.check(c);
  if (h.outsidenames) {
    const auto after = contents(outside);
    std::string changed;
    for (const auto &e : after)
      if (!outsidebefore.count(e.first) && e.first.find("/.discmix-") == std::string::npos)
        changed += " new " + e.first;
    for (const auto &e : outsidebefore)
      if (!after.count(e.first))
        changed += " gone " + e.first;
    EXPECT_EQ(changed, "") << "names outside the root changed";
  } else {
    EXPECT_EQ(contents(outside), outsidebefore) << "something outside the root changed";
  }
  if (h.nothingmoves) {
    EXPECT_EQ(snapshot(t).size(), before.size());
    for (const auto &b : before)
      for (const auto &e : b.second)
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t.root / e.rel))) << e.rel;
    if (!logbefore.empty()) {
      EXPECT_EQ(slurp(t.root / "discmix_log.txt"), logbefore) << "the earlier log changed";
    }
  } else if (!h.during) {
    checkinvariants(c, before);
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, HostileTrees,
                         ::testing::Combine(::testing::ValuesIn(runners),
                                            ::testing::ValuesIn(hostilecases())),
                         [](const ::testing::TestParamInfo<std::tuple<runner, hostile>> &info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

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
