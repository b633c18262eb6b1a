// Files larger than a disc cut into parts (--span) end to end: the parts on
// their discs join to the file, the manifests describe them, undo joins
// them back byte for byte, and a killed run or undo never loses the file.
// Native and under Wine.
#include "harness.h"

#include <sys/mount.h>
#include <sys/xattr.h>

#include <cstring>
#include <random>

namespace {

using namespace e2e;

class Span : public ::testing::TestWithParam<runner> {};

// Writes `size` bytes of varied data at `offset` of `rel` below the root,
// which is `total` bytes long (the rest a hole, so that big files cost no
// disk).
void datafile(const tree &t, const std::string &rel, std::size_t size, std::uint32_t seed,
              std::uintmax_t total = 0, std::uintmax_t offset = 0) {
  const fs::path p = t.root / rel;
  fs::create_directories(p.parent_path());
  std::string data(size, '\0');
  std::mt19937 gen(seed);
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    const std::uint32_t x = gen();
    std::memcpy(&data[i], &x, 4);
  }
  {
    std::ofstream out(p, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(offset));
    out << data;
  }
  if (total > offset + size)
    fs::resize_file(p, total);
}

// Every regular file below `dir` with its content, by relative path.
std::map<std::string, std::string> everything(const fs::path &dir) {
  std::map<std::string, std::string> out;
  if (!fs::exists(dir))
    return out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it)
    if (it->is_regular_file() && !it->is_symlink())
      out[it->path().string().substr(dir.string().size() + 1)] = slurp(it->path());
  return out;
}

// The paths whose content differs between `a` and `b` (or that one lacks),
// one a line: the contents themselves are too long to show.
std::string differ(const std::map<std::string, std::string> &a,
                   const std::map<std::string, std::string> &b) {
  std::string out;
  for (const auto &e : a)
    if (!b.count(e.first) || b.at(e.first) != e.second)
      out += e.first + "\n";
  for (const auto &e : b)
    if (!a.count(e.first))
      out += e.first + "\n";
  return out;
}

// The tree every row starts from: two files larger than a disc of 100000
// bytes (one of them sparse, with data at both ends), and small ones.
void spantree(const tree &t) {
  datafile(t, "sub/big.bin", 300000, 1);
  datafile(t, "sparse.img", 20000, 2, 450000, 0);
  datafile(t, "sparse.img", 9000, 3, 450000, 441000);
  datafile(t, "a.txt", 50000, 4);
  datafile(t, "deep/b.txt", 70000, 5);
}

// The parts of `rel` found in the disc folders below `base`, joined in the
// order of their names; `count` gets how many there are.
std::string joined(const fs::path &base, const std::string &rel, int &count) {
  std::map<std::string, std::string> parts;
  for (const auto &f : everything(base)) {
    const std::size_t slash = f.first.find('/');
    if (f.first.rfind("Disc", 0) != 0 || slash == std::string::npos)
      continue;
    const std::string below = f.first.substr(slash + 1);
    if (below.rfind(rel + ".part", 0) == 0)
      parts[below] = f.second;
  }
  std::string all;
  for (const auto &p : parts)
    all += p.second;
  count = static_cast<int>(parts.size());
  return all;
}

// Runs sha256sum -c on every disc folder's digest list below `base`; returns
// how many lists it accepted, -1 when one failed.
int sumsaccepted(const fs::path &base) {
  int ok = 0;
  for (const auto &d : fs::directory_iterator(base)) {
    const std::string name = d.path().filename().string();
    if (name.rfind("Disc", 0) != 0 || !d.is_directory())
      continue;
    const std::string list = "discmix-" + name + ".sha256";
    if (!fs::exists(d.path() / list))
      continue;
    const std::string cmd =
        "cd '" + d.path().string() + "' && sha256sum -c --quiet '" + list + "' >/dev/null";
    if (std::system(cmd.c_str()) != 0)
      return -1;
    ++ok;
  }
  return ok;
}

