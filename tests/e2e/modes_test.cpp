// Links and copies end to end: the originals stay, the disc folders hold the
// same files (links) or the same bytes (copies), killed copies leave nothing
// half made, some discs alone are those of the whole run, and undo takes
// each back. Native and under Wine.
#include "harness.h"

#include <sys/mount.h>

#include <cstring>
#include <random>

namespace {

using namespace e2e;

class Modes : public ::testing::TestWithParam<runner> {};

// Writes `size` bytes of varied data (never sparse) to `rel` below the root.
void datafile(const tree &t, const std::string &rel, std::size_t size, std::uint32_t seed) {
  fs::path p = t.root / rel;
  fs::create_directories(p.parent_path());
  std::string data(size, '\0');
  std::mt19937 gen(seed);
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    const std::uint32_t x = gen();
    std::memcpy(&data[i], &x, 4);
  }
  std::ofstream(p, std::ios::binary) << data;
}

void datatree(const tree &t, int n, std::size_t most, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<std::size_t> size(1, most);
  for (int i = 0; i < n; ++i)
    datafile(t,
             "d" + std::to_string(i % 4) + "/s" + std::to_string(i % 3) + "/f" + std::to_string(i) +
                 ".bin",
             size(gen), seed + static_cast<std::uint32_t>(i));
}

// Every regular file below `dir` with its content, and every folder, by
// relative path; links show their target.
std::map<std::string, std::string> everything(const fs::path &dir) {
  std::map<std::string, std::string> out;
  if (!fs::exists(dir))
    return out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = it->path().string().substr(dir.string().size() + 1);
    if (it->is_symlink())
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      out[rel] = slurp(it->path());
    else if (it->is_directory())
      out[rel + "/"] = "";
  }
  return out;
}

// The source files with their inode, link count and modification time.
struct stamp {
  ino_t ino;
  nlink_t links;
  std::int64_t mtime;
  std::string data;
  bool operator==(const stamp &o) const {
    return ino == o.ino && mtime == o.mtime && data == o.data;
  }
};
std::map<std::string, stamp> stamps(const tree &t) {
  std::map<std::string, stamp> out;
  for (const auto &f : t.files()) {
    if (f.first == "discmix_log.txt" || f.first.compare(0, 4, "Disc") == 0)
      continue;
    struct stat st;
    EXPECT_EQ(::lstat((t.root / f.first).c_str(), &st), 0);
    out[f.first] = {st.st_ino, st.st_nlink,
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                    slurp(t.root / f.first)};
  }
  return out;
}

// The log's lines without the header and the link and copy records: what a
// move run's log, or a dry run's list, shows for the same plan.
std::string planlines(const std::string &log) {
  std::istringstream in(log);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.rfind("discmix ", 0) == 0 || line.rfind("linked: ", 0) == 0 ||
        line.rfind("copied: ", 0) == 0)
      continue;
    out += line + "\n";
  }
  return out;
}

// A folder on a file system of its own, `size` bytes of tmpfs, where the test
// may mount one (as root, as in CI); otherwise a plain folder beside the root.
struct target {
  fs::path dir;
  bool mounted = false;
  target(const tree &t, const std::string &size) {
    dir = t.root.parent_path() / "target";
    fs::create_directories(dir);
    mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~target() {
    if (mounted)
      ::umount2(dir.c_str(), MNT_DETACH);
  }
};

TEST_P(Modes, LinkLeavesEverySourceInPlaceAndTheDiscsHoldTheSameFiles) {
  if (unavailable(GetParam()))
    GTEST_SKIP();
  tree t;
  for (int i = 0; i < 30; ++i)
    t.file("a" + std::to_string(i % 3) + "/f" + std::to_string(i), 100000 + 7919 * i);
  t.file("big", 5000000);
  // Read-only files: their links are removed all the same, and they stay
  // read-only (on Windows the attribute is the file's, shared by its links;
  // Wine, lacking the removal that ignores it, takes the older systems' way).
  const char *readonly[] = {"a0/f3", "a2/f29"};
  for (const char *rel : readonly)
    fs::permissions(t.root / rel,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto before = stamps(t);
  ctx preview(GetParam(), t);
  launch(preview, {"-n", "--list", "--link", "--size", "1M", preview.rootarg()}, t.scratch);
  ASSERT_EQ(preview.status, 0) << preview.err;
  EXPECT_EQ(preview.out.find("cannot be made"), std::string::npos) << preview.out;

  ctx c(GetParam(), t);
  launch(c, {"--link", "--size", "1M", c.rootarg()}, t.scratch);
  ASSERT_EQ(c.status, 0) << c.err;
  // Its count says what was made: nothing moved.
  EXPECT_NE(c.out.find("30 of 30 files linked"), std::string::npos) << c.out;
  EXPECT_EQ(c.out.find("files moved"), std::string::npos) << c.out;
  EXPECT_EQ(c.log.rfind(c.nl("discmix link log; plan: size 1048576 pack largest-first; root: " +
                             c.rootarg() + "\n")),
            0u)
      << c.log;
  // The plan and the log lines are the classic run's: the dry run's list.
  EXPECT_NE(preview.out.find(c.nl(planlines(c.log))), std::string::npos) << preview.out << c.log;
  std::set<ino_t> sources;
  for (const auto &b : before) {
    SCOPED_TRACE(b.first);
    struct stat st;
    ASSERT_EQ(::lstat((t.root / b.first).c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, b.second.ino);
    EXPECT_EQ(st.st_nlink, b.first == "big" ? 1u : 2u);
    sources.insert(st.st_ino);
  }
  int ondiscs = 0;
  for (const auto &f : t.files()) {
    if (f.first.compare(0, 4, "Disc") != 0)
      continue;
    SCOPED_TRACE(f.first);
    ++ondiscs;
    const std::string orig = f.first.substr(f.first.find('/') + 1);
    struct stat st;
    ASSERT_EQ(::lstat((t.root / f.first).c_str(), &st), 0);
    ASSERT_TRUE(before.count(orig));
    EXPECT_EQ(st.st_ino, before.at(orig).ino);
  }
  EXPECT_EQ(ondiscs, 30);

  // A second run continues its own log: the disc folders are not catalogued
  // again, nothing new is made.
  ctx again(GetParam(), t);
  launch(again, {"--link", "--size", "1M", again.rootarg()}, t.scratch);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(t.files().size(), before.size() + 31) << again.err;
  // A move run on top is refused while the links stand.
  ctx move(GetParam(), t);
  launch(move, {"--size", "1M", move.rootarg()}, t.scratch);
  EXPECT_EQ(move.status, 1);

  // Undo removes each link that is still a link to its original; one that
  // was replaced by another file stays, named.
  const std::string replaced = [&] {
    for (const auto &f : t.files())
      if (f.first.compare(0, 4, "Disc") == 0)
        return f.first;
    return std::string();
  }();
  fs::remove(t.root / replaced);
  { std::ofstream(t.root / replaced) << "mine"; }
  ctx back(GetParam(), t);
  launch(back, {"--undo", back.rootarg()}, t.scratch);
  EXPECT_EQ(back.status, 2);
  EXPECT_NE(back.err.find(replaced.substr(replaced.rfind('/') + 1)), std::string::npos) << back.err;
  EXPECT_EQ(slurp(t.root / replaced), "mine");
  fs::remove(t.root / replaced);
  ctx back2(GetParam(), t);
  launch(back2, {"--undo", back2.rootarg()}, t.scratch);
  EXPECT_EQ(back2.status, 0) << back2.err;
  auto after = stamps(t);
  EXPECT_EQ(after, before);
  for (const auto &a : after)
    EXPECT_EQ(a.second.links, 1u) << a.first;
  for (const char *rel : readonly)
    EXPECT_EQ(fs::status(t.root / rel).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read)
        << rel;
  for (const auto &e : fs::directory_iterator(t.root))
    EXPECT_NE(e.path().filename().string().compare(0, 4, "Disc"), 0) << e.path();
}

TEST_P(Modes, CopyOntoAnotherFileSystemIsByteIdenticalAndUndone) {
  if (unavailable(GetParam()))
    GTEST_SKIP();
  tree t;
  datatree(t, 24, 700000, 5);
  const auto before = stamps(t);
  const auto source = everything(t.root);
  target dir(t, "64m");
  ctx c(GetParam(), t);
  launch(c, {"--copy-to", c.native(dir.dir), "--verify", "--size", "2M", c.rootarg()}, t.scratch);
  ASSERT_EQ(c.status, 0) << c.err;
  // Not a terminal: one line per disc, then the summary every run gives.
  std::istringstream lines(c.out);
  int n = 0;
  for (std::string line; std::getline(lines, line) && line != "" && line != "\r"; ++n)
    EXPECT_EQ(line.rfind("Disc " + std::to_string(n + 1) + ": ", 0), 0u) << c.out;
  EXPECT_GE(n, 5);
  EXPECT_NE(c.out.find(c.nl("\nDiscs used :" + std::to_string(n) + "\n")), std::string::npos)
      << c.out;
  EXPECT_EQ(stamps(t), before); // the source untouched
  EXPECT_EQ(everything(t.root), source);
  const std::string log = slurp(dir.dir / "discmix_log.txt");
  EXPECT_EQ(log.rfind(c.nl("discmix copy log; plan: size 2097152 pack largest-first; root: " +
                           c.rootarg() + "\n")),
            0u)
      << log;
  int copies = 0;
  for (const auto &f : everything(dir.dir)) {
    if (f.first.back() == '/' || f.first == "discmix_log.txt")
      continue;
    SCOPED_TRACE(f.first);
    ++copies;
    const std::string orig = f.first.substr(f.first.find('/') + 1);
    ASSERT_TRUE(before.count(orig));
    EXPECT_EQ(f.second, before.at(orig).data);
    struct stat st;
    ASSERT_EQ(::lstat((dir.dir / f.first).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, before.at(orig).mtime / 1000000000); // time kept
  }
  EXPECT_EQ(copies, 24);

  // A copy changed since stays; the rest goes, and DIR is as before.
  std::string changed;
  for (const auto &f : everything(dir.dir))
    if (f.first.compare(0, 4, "Disc") == 0 && f.first.back() != '/')
      changed = f.first;
  { std::ofstream(dir.dir / changed, std::ios::app) << "x"; }
  ctx back(GetParam(), t);
  launch(back, {"--undo", back.native(dir.dir)}, t.scratch);
  EXPECT_EQ(back.status, 2) << back.out;
  EXPECT_NE(back.err.find("Not removed"), std::string::npos) << back.err;
  fs::remove(dir.dir / changed);
  ctx back2(GetParam(), t);
  launch(back2, {"--undo", back2.native(dir.dir)}, t.scratch);
  EXPECT_EQ(back2.status, 0) << back2.err;
  std::map<std::string, std::string> left = everything(dir.dir);
  left.erase("discmix_log.txt");
  EXPECT_TRUE(left.empty()) << left.begin()->first;
  EXPECT_EQ(everything(t.root), source);
}

TEST_P(Modes, AFileNamedLikeACopysTemporaryIsCopiedToo) {
  // Copy 1's temporary waits under ".discmix-1.part" for its group's flush,
  // in the very folder where the tree's own ".discmix-1.part" goes.
  if (unavailable(GetParam()))
    GTEST_SKIP();
  tree t;
  t.file("a/foo", 100000);
  t.file("a/.discmix-1.part", 5000);
  const auto source = everything(t.root);
  const fs::path dir = t.scratch / "copies";
  ctx c(GetParam(), t);
  launch(c, {"--copy-to", c.native(dir), "--size", "1M", c.rootarg()}, t.scratch);
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(slurp(dir / "Disc1" / "a" / ".discmix-1.part"),
            slurp(t.root / "a" / ".discmix-1.part"));
  EXPECT_EQ(slurp(dir / "Disc1" / "a" / "foo"), slurp(t.root / "a" / "foo"));
  ctx back(GetParam(), t);
  launch(back, {"--undo", back.native(dir)}, t.scratch);
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_FALSE(fs::exists(dir / "Disc1"));
  EXPECT_EQ(everything(t.root), source);
}

TEST_P(Modes, UndoOfCopiesRemovesInEachFolderOnlyWhatIsStillTheRunsOwn) {
  if (unavailable(GetParam()))
    GTEST_SKIP();
  tree t;
  for (int i = 0; i < 6; ++i)
    datafile(t, "a/f" + std::to_string(i), 1000 + 100 * i, 40 + i);
  datafile(t, "b/g0", 3000, 50);
  datafile(t, "b/g1", 3100, 51);
  // Beside the root, on its file system: a copy's place can hold a link of
  // its original.
  const fs::path dir = t.root.parent_path() / "copies";
  ctx run(GetParam(), t);
  launch(run, {"--copy-to", run.native(dir), "--size", "1M", run.rootarg()}, t.scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path disc = dir / "Disc1";
  // What a user may have done since, several files of one folder at once.
  struct row {
    const char *name;
    const char *file; // below the root and below Disc1
    bool stays;       // its place on the disc keeps a file
    bool nativeonly;  // links Wine's files do not show as one file
    std::function<void(const fs::path &original, const fs::path &copy)> change;
  };
  const row rows[] = {
      {"a copy changed since", "a/f0", true, false,
       [](const fs::path &, const fs::path &copy) { std::ofstream(copy, std::ios::app) << "x"; }},
      {"the original made again alike, then linked onto its copy's place", "a/f1", true, true,
       [](const fs::path &original, const fs::path &copy) {
         struct stat st;
         ASSERT_EQ(::stat(copy.c_str(), &st), 0);
         // Made beside it first, so that it cannot get the old one's number.
         const fs::path again = original.string() + ".new";
         std::ofstream(again, std::ios::binary) << slurp(original);
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, again.c_str(), times, 0), 0);
         fs::rename(again, original);
         fs::remove(copy);
         fs::create_hard_link(original, copy);
       }},
      {"the original moved onto its copy's place", "a/f2", true, true,
       [](const fs::path &original, const fs::path &copy) { fs::rename(original, copy); }},
      {"a copy removed", "a/f3", false, false,
       [](const fs::path &, const fs::path &copy) { fs::remove(copy); }},
      {"a copy left as it was", "a/f4", false, false, nullptr},
      {"another copy left as it was", "a/f5", false, false, nullptr},
      {"a folder of copies removed", "b/g0", false, false,
       [](const fs::path &, const fs::path &copy) { fs::remove_all(copy.parent_path()); }},
      {"the other file of that folder", "b/g1", false, false, nullptr},
  };
  std::map<std::string, std::string> kept; // what must still stand, by path
  int changedones = 0, gone = 0;
  for (const row &r : rows) {
    if (r.nativeonly && GetParam().windows)
      continue;
    if (r.change)
      r.change(t.root / r.file, disc / r.file);
    if (r.stays) {
      kept[(disc / r.file).string()] = slurp(disc / r.file);
      ++changedones;
    }
    if (fs::exists(t.root / r.file))
      kept[(t.root / r.file).string()] = slurp(t.root / r.file);
  }
  for (const row &r : rows)
    if (!(r.nativeonly && GetParam().windows) && !fs::exists(disc / r.file))
      ++gone;
  ctx back(GetParam(), t);
  launch(back, {"--undo", back.native(dir)}, t.scratch);
  EXPECT_EQ(back.status, 2) << back.err;
  for (const row &r : rows) {
    if (r.nativeonly && GetParam().windows)
      continue;
    SCOPED_TRACE(r.name);
    EXPECT_EQ(fs::exists(disc / r.file), r.stays);
    if (r.stays) {
      EXPECT_NE(back.err.find("Not removed: " + back.native(disc / r.file)), std::string::npos)
          << back.err;
    }
  }
  for (const auto &k : kept) {
    SCOPED_TRACE(k.first);
    EXPECT_EQ(slurp(k.first), k.second);
  }
  // Gone already: the copy removed, and both of the folder removed.
  EXPECT_NE(back.out.find(back.nl("already gone: " + std::to_string(gone) + "\n")),
            std::string::npos)
      << back.out;
  EXPECT_NE(back.out.find(back.nl("not removed (they differ from what the run made): " +
                                  std::to_string(changedones) + "\n")),
            std::string::npos)
      << back.out;
}

TEST_P(Modes, CopyRefusals) {
  if (unavailable(GetParam()))
    GTEST_SKIP();
  struct row {
    const char *name;
    std::function<std::vector<std::string>(const ctx &, const fs::path &dir)> args;
    std::function<void(const runner &, const tree &, const fs::path &dir)> before;
    bool needsmount = false;
  };
  const row rows[] = {
      {"target too small",
       [](const ctx &c, const fs::path &dir) {
         return std::vector<std::string>{"--copy-to", c.native(dir), c.rootarg()};
       },
       nullptr, true},
      {"target inside the root",
       [](const ctx &c, const fs::path &) {
         return std::vector<std::string>{"--copy-to", c.native(c.t.root / "d0"), c.rootarg()};
       },
       nullptr},
      {"log of other options",
       [](const ctx &c, const fs::path &dir) {
         return std::vector<std::string>{"--copy-to", c.native(dir / "o"), "--size", "3M",
                                         c.rootarg()};
       },
       [](const runner &how, const tree &t, const fs::path &dir) {
         ctx first(how, t);
         launch(first, {"--copy-to", first.native(dir / "o"), "--size", "2M", first.rootarg()},
                t.scratch);
         EXPECT_EQ(first.status, 0) << first.err;
       }},
      {"more discs than the plan",
       [](const ctx &c, const fs::path &dir) {
         return std::vector<std::string>{"--copy-to", c.native(dir / "o"), "--discs", "2-9",
                                         c.rootarg()};
       },
       nullptr},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    tree t;
    datatree(t, 12, 700000, 9);
    target dir(t, r.needsmount ? "1m" : "64m");
    if (r.needsmount && !dir.mounted) {
      std::cout << "skipped: " << r.name << " (no tmpfs can be mounted here)" << std::endl;
      continue;
    }
    if (r.before)
      r.before(GetParam(), t, dir.dir);
    const auto source = everything(t.root);
    const auto there = everything(dir.dir);
    ctx c(GetParam(), t);
    launch(c, r.args(c, dir.dir), t.scratch);
    EXPECT_EQ(c.status, 1) << c.err;
    EXPECT_NE(c.err, "");
    EXPECT_EQ(everything(t.root), source);
    auto now = everything(dir.dir);
    // At most DIR itself and an empty log were made.
    for (const auto &e : now)
      if (!there.count(e.first) && e.first != "o/") {
        EXPECT_NE(e.first.find("discmix_log.txt"), std::string::npos) << e.first;
        EXPECT_EQ(e.second, "");
      }
  }
}

TEST_P(Modes, SomeDiscsAloneAreThoseOfTheWholeRun) {
  if (unavailable(GetParam()))
    GTEST_SKIP();
  tree t;
  datatree(t, 30, 400000, 21);
  for (const char *mode : {"copy", "link"}) {
    SCOPED_TRACE(mode);
    const bool copy = std::string(mode) == "copy";
    const fs::path whole = t.root.parent_path() / (std::string("whole-") + mode);
    const fs::path alone = t.root.parent_path() / (std::string("alone-") + mode);
    auto args = [&](const ctx &c, const fs::path &dir, std::vector<std::string> more) {
      std::vector<std::string> a;
      if (copy)
        a = {"--copy-to", c.native(dir)};
      else
        a = {"--link"};
      a.insert(a.end(), more.begin(), more.end());
      a.insert(a.end(), {"--size", "1M", "--pack", "fewest", c.rootarg()});
      return a;
    };
    ctx c1(GetParam(), t);
    launch(c1, args(c1, whole, {}), t.scratch);
    ASSERT_EQ(c1.status, 0) << c1.err;
    const fs::path wholediscs = copy ? whole : t.root;
    const auto wholedisc2 = everything(wholediscs / "Disc2");
    ASSERT_FALSE(wholedisc2.empty());
    if (!copy) {
      ctx back(GetParam(), t);
      launch(back, {"--undo", back.rootarg()}, t.scratch);
      ASSERT_EQ(back.status, 0) << back.err;
    }
    ctx c2(GetParam(), t);
    launch(c2, args(c2, alone, {"--discs", "2"}), t.scratch);
    ASSERT_EQ(c2.status, 0) << c2.err;
    const fs::path alonediscs = copy ? alone : t.root;
    EXPECT_EQ(everything(alonediscs / "Disc2"), wholedisc2);
    for (const auto &e : fs::directory_iterator(alonediscs)) {
      const std::string name = e.path().filename().string();
      if (name.compare(0, 4, "Disc") == 0) {
        EXPECT_EQ(name, "Disc2");
      }
    }
    if (!copy) {
      ctx back(GetParam(), t);
      launch(back, {"--undo", back.rootarg()}, t.scratch);
      EXPECT_EQ(back.status, 0) << back.err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runners, Modes, ::testing::ValuesIn(runners),
                         [](const ::testing::TestParamInfo<runner> &i) {
                           return std::string(i.param.name);
                         });

// A copy killed at any moment leaves every real name either absent or a
// whole, identical copy; a second run with --discs completes it.
TEST(ModesPermissions, CopiesAndRestoresKeepAFilesPermissionsNeverWider) {
  // A private key stays private in its copy and in the tree restored from
  // it, and a program stays runnable (on Windows a new file takes its
  // folder's permissions: nothing to see there).
  struct row {
    const char *name;
    std::vector<std::string> args; // DIR for the copies' folder
  };
  const runner &native = runners[0];
  const row rows[] = {{"copy", {"--copy-to", "DIR"}},
                      {"copy with digests", {"--manifest", "--copy-to", "DIR"}}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    tree t;
    std::ofstream(t.root / "key") << "secret";
    std::ofstream(t.root / "run.sh") << "#!/bin/sh\n";
    fs::permissions(t.root / "key", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(t.root / "run.sh", fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
    const fs::path dir = t.root.parent_path() / "copies";
    ctx c(native, t);
    std::vector<std::string> args;
    for (const std::string &a : r.args)
      args.push_back(a == "DIR" ? dir.string() : a);
    args.push_back(c.rootarg());
    launch(c, args, t.scratch);
    ASSERT_EQ(c.status, 0) << c.err;
    std::vector<fs::path> places = {dir / "Disc1"};
    if (r.args[0] == std::string("--manifest")) {
      ctx back(native, t);
      launch(back, {"--restore-to", (t.scratch / "back").string(), (dir / "Disc1").string()},
             t.scratch);
      ASSERT_EQ(back.status, 0) << back.err;
      places.push_back(t.scratch / "back");
    }
    for (const fs::path &at : places) {
      SCOPED_TRACE(at.string());
      EXPECT_EQ(fs::status(at / "key").permissions(), fs::status(t.root / "key").permissions());
      EXPECT_EQ(fs::status(at / "run.sh").permissions(),
                fs::status(t.root / "run.sh").permissions());
    }
  }
}

TEST(ModesKill, KilledCopyLeavesNoPartialFileAndASecondRunCompletesIt) {
  const runner &native = runners[0];
  auto maketree = [](const tree &t) { datatree(t, 40, 3000000, 77); };
  std::chrono::microseconds full;
  int discs = 0;
  {
    tree t;
    maketree(t);
    target dir(t, "256m");
    ctx c(native, t);
    const auto start = std::chrono::steady_clock::now();
    launch(c, {"--copy-to", dir.dir.string(), "--size", "8M", c.rootarg()}, t.scratch);
    full = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start);
    ASSERT_EQ(c.status, 0) << c.err;
    const std::string log = slurp(dir.dir / "discmix_log.txt");
    const std::size_t used = log.find("Discs used :");
    ASSERT_NE(used, std::string::npos) << log;
    discs = std::stoi(log.substr(used + 12));
    ASSERT_GE(discs, 3);
  }
  std::mt19937 gen(4242);
  std::uniform_real_distribution<double> at(0.05, 0.95);
  int partial = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    tree t;
    maketree(t);
    const auto source = everything(t.root);
    target dir(t, "256m");
    ctx c(native, t);
    launchopts opts;
    opts.killafter_us = static_cast<long>(at(gen) * static_cast<double>(full.count()));
    launch(c, {"--copy-to", dir.dir.string(), "--size", "8M", c.rootarg()}, t.scratch, opts);
    int whole = 0;
    for (const auto &f : everything(dir.dir)) {
      if (f.first.back() == '/' || f.first == "discmix_log.txt")
        continue;
      const std::string name = f.first.substr(f.first.rfind('/') + 1);
      if (name.rfind(".discmix-", 0) == 0)
        continue; // a temporary file, which the next run removes
      const std::string orig = f.first.substr(f.first.find('/') + 1);
      ASSERT_TRUE(source.count(orig)) << f.first;
      EXPECT_EQ(f.second, source.at(orig)) << "a partial file under a real name: " << f.first;
      ++whole;
    }
    if (c.killed && whole < 40)
      ++partial;
    // The second run makes every disc of the plan, continuing the log.
    ctx again(native, t);
    launch(again,
           {"--copy-to", dir.dir.string(), "--size", "8M", "--discs", "1-" + std::to_string(discs),
            again.rootarg()},
           t.scratch);
    EXPECT_EQ(again.status, 0) << again.err;
    int copies = 0;
    for (const auto &f : everything(dir.dir)) {
      if (f.first.back() == '/' || f.first == "discmix_log.txt")
        continue;
      const std::string orig = f.first.substr(f.first.find('/') + 1);
      ASSERT_TRUE(source.count(orig)) << f.first;
      EXPECT_EQ(f.second, source.at(orig)) << f.first;
      ++copies;
    }
    EXPECT_EQ(copies, 40);
    EXPECT_EQ(everything(t.root), source);
  }
  EXPECT_GE(partial, 1);
}

TEST(ModesKill, KilledCopyIsUndoneWithEveryTemporary) {
  // Many small files a disc: a kill lands among copies written and not yet
  // renamed, some of them with their record lines written already.
  const runner &native = runners[0];
  auto maketree = [](const tree &t) { datatree(t, 120, 200000, 91); };
  std::chrono::microseconds full;
  {
    tree t;
    maketree(t);
    target dir(t, "256m");
    ctx c(native, t);
    const auto start = std::chrono::steady_clock::now();
    launch(c, {"--copy-to", dir.dir.string(), "--size", "4M", c.rootarg()}, t.scratch);
    full = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start);
    ASSERT_EQ(c.status, 0) << c.err;
  }
  std::mt19937 gen(777);
  std::uniform_real_distribution<double> at(0.05, 0.95);
  int temporaries = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    tree t;
    maketree(t);
    const auto source = everything(t.root);
    target dir(t, "256m");
    ctx c(native, t);
    launchopts opts;
    opts.killafter_us = static_cast<long>(at(gen) * static_cast<double>(full.count()));
    launch(c, {"--copy-to", dir.dir.string(), "--size", "4M", c.rootarg()}, t.scratch, opts);
    for (const auto &f : everything(dir.dir)) {
      if (f.first.back() == '/' || f.first == "discmix_log.txt")
        continue;
      const std::string name = f.first.substr(f.first.rfind('/') + 1);
      if (name.rfind(".discmix-", 0) == 0) {
        ++temporaries;
        continue;
      }
      const std::string orig = f.first.substr(f.first.find('/') + 1);
      ASSERT_TRUE(source.count(orig)) << f.first;
      EXPECT_EQ(f.second, source.at(orig)) << "a partial file under a real name: " << f.first;
    }
    // A kill before the log was begun left nothing to undo, and nothing made.
    if (fs::exists(dir.dir / "discmix_log.txt")) {
      ctx back(native, t);
      launch(back, {"--undo", dir.dir.string()}, t.scratch);
      EXPECT_EQ(back.status, 0) << back.err;
    }
    std::map<std::string, std::string> left = everything(dir.dir);
    left.erase("discmix_log.txt");
    EXPECT_TRUE(left.empty()) << left.begin()->first;
    EXPECT_EQ(everything(t.root), source);
  }
  // At least one kill came while copies waited under their temporary names.
  EXPECT_GE(temporaries, 1);
}

} // namespace