TEST_P(Span, EveryModeCutsTheFilesLargerThanADiscAndUndoJoinsThemBack) {
  if (unavailable(GetParam()))
    GTEST_SKIP();
  struct row {
    const char *name;
    std::vector<std::string> args; // DIR for the copies' folder
    bool copy;                     // the parts lie in DIR
    bool keeps;                    // the originals stay where they are
    bool manifest;
    // The big file is another user's, set-id, with an extended attribute
    // and times of its own (under Wine: hidden and read-only): undo gives
    // it all back.
    bool dressed = false;
  };
  const row rows[] = {
      {"move", {}, false, false, false},
      {"move with manifests", {"--manifest"}, false, false, true},
      {"move of another user's set-id file with attributes",
       {"--manifest"},
       false,
       false,
       true,
       true},
      {"link", {"--link"}, false, true, false},
      {"link with manifests", {"--link", "--manifest"}, false, true, true},
      {"copy", {"--copy-to", "DIR"}, true, true, false},
      {"copy with manifests", {"--copy-to", "DIR", "--manifest"}, true, true, true},
      {"copy read back", {"--copy-to", "DIR", "--verify"}, true, true, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    tree t;
    spantree(t);
    const auto source = everything(t.root);
    const fs::path big = t.root / "sub" / "big.bin";
    // What the file is besides its bytes, as the system reports it.
    const auto dress = [&big](bool windows) {
      struct stat st;
      ::stat(big.c_str(), &st);
      char value[64] = "";
      const ssize_t n = ::getxattr(big.c_str(), windows ? "user.DOSATTRIB" : "user.note", value,
                                   sizeof value - 1);
      std::ostringstream s;
      s << "uid " << st.st_uid << " gid " << st.st_gid << " mode " << std::oct
        << (st.st_mode & 07777) << std::dec;
      // Under Wine its access time has moved on before the program first
      // measures it: not compared there.
      if (!windows)
        s << " atime " << st.st_atim.tv_sec << "." << st.st_atim.tv_nsec;
      s << " mtime " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << " xattr "
        << (n < 0 ? std::string("none") : std::string(value, static_cast<std::size_t>(n)));
      return s.str();
    };
    std::string dressed;
    if (r.dressed) {
      if (GetParam().windows) {
        // Wine keeps a file's hidden attribute in this attribute, and its
        // read-only one in its mode.
        ASSERT_EQ(::setxattr(big.c_str(), "user.DOSATTRIB", "0x2", 3, 0), 0);
        fs::permissions(big,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      } else {
        if (::geteuid() != 0)
          GTEST_SKIP() << "only root can give a file to another user";
        ASSERT_EQ(::chown(big.c_str(), 4321, 4322), 0);
        ASSERT_EQ(::chmod(big.c_str(), 04750), 0);
        ASSERT_EQ(::setxattr(big.c_str(), "user.note", "kept\0bytes", 10, 0), 0);
      }
      const struct timespec times[2] = {{1500000000, 123456700}, {1600000000, 987654300}};
      ASSERT_EQ(::utimensat(AT_FDCWD, big.c_str(), times, 0), 0);
      dressed = dress(GetParam().windows);
    }
    const fs::path dir = t.root.parent_path() / "copies";
    ctx c(GetParam(), t);
    std::vector<std::string> args = {"--span", "--size", "100000", "-q"};
    for (const std::string &a : r.args)
      args.push_back(a == "DIR" ? c.native(dir) : a);
    args.push_back(c.rootarg());
    launch(c, args, t.scratch);
    ASSERT_EQ(c.status, 0) << c.err << c.out;
    const fs::path base = r.copy ? dir : t.root;
    for (const char *rel : {"sub/big.bin", "sparse.img"}) {
      SCOPED_TRACE(rel);
      int count = 0;
      EXPECT_TRUE(joined(base, rel, count) == source.at(rel));
      EXPECT_GE(count, 3);
      EXPECT_EQ(fs::exists(t.root / rel), r.keeps);
    }
    // Each part is a file of its own on one disc, no larger than a disc.
    for (const auto &f : everything(base)) {
      if (f.first.rfind("Disc", 0) == 0) {
        EXPECT_LE(f.second.size(), 100000u) << f.first;
      }
    }
    if (r.manifest) {
      EXPECT_GE(sumsaccepted(base), 5);
      // Every disc that holds a part describes the whole file and all its parts.
      const std::string desc = slurp(base / "Disc1" / "discmix-Disc1.txt");
      EXPECT_NE(desc.find("\n\nspanned "), std::string::npos) << desc;
      EXPECT_NE(desc.find("part 1 1 0 "), std::string::npos) << desc;
    }
    ctx back(GetParam(), t);
    launch(back, {"--undo", back.native(r.copy ? dir : t.root)}, t.scratch);
    EXPECT_EQ(back.status, 0) << back.err << back.out;
    // Before its bytes are read here, which would touch its access time.
    if (r.dressed) {
      EXPECT_EQ(dress(GetParam().windows), dressed);
    }
    auto now = everything(t.root);
    now.erase("discmix_log.txt");
    EXPECT_EQ(differ(now, source), "");
    if (r.copy) {
      auto left = everything(dir);
      left.erase("discmix_log.txt");
      EXPECT_TRUE(left.empty());
    }
  }
}

TEST_P(Span, APlanWithoutSpanIsTodaysAndAPartNameTakenLeavesTheFileWhole) {
  if (unavailable(GetParam()))
    GTEST_SKIP();
  tree t;
  spantree(t);
  {
    // Without --span the file too big stays, as it always did.
    ctx c(GetParam(), t);
    launch(c, {"-n", "--size", "100000", c.rootarg()}, t.scratch);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out.find("spanned"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find(c.nl("Too big for any disc (left where they are): 2\n")),
              std::string::npos)
        << c.out;
  }
  {
    // The preview names each file cut, its parts and their discs.
    ctx c(GetParam(), t);
    launch(c, {"-n", "--span", "--size", "100000", c.rootarg()}, t.scratch);
    EXPECT_EQ(c.status, 0) << c.err;
    // In the system's one separator, as the rest of the preview.
    const std::string sub = GetParam().windows ? "sub\\" : "sub/";
    EXPECT_NE(c.out.find(c.nl("  " + sub + "big.bin: 300000 bytes in 4 parts\n")),
              std::string::npos)
        << c.out;
    EXPECT_NE(c.out.find(c.nl("    " + sub + "big.bin.part01: 98304 bytes, Disc")),
              std::string::npos)
        << c.out;
    EXPECT_NE(c.out.find(c.nl("Too big for any disc (left where they are): 0\n")),
              std::string::npos)
        << c.out;
  }
  // A file of the tree with a part's name: the file is not cut, and says why.
  datafile(t, "sub/big.bin.part02", 10, 9);
  ctx c(GetParam(), t);
  launch(c, {"--span", "--size", "100000", "-q", c.rootarg()}, t.scratch);
  EXPECT_EQ(c.status, 2) << c.err;
  EXPECT_NE(c.out.find("skipped because of an error: 1"), std::string::npos) << c.out;
  EXPECT_NE(c.err.find("Not spanned: "), std::string::npos) << c.err;
  EXPECT_NE(c.err.find("is taken by a file of the tree"), std::string::npos) << c.err;
  EXPECT_TRUE(fs::exists(t.root / "sub" / "big.bin"));
  EXPECT_FALSE(fs::exists(t.root / "sparse.img"));
  ctx back(GetParam(), t);
  launch(back, {"--undo", back.rootarg()}, t.scratch);
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(fs::exists(t.root / "sparse.img"));
  // Nor when another name would be joined with the parts by `cat NAME.part*`.
  fs::rename(t.root / "sub" / "big.bin.part02", t.root / "sub" / "big.bin.partial");
  ctx again(GetParam(), t);
  launch(again, {"-n", "--span", "--size", "100000", again.rootarg()}, t.scratch);
  EXPECT_EQ(again.status, 2) << again.err;
  EXPECT_NE(again.err.find("big.bin.partial is taken by a file of the tree"), std::string::npos)
      << again.err;
}

TEST_P(Span, AFileChangedWhileItIsCutStaysAndNoSetIsMadeOfItsPartsAndUndoClearsThem) {
  // Its size and time say nothing of a change that puts its time back: the
  // file is read again after its last part. A move keeps it, with the
  // change; a link or copy run removes the parts it made (no set of them
  // could be joined). Either way the file stays as it was changed, the run
  // fails, and undo removes the parts that still hold the bytes it logged,
  // whatever became of their file, so that no later run is refused.
  if (unavailable(GetParam()))
    GTEST_SKIP();
  struct row {
    const char *name;
    std::vector<std::string> args; // DIR for the copies' folder
    bool copy;                     // the parts and the log lie in DIR
    bool keeps;                    // a link or copy run: its parts go again
    bool append;                   // the file grows instead, its time a new one
    const char *says;
  };
  const row rows[] = {
      {"move", {}, false, false, false, "its bytes changed while it was cut"},
      {"move of a file appended to", {}, false, false, true, "changed since it was catalogued"},
      {"move with manifests",
       {"--manifest"},
       false,
       false,
       false,
       "its bytes changed while it was cut"},
      {"link", {"--link"}, false, true, false, "Changed while it was cut: "},
      {"copy", {"--copy-to", "DIR"}, true, true, false, "Changed while it was cut: "},
      {"copy read back",
       {"--copy-to", "DIR", "--verify"},
       true,
       true,
       false,
       "Changed while it was cut: "},
      {"copy with manifests",
       {"--copy-to", "DIR", "--manifest"},
       true,
       true,
       false,
       "Changed while it was cut: "},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    tree t;
    datafile(t, "sub/big.bin", 6000000, 5);
    const fs::path dir = t.root.parent_path() / "copies";
    const fs::path base = r.copy ? dir : t.root;
    ctx c(GetParam(), t);
    launchopts opts;
    // "Disc 1:", the first part's three lines (four in a link or copy log,
    // after its header), and disc 1's totals: the first part is made, the
    // others not yet.
    opts.stopatlines = r.keeps ? 12 : 11;
    opts.stopatfile = base / "discmix_log.txt";
    const fs::path big = t.root / "sub" / "big.bin";
    std::string changed;
    opts.whilestopped = [&] {
      const auto when = fs::last_write_time(big);
      {
        std::fstream f(big, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(r.append ? 6000000 : 5500000);
        f << "CHANGED";
      }
      if (!r.append)
        fs::last_write_time(big, when);
      changed = slurp(big);
    };
    std::vector<std::string> args = {"--span", "--size", "1000000", "-q"};
    for (const std::string &a : r.args)
      args.push_back(a == "DIR" ? c.native(dir) : a);
    args.push_back(c.rootarg());
    launch(c, args, t.scratch, opts);
    EXPECT_EQ(c.status, 2) << c.err;
    EXPECT_NE(c.err.find(r.says), std::string::npos) << c.err;
    ASSERT_FALSE(changed.empty());
    EXPECT_TRUE(slurp(big) == changed);
    // A move keeps the parts it made (a growing file is refused at its next
    // part), a link or copy run none.
    int count = 0;
    joined(base, "sub/big.bin", count);
    if (r.append) {
      EXPECT_GE(count, 1);
      EXPECT_LT(count, 7);
    } else {
      EXPECT_EQ(count, r.keeps ? 0 : 7);
    }
    ctx back(GetParam(), t);
    launch(back, {"--undo", back.native(base)}, t.scratch);
    EXPECT_EQ(back.status, 0) << back.err << back.out;
    EXPECT_TRUE(slurp(big) == changed);
    joined(base, "sub/big.bin", count);
    EXPECT_EQ(count, 0);
    // Nothing is left for a later run to refuse.
    ctx later(GetParam(), t);
    launch(later, {"-n", "--span", "--size", "1000000", later.rootarg()}, t.scratch);
    EXPECT_EQ(later.status, 0) << later.err;
  }
}

TEST_P(Span, AnotherFilePutWhereAMoveTookItsCutFileAwayKeepsThePartsForUndoToJoinLater) {
  // The move took the file away after its last part: the parts are the only
  // copy of it. A file of that name put there since, of another size or of
  // the same one, is not the one they were cut from, and never makes them
  // go; once it is moved away, undo joins them.
  if (unavailable(GetParam()))
    GTEST_SKIP();
  struct row {
    const char *name;
    std::size_t size; // of the file put at the cut file's place
  };
  const row rows[] = {{"another size", 10}, {"the same size", 300000}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    tree t;
    datafile(t, "sub/big.bin", 300000, 1);
    const fs::path big = t.root / "sub" / "big.bin";
    const std::string was = slurp(big);
    ctx c(GetParam(), t);
    launch(c, {"--span", "--size", "100000", "-q", c.rootarg()}, t.scratch);
    ASSERT_EQ(c.status, 0) << c.err;
    ASSERT_FALSE(fs::exists(big));
    datafile(t, "sub/big.bin", r.size, 9);
    const std::string other = slurp(big);
    ctx back(GetParam(), t);
    launch(back, {"--undo", back.native(t.root)}, t.scratch);
    EXPECT_EQ(back.status, 2) << back.err << back.out;
    EXPECT_NE(back.err.find("its parts stay on their discs"), std::string::npos) << back.err;
    EXPECT_TRUE(slurp(big) == other);
    int count = 0;
    EXPECT_TRUE(joined(t.root, "sub/big.bin", count) == was);
    EXPECT_EQ(count, 4);
    fs::rename(big, t.scratch / "other.bin");
    ctx again(GetParam(), t);
    launch(again, {"--undo", again.native(t.root)}, t.scratch);
    EXPECT_EQ(again.status, 0) << again.err << again.out;
    EXPECT_TRUE(slurp(big) == was);
    joined(t.root, "sub/big.bin", count);
    EXPECT_EQ(count, 0);
  }
}

TEST_P(Span, ListsGiveThePartsAsRangesOfTheirFileThatAnImageMakerCutsOut) {
  if (unavailable(GetParam()))
    GTEST_SKIP();
  tree t;
  spantree(t);
  const auto source = everything(t.root);
  const fs::path lists = t.scratch / "lists";
  ctx c(GetParam(), t);
  launch(c, {"-n", "--span", "--size", "100000", "--lists-to", c.native(lists), c.rootarg()},
         t.scratch);
  ASSERT_EQ(c.status, 0) << c.err;
  // The parts are in no list of files, and in the ranges of their discs.
  std::string ranges;
  for (int d = 1; fs::exists(lists / ("Disc" + std::to_string(d) + ".txt")); ++d) {
    const std::string disc = "Disc" + std::to_string(d);
    for (const char *ext : {".txt", ".graft", ".lst0"})
      EXPECT_EQ(slurp(lists / (disc + ext)).find(".part0"), std::string::npos) << disc << ext;
    ranges += slurp(lists / (disc + ".ranges"));
  }
  std::string src = c.native(t.root / "sub" / "big.bin");
  for (char &ch : src)
    if (ch == '\\')
      ch = '/';
  EXPECT_NE(ranges.find("sub/big.bin.part01 0 98304 " + src + "\n"), std::string::npos) << ranges;
  EXPECT_NE(ranges.find("sub/big.bin.part04 294912 5088 " + src + "\n"), std::string::npos)
      << ranges;
  // Mastered with xorriso, each disc holds its parts, which join to the file.
  if (GetParam().windows || std::system("xorriso -version >/dev/null 2>&1") != 0)
    return;
  std::string all;
  int count = 0;
  for (int d = 1; fs::exists(lists / ("Disc" + std::to_string(d) + ".txt")); ++d) {
    const std::string disc = (lists / ("Disc" + std::to_string(d))).string();
    // The README's way: every range a -cut_out of its source, after the
    // graft points of the disc's files.
    const fs::path script = lists / "master.sh";
    std::ofstream(script) << "disc=$1\nset --\n"
                          << "while read p off len src; do\n"
                          << "  set -- \"$@\" -cut_out \"$src\" \"$off\" \"$len\" \"/$p\"\n"
                          << "done < \"$disc.ranges\"\n"
                          << "xorriso -as mkisofs -r -graft-points -path-list \"$disc.graft\" "
                          << "-o \"$disc.iso\" -- \"$@\" >/dev/null 2>&1 &&\n"
                          << "mkdir -p \"$disc.out\" &&\n"
                          << "xorriso -osirrox on -indev \"$disc.iso\" -extract / \"$disc.out\" "
                             ">/dev/null 2>&1\n";
    ASSERT_EQ(std::system(("bash '" + script.string() + "' '" + disc + "'").c_str()), 0) << disc;
    for (const auto &f : everything(disc + ".out"))
      if (f.first.rfind("sub/big.bin.part", 0) == 0) {
        all += f.second;
        ++count;
      }
  }
  EXPECT_EQ(count, 4);
  EXPECT_TRUE(all == source.at("sub/big.bin"));
}

TEST_P(Span, ARunWithoutRoomForThePartsBesideTheirFilesRefusesWithTheFigure) {
  if (unavailable(GetParam()))
    GTEST_SKIP();
  tree t;
  // The root on a file system of 2 MiB: a sparse file of 3 MB fits, its
  // parts would not.
  if (::mount("tmpfs", t.root.c_str(), "tmpfs", 0, "size=2m") != 0)
    GTEST_SKIP() << "no tmpfs to mount here";
  struct unmount {
    fs::path at;
    ~unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } later{t.root};
  t.file("big.img", 3000000);
  t.file("small", 1000);
  const auto before = t.files();
  for (const char *mode : {"", "--link"}) {
    SCOPED_TRACE(mode);
    ctx c(GetParam(), t);
    std::vector<std::string> args = {"--span", "--size", "1000000"};
    if (*mode)
      args.push_back(mode);
    args.push_back(c.rootarg());
    launch(c, args, t.scratch);
    EXPECT_EQ(c.status, 1) << c.err << c.out;
    EXPECT_NE(c.err.find(" bytes free; the parts of the files cut into parts need "),
              std::string::npos)
        << c.err;
    EXPECT_EQ(t.files(), before);
  }
}

TEST_P(Span, APartWhoseRecordLineALinkRunNeverWroteIsKnownByItsBytes) {
  if (unavailable(GetParam()))
    GTEST_SKIP();
  tree t;
  spantree(t);
  const auto source = everything(t.root);
  ctx c(GetParam(), t);
  launch(c, {"--link", "--span", "--size", "100000", "-q", c.rootarg()}, t.scratch);
  ASSERT_EQ(c.status, 0) << c.err;
  // As a run killed after a part's rename and before its record line leaves it.
  std::istringstream in(slurp(t.root / "discmix_log.txt"));
  std::string cut;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("copied: ", 0) == 0)
      continue;
    cut += line + "\n";
  }
  std::ofstream(t.root / "discmix_log.txt", std::ios::binary) << cut;
  // A part that is no longer its range of the file stays, named.
  std::string changed;
  for (const auto &f : everything(t.root))
    if (f.first.size() > 19 && f.first.substr(f.first.size() - 19) == "/sub/big.bin.part02")
      changed = f.first;
  ASSERT_FALSE(changed.empty());
  {
    std::fstream part(t.root / changed, std::ios::in | std::ios::out | std::ios::binary);
    part.seekp(17);
    part.put('\x5a');
  }
  ctx back(GetParam(), t);
  launch(back, {"--undo", back.rootarg()}, t.scratch);
  EXPECT_EQ(back.status, 2) << back.err << back.out;
  EXPECT_NE(back.err.find("big.bin.part02"), std::string::npos) << back.err;
  auto now = everything(t.root);
  now.erase("discmix_log.txt");
  EXPECT_EQ(now.size(), source.size() + 1);
  EXPECT_TRUE(now.count(changed));
  now.erase(changed);
  EXPECT_EQ(differ(now, source), "");
}

TEST_P(Span, UndoRemovesTheDiscFolderARunKilledBeforeItsFirstPartMade) {
  if (unavailable(GetParam()))
    GTEST_SKIP();
  tree t;
  datafile(t, "sub/big.bin", 2500000, 7);
  const auto source = everything(t.root);
  ctx c(GetParam(), t);
  launch(c, {"--span", "--size", "1000000", "-q", c.rootarg()}, t.scratch);
  ASSERT_EQ(c.status, 0) << c.err;
  ctx u(GetParam(), t);
  launch(u, {"--undo", u.rootarg()}, t.scratch);
  ASSERT_EQ(u.status, 0) << u.err;
  // As a kill between the first part's file line and its "part:" line
  // leaves it: the folders of its place made, nothing in them.
  std::istringstream in(c.log);
  std::string killed, line;
  for (int k = 0; k < 2 && std::getline(in, line); ++k)
    killed += line + "\n";
  ASSERT_NE(killed.find("big.bin.part01 : "), std::string::npos) << killed;
  std::ofstream(t.root / "discmix_log.txt", std::ios::binary) << killed;
  t.folder("Disc1/sub");
  ctx back(GetParam(), t);
  launch(back, {"--undo", back.rootarg()}, t.scratch);
  EXPECT_EQ(back.status, 0) << back.err << back.out;
  EXPECT_FALSE(fs::exists(t.root / "Disc1"));
  auto now = everything(t.root);
  now.erase("discmix_log.txt");
  EXPECT_EQ(differ(now, source), "");
}

TEST_P(Span, AKilledSpanningCopyOrLinkRunIsCompletedByTheNextAndUndone) {
  if (unavailable(GetParam()))
    GTEST_SKIP();
  auto maketree = [](const tree &t) {
    datafile(t, "sub/big.bin", 3000000, 31);
    for (int i = 0; i < 10; ++i)
      datafile(t, "small/f" + std::to_string(i), 30000 + 1000 * i,
               static_cast<std::uint32_t>(40 + i));
  };
  struct row {
    const char *name;
    bool copy;
  };
  const row rows[] = {{"copy", true}, {"link", false}};
  std::mt19937 gen(77);
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    int lines = 0;
    std::chrono::microseconds full{0};
    {
      tree t;
      maketree(t);
      const fs::path dir = t.root.parent_path() / "copies";
      ctx c(GetParam(), t);
      std::vector<std::string> a = {"--span", "--size", "1000000", "-q"};
      if (r.copy)
        a.insert(a.end(), {"--copy-to", c.native(dir)});
      else
        a.push_back("--link");
      a.push_back(c.rootarg());
      const auto start = std::chrono::steady_clock::now();
      launch(c, a, t.scratch);
      full = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - start);
      ASSERT_EQ(c.status, 0) << c.err;
      lines = countlines((r.copy ? dir : t.root) / "discmix_log.txt");
    }
    std::uniform_int_distribution<int> line(1, lines);
    for (int round = 0; round < (GetParam().windows ? 2 : 4); ++round) {
      SCOPED_TRACE(round);
      tree t;
      maketree(t);
      const auto source = everything(t.root);
      const fs::path dir = t.root.parent_path() / "copies";
      ctx c(GetParam(), t);
      std::vector<std::string> a = {"--span", "--size", "1000000", "-q"};
      if (r.copy)
        a.insert(a.end(), {"--copy-to", c.native(dir)});
      else
        a.push_back("--link");
      a.push_back(c.rootarg());
      launchopts kill;
      // A link run is killed once its log reached some line; a copy run's
      // log lies in DIR, where the harness does not look: at some moment of
      // a whole run's time instead.
      if (r.copy) {
        kill.killafter_us =
            static_cast<long>(std::uniform_real_distribution<double>(0.1, 0.9)(gen) *
                              static_cast<double>(full.count()));
      } else {
        kill.stopatlines = line(gen);
        kill.whilestopped = [] {};
        kill.killafter_us = std::uniform_int_distribution<long>(0, 20000)(gen);
      }
      launch(c, a, t.scratch, kill);
      // The next run with every disc continues its log.
      std::vector<std::string> again = a;
      again.insert(again.end() - 1, {"--discs", "1-4"});
      ctx more(GetParam(), t);
      launch(more, again, t.scratch);
      EXPECT_EQ(more.status, 0) << more.err << more.out;
      const fs::path base = r.copy ? dir : t.root;
      int count = 0;
      EXPECT_TRUE(joined(base, "sub/big.bin", count) == source.at("sub/big.bin"));
      EXPECT_EQ(count, 4);
      ctx back(GetParam(), t);
      launch(back, {"--undo", back.native(base)}, t.scratch);
      EXPECT_EQ(back.status, 0) << back.err << back.out;
      auto now = everything(t.root);
      now.erase("discmix_log.txt");
      EXPECT_EQ(differ(now, source), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runners, Span, ::testing::ValuesIn(runners),
                         [](const ::testing::TestParamInfo<runner> &i) {
                           return std::string(i.param.name);
                         });

// Where the one big file stands after a run or an undo was killed: whole at
// its place, whole in its parts, or both. Never neither.
struct forms {
  bool original = false;
  bool parts = false;
};

forms formsof(const tree &t, const std::string &data) {
  forms f;
  const fs::path at = t.root / "sub" / "big.bin";
  f.original = fs::exists(at) && slurp(at) == data;
  int count = 0;
  f.parts = joined(t.root, "sub/big.bin", count) == data && count > 1;
  return f;
}

TEST_P(Span, AKilledSpanningMoveOrUndoNeverLosesTheFileAndALaterUndoCompletes) {
  if (unavailable(GetParam()))
    GTEST_SKIP();
  auto maketree = [](const tree &t) {
    datafile(t, "sub/big.bin", 6000000, 11);
    for (int i = 0; i < 20; ++i)
      datafile(t, "small/f" + std::to_string(i), 30000 + 1000 * i,
               static_cast<std::uint32_t>(20 + i));
  };
  const std::vector<std::string> args = {"--span", "--size", "1000000", "-q"};
  std::chrono::microseconds back{0};
  int lines = 0;
  {
    tree t;
    maketree(t);
    ctx c(GetParam(), t);
    std::vector<std::string> a = args;
    a.push_back(c.rootarg());
    launch(c, a, t.scratch);
    ASSERT_EQ(c.status, 0) << c.err;
    lines = countlines(t.root / "discmix_log.txt");
    ctx u(GetParam(), t);
    const auto start = std::chrono::steady_clock::now();
    launch(u, {"--undo", u.rootarg()}, t.scratch);
    back = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start);
    ASSERT_EQ(u.status, 0) << u.err;
  }
  std::mt19937 gen(20261217);
  std::uniform_real_distribution<double> at(0.05, 0.95);
  // The run is killed once its log has reached some line (a moment of its
  // own progress, whatever the machine's speed), a little after it.
  std::uniform_int_distribution<int> line(1, lines);
  std::uniform_int_distribution<long> after(0, 3000);
  const int rounds = GetParam().windows ? 4 : 8;
  int between = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    tree t;
    maketree(t);
    const auto source = everything(t.root);
    const std::string data = source.at("sub/big.bin");
    ctx c(GetParam(), t);
    std::vector<std::string> a = args;
    a.push_back(c.rootarg());
    launchopts kill;
    kill.stopatlines = line(gen);
    kill.whilestopped = [] {};
    kill.killafter_us = after(gen);
    launch(c, a, t.scratch, kill);
    forms f = formsof(t, data);
    EXPECT_TRUE(f.original || f.parts);
    if (c.killed && fs::exists(t.root / "Disc1"))
      ++between;
    // The undo killed too, at some moment of its own.
    if (fs::exists(t.root / "discmix_log.txt")) {
      ctx u(GetParam(), t);
      launchopts kill2;
      kill2.killafter_us = static_cast<long>(at(gen) * static_cast<double>(back.count()));
      launch(u, {"--undo", u.rootarg()}, t.scratch, kill2);
      f = formsof(t, data);
      EXPECT_TRUE(f.original || f.parts);
      ctx last(GetParam(), t);
      launch(last, {"--undo", last.rootarg()}, t.scratch);
      EXPECT_EQ(last.status, 0) << last.err << last.out;
    }
    auto now = everything(t.root);
    now.erase("discmix_log.txt");
    EXPECT_EQ(differ(now, source), "");
  }
  EXPECT_GE(between, 1);
}

} // namespace
