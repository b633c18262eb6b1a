// End-to-end: from folder to discs and back. Every disc made with
// --manifest says what it holds (sha256sum -c reads it), --check names what
// a burned disc lacks or holds wrong, and --restore-to brings the tree back.
#include "harness.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

namespace {

using namespace e2e;

class Archive : public ::testing::TestWithParam<runner> {
protected:
  void SetUp() override {
    if (unavailable(GetParam()))
      GTEST_SKIP() << "no Windows build";
  }
};

// A file of `size` bytes that differ from file to file (the digests must).
void filled(const tree &t, const std::string &rel, std::size_t size) {
  fs::path p = t.root / rel;
  fs::create_directories(p.parent_path());
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] =
        static_cast<char>((i * 131 + rel.size() * 7 + static_cast<unsigned char>(rel[0])) % 251);
  std::ofstream(p, std::ios::binary) << bytes;
}

// The small tree of every case: names with blanks, non-ASCII letters and a
// leading dash; natively a backslash too, which sha256sum escapes.
std::vector<std::string> archivetree(const tree &t, bool windows) {
  std::vector<std::string> names = {"a b/one two.bin", "caf\xc3\xa9/\xc3\xbc.dat", "-rf",
                                    "d/e/deep.bin", "d/small.txt"};
  if (!windows)
    names.push_back("back\\slash.bin");
  std::size_t size = 9000;
  for (const std::string &n : names) {
    filled(t, n, size);
    size -= 1000;
  }
  return names;
}

// The disc folders below `base`: Disc1, Disc2, ...
std::vector<fs::path> discsof(const fs::path &base) {
  std::vector<fs::path> out;
  for (int d = 1; fs::is_directory(base / ("Disc" + std::to_string(d))); ++d)
    out.push_back(base / ("Disc" + std::to_string(d)));
  return out;
}

// sha256sum -c's exit status for the manifest of `disc`, read in the disc folder.
int sha256check(const fs::path &disc, const std::string &n) {
  const std::string cmd = "cd '" + disc.string() +
                          "' && sha256sum --strict --quiet -c discmix-Disc" + n +
                          ".sha256 >/dev/null";
  return std::system(cmd.c_str());
}

std::uintmax_t bytesbelow(const fs::path &dir) {
  std::uintmax_t total = 0;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it)
    if (it->is_regular_file())
      total += it->file_size();
  return total;
}

TEST_P(Archive, EveryModeWritesManifestsThatSha256sumAcceptsAndUndoTakesThemAway) {
  struct row {
    const char *mode;
    bool copy; // the discs lie in DIR, not in the root
    std::vector<std::string> args;
  };
  const row rows[] = {
      {"move", false, {}},
      {"link", false, {"--link"}},
      {"copy", true, {"--copy-to", "DIR"}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.mode);
    tree t;
    archivetree(t, GetParam().windows);
    const auto before = t.files();
    const fs::path dir = t.scratch / "out";
    ctx run(GetParam(), t);
    std::vector<std::string> args = {"--manifest", "--size", "20000"};
    for (const std::string &a : r.args)
      args.push_back(a == "DIR" ? run.native(dir) : a);
    args.push_back(run.rootarg());
    launch(run, args, t.scratch);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const fs::path base = r.copy ? dir : t.root;
    const std::vector<fs::path> discs = discsof(base);
    ASSERT_GE(discs.size(), 2u);
    const std::string log = slurp(base / "discmix_log.txt");
    for (std::size_t k = 0; k < discs.size(); ++k) {
      const std::string n = std::to_string(k + 1);
      SCOPED_TRACE("disc " + n);
      EXPECT_EQ(sha256check(discs[k], n), 0);
      const std::string info = slurp(discs[k] / ("discmix-Disc" + n + ".txt"));
      EXPECT_EQ(info.rfind("discmix disc " + n + " of " + std::to_string(discs.size()) + "\n", 0),
                0u)
          << info;
      // The disc with its manifest files still fits the disc.
      EXPECT_LE(bytesbelow(discs[k]), 20000u);
      EXPECT_NE(log.find("manifest: "), std::string::npos);
    }
    EXPECT_NE(log.find("sha256: "), std::string::npos) << log;
    if (!r.copy && r.args.empty())
      EXPECT_EQ(log.find("discmix "), std::string::npos) << "a move log has no header";
    else
      EXPECT_NE(log.find(" manifest; root: "), std::string::npos) << log;
    ctx undo(GetParam(), t);
    launch(undo, {"--undo", undo.native(base)}, t.scratch);
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    EXPECT_TRUE(discsof(base).empty());
    auto after = t.files();
    after.erase("discmix_log.txt");
    EXPECT_EQ(after, before);
  }
}

TEST_P(Archive, UndoLeavesAManifestSomeoneChangedAndSaysSo) {
  tree t;
  archivetree(t, GetParam().windows);
  ctx run(GetParam(), t);
  launch(run, {"--manifest", "--size", "20000", run.rootarg()}, t.scratch);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::ofstream(t.root / "Disc1" / "discmix-Disc1.txt", std::ios::app) << "my note\n";
  ctx undo(GetParam(), t);
  launch(undo, {"--undo", undo.rootarg()}, t.scratch);
  EXPECT_EQ(undo.status, 2) << undo.out << undo.err;
  EXPECT_NE(undo.err.find("discmix-Disc1.txt: it is no longer the manifest the run wrote"),
            std::string::npos)
      << undo.err;
  EXPECT_TRUE(fs::exists(t.root / "Disc1" / "discmix-Disc1.txt"));
  EXPECT_FALSE(fs::exists(t.root / "Disc1" / "discmix-Disc1.sha256"));
  EXPECT_TRUE(fs::exists(t.root / "-rf"));
}

TEST_P(Archive, ADiscOfAnEarlierSetSplitAgainIsRefused) {
  // Its manifests would stand where the new set's own go: refused before
  // anything is touched, in every mode.
  for (const char *mode : {"move", "link", "preview"}) {
    SCOPED_TRACE(mode);
    tree t;
    t.file("a.bin", 3000);
    std::ofstream(t.root / "discmix-Disc1.sha256") << "0 a.bin\n";
    ctx run(GetParam(), t);
    std::vector<std::string> args = {"--manifest", "--size", "20000"};
    if (std::string(mode) == "link")
      args.push_back("--link");
    if (std::string(mode) == "preview")
      args.push_back("-n");
    args.push_back(run.rootarg());
    launch(run, args, t.scratch);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find(run.path("discmix-Disc1.sha256") + " is named as a disc's manifest"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(t.root / "Disc1"));
  }
}

TEST_P(Archive, RestoreTakesOneSetAtATime) {
  // A disc of another set would stand in for this set's own disc of its
  // number: it is refused, and this set's own is restored.
  tree a, b;
  for (int i = 1; i <= 3; ++i)
    a.file("a" + std::to_string(i), 3000);
  for (int i = 1; i <= 2; ++i)
    b.file("b" + std::to_string(i), 3000);
  for (const tree *t : {&a, &b}) {
    ctx run(GetParam(), *t);
    launch(run, {"--manifest", "--size", "8000", run.rootarg()}, t->scratch);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  ctx back(GetParam(), a);
  const fs::path dest = a.scratch / "back";
  launch(back,
         {"--restore-to", back.native(dest), back.native(a.root / "Disc1"),
          back.native(b.root / "Disc2"), back.native(a.root / "Disc2"),
          back.native(a.root / "Disc3")},
         a.scratch);
  EXPECT_EQ(back.status, 2) << back.out << back.err;
  EXPECT_NE(back.err.find(back.native(b.root / "Disc2") + " holds disc 2 of 2, of another set"),
            std::string::npos)
      << back.err;
  // A disc refused is no file that failed.
  EXPECT_NE(back.out.find("; failed: 0; discs refused: 1"), std::string::npos) << back.out;
  for (const char *name : {"a1", "a2", "a3"})
    EXPECT_TRUE(fs::is_regular_file(dest / name)) << name;
  EXPECT_FALSE(fs::exists(dest / "b1") || fs::exists(dest / "b2"));
}

TEST_P(Archive, RestoreNamesWhatADiscsManifestLacks) {
  // A digest list cut short, or a description gone, would leave files out
  // of the tree or let a disc of another set in: each is named, and the
  // restore does not end as if it had brought everything back.
  struct row {
    const char *name;
    std::function<void(const fs::path &disc)> harm;
    std::string said;
  };
  const row rows[] = {
      {"the digest list cut to its first line",
       [](const fs::path &disc) {
         const fs::path sums = disc / "discmix-Disc1.sha256";
         const std::string text = slurp(sums);
         std::ofstream(sums, std::ios::binary | std::ios::trunc)
             << text.substr(0, text.find('\n') + 1);
       },
       "its digest list does not, so it cannot be checked"},
      {"the digest list emptied",
       [](const fs::path &disc) { std::ofstream(disc / "discmix-Disc1.sha256", std::ios::trunc); },
       "its digest list does not, so it cannot be checked"},
      {"the description gone", [](const fs::path &disc) { fs::remove(disc / "discmix-Disc1.txt"); },
       "discmix-Disc1.txt is missing or cannot be read"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    tree t;
    for (int i = 1; i <= 3; ++i)
      t.file("f" + std::to_string(i), 2000);
    ctx run(GetParam(), t);
    launch(run, {"--manifest", "--size", "100000", run.rootarg()}, t.scratch);
    ASSERT_EQ(run.status, 0) << run.err;
    r.harm(t.root / "Disc1");
    ctx back(GetParam(), t);
    launch(back, {"--restore-to", back.native(t.scratch / "back"), back.native(t.root / "Disc1")},
           t.scratch);
    // 2 when some files were restored; 1 when the one disc given was refused.
    EXPECT_NE(back.status, 0) << back.out << back.err;
    EXPECT_NE(back.err.find(r.said), std::string::npos) << back.err;
  }
}

TEST_P(Archive, ManifestsTakeTheirRoomInThePlan) {
  tree t;
  for (int i = 0; i < 40; ++i)
    filled(t, "f/" + std::string(60, static_cast<char>('a' + i % 26)) + std::to_string(i), 1000);
  // Forty files of 1000 bytes fill one disc of 41000 bytes; with their
  // manifest lines and the description they do not.
  ctx plain(GetParam(), t), manifest(GetParam(), t);
  launch(plain, {"-n", "--plan-format", "csv", "--size", "41000", plain.rootarg()}, t.scratch);
  launch(manifest,
         {"-n", "--plan-format", "csv", "--manifest", "--size", "41000", manifest.rootarg()},
         t.scratch);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(manifest.status, 0) << manifest.err;
  auto discs = [](const std::string &csv) {
    int most = 0;
    std::istringstream in(csv);
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] >= '0' && line[0] <= '9')
        most = std::max(most, std::stoi(line));
    return most;
  };
  EXPECT_EQ(discs(plain.out), 1) << plain.out;
  ctx preview(GetParam(), t);
  launch(preview, {"-n", "--manifest", "--media", "cd", preview.rootarg()}, t.scratch);
  EXPECT_EQ(preview.status, 0) << preview.err;
  EXPECT_NE(preview.out.find("manifests: every disc keeps 10240 bytes for discmix-DiscN.sha256"),
            std::string::npos)
      << preview.out;
  EXPECT_EQ(discs(manifest.out), 2) << manifest.out;
}

TEST_P(Archive, CheckCountsTheFilesOfADiscInWordsThatFitTheirNumber) {
  struct row {
    int files;
    const char *said;
  };
  const row rows[] = {{1, "): 1 file, as its manifest says"},
                      {2, "): 2 files, every one as its manifest says"}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.files);
    tree t;
    for (int i = 0; i < r.files; ++i)
      filled(t, "f" + std::to_string(i), 100);
    const fs::path dir = t.scratch / "out";
    ctx run(GetParam(), t);
    launch(run, {"--manifest", "--copy-to", run.native(dir), run.rootarg()}, t.scratch);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ctx check(GetParam(), t);
    launch(check, {"--check", check.native(dir / "Disc1")}, t.scratch);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find(r.said), std::string::npos) << check.out;
  }
}

TEST_P(Archive, CheckNamesEveryFileMissingExtraShortOrDifferent) {
  tree t;
  archivetree(t, GetParam().windows);
  const fs::path dir = t.scratch / "out";
  ctx run(GetParam(), t);
  launch(run, {"--manifest", "--size", "20000", "--copy-to", run.native(dir), run.rootarg()},
         t.scratch);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  struct row {
    const char *name;
    std::function<void(const fs::path &disc)> harm;
    int status;
    std::string said;
  };
  const auto somefile = [](const fs::path &disc) {
    for (auto it = fs::recursive_directory_iterator(disc); it != fs::recursive_directory_iterator();
         ++it)
      if (it->is_regular_file() && it->path().filename().string().rfind("discmix-", 0) != 0)
        return it->path();
    return fs::path();
  };
  const row rows[] = {
      {"as burned", [](const fs::path &) {}, 0, ""},
      {"one byte",
       [&](const fs::path &d) {
         std::fstream f(somefile(d), std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(10);
         f.put('\x7f');
       },
       2, "Different: "},
      {"truncated", [&](const fs::path &d) { fs::resize_file(somefile(d), 5); }, 2, "Short: "},
      {"extra", [](const fs::path &d) { std::ofstream(d / "stray.txt") << "x"; }, 2, "Extra: "},
      {"missing", [&](const fs::path &d) { fs::remove(somefile(d)); }, 2, "Missing: "},
      {"no manifest", [](const fs::path &d) { fs::remove(d / "discmix-Disc1.sha256"); }, 1,
       "holds no manifest of discmix"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    // The burned disc: a copy of the disc folder elsewhere.
    const fs::path burned = t.scratch / "burned";
    fs::remove_all(burned);
    fs::copy(dir / "Disc1", burned, fs::copy_options::recursive);
    r.harm(burned);
    ctx check(GetParam(), t);
    launch(check, {"--check", check.native(burned)}, t.scratch);
    EXPECT_EQ(check.status, r.status) << check.out << check.err;
    if (r.said.empty())
      EXPECT_EQ(check.err, "");
    else
      EXPECT_NE(check.err.find(r.said), std::string::npos) << check.err;
    // Every file of Disc1 is in a folder of its own: its path takes the
    // system's one separator ("Z:\...\burned\a b\one two.bin").
    const std::size_t at = check.err.find(r.said);
    if (GetParam().windows && !r.said.empty() && at != std::string::npos) {
      EXPECT_EQ(check.err.substr(at, check.err.find('\n', at) - at).find('/'), std::string::npos)
          << check.err;
    }
  }
}

// The files of the disc folder `disc` but its manifest files, and their bytes.
std::pair<std::uintmax_t, std::uintmax_t> heldon(const fs::path &disc) {
  std::pair<std::uintmax_t, std::uintmax_t> out{0, 0};
  for (auto it = fs::recursive_directory_iterator(disc); it != fs::recursive_directory_iterator();
       ++it)
    if (it->is_regular_file() && it->path().filename().string().rfind("discmix-Disc", 0) != 0) {
      ++out.first;
      out.second += it->file_size();
    }
  return out;
}

// The line a restore ends with when the discs `missing` of `discs`, in the
// folder `base`, are not given: what they hold waits for them.
std::string waitline(const fs::path &base, const std::vector<int> &missing, std::size_t discs) {
  std::string list;
  std::pair<std::uintmax_t, std::uintmax_t> sum{0, 0};
  for (int n : missing) {
    list += (list.empty() ? "" : ", ") + std::to_string(n);
    const auto one = heldon(base / ("Disc" + std::to_string(n)));
    sum.first += one.first;
    sum.second += one.second;
  }
  return (missing.size() == 1 ? "Disc " : "Discs ") + list + " of " + std::to_string(discs) +
         " not given: " + std::to_string(sum.first) + " files, " + std::to_string(sum.second) +
         " bytes wait for " + (missing.size() == 1 ? "it" : "them");
}

TEST_P(Archive, RestoreBringsTheTreeBackFromDiscsInAnyOrderAndOverSeveralRuns) {
  tree t;
  archivetree(t, GetParam().windows);
  const auto before = t.files();
  const fs::path dir = t.scratch / "out";
  ctx run(GetParam(), t);
  launch(run, {"--manifest", "--size", "20000", "--copy-to", run.native(dir), run.rootarg()},
         t.scratch);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The burned discs, copied elsewhere: all but the first, last first.
  const std::vector<fs::path> discs = discsof(dir);
  ASSERT_GE(discs.size(), 2u);
  const fs::path burned = t.scratch / "burned", dest = t.scratch / "back";
  std::vector<std::string> args = {"--restore-to", "DEST"};
  fs::create_directories(burned);
  for (std::size_t k = 0; k < discs.size(); ++k)
    fs::copy(discs[k], burned / discs[k].filename(), fs::copy_options::recursive);
  ctx first(GetParam(), t);
  args[1] = first.native(dest);
  for (std::size_t k = discs.size(); k-- > 1;)
    args.push_back(first.native(burned / discs[k].filename()));
  launch(first, args, t.scratch);
  // Every file given restored, the set's first disc still to come: not 0.
  EXPECT_EQ(first.status, 3) << first.out << first.err;
  EXPECT_NE(first.out.find(waitline(burned, {1}, discs.size())), std::string::npos) << first.out;
  // The withheld disc completes it; what is there already counts as done.
  ctx second(GetParam(), t);
  launch(second,
         {"--restore-to", second.native(dest), second.native(burned / "Disc1"),
          second.native(burned / "Disc2")},
         t.scratch);
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  std::map<std::string, std::uintmax_t> back;
  for (auto it = fs::recursive_directory_iterator(dest); it != fs::recursive_directory_iterator();
       ++it)
    if (it->is_regular_file())
      back[it->path().generic_string().substr(dest.generic_string().size() + 1)] = it->file_size();
  EXPECT_EQ(back, before) << first.out << first.err << second.out << second.err;
  for (const auto &f : before)
    EXPECT_TRUE(slurp(dest / f.first) == slurp(t.root / f.first)) << f.first;
  // A file of someone's at a file's place is never replaced; a damaged disc
  // restores nothing false.
  std::ofstream(dest / "-rf", std::ios::trunc) << "mine";
  fs::remove(dest / "d" / "small.txt");
  for (const fs::path &d : discsof(burned))
    if (fs::exists(d / "d" / "small.txt"))
      fs::resize_file(d / "d" / "small.txt", 1);
  ctx third(GetParam(), t);
  args = {"--restore-to", third.native(dest)};
  for (const fs::path &d : discsof(burned))
    args.push_back(third.native(d));
  launch(third, args, t.scratch);
  EXPECT_EQ(third.status, 2) << third.out << third.err;
  EXPECT_EQ(slurp(dest / "-rf"), "mine");
  EXPECT_FALSE(fs::exists(dest / "d" / "small.txt"));
  EXPECT_NE(third.err.find("do not match its digest"), std::string::npos) << third.err;
  EXPECT_NE(third.err.find("another file stands there"), std::string::npos) << third.err;
  EXPECT_NE(third.out.find("failed: 2"), std::string::npos) << third.out;
}

TEST_P(Archive, RestoreFromOneDriveAsksForTheDiscsItHasNotRead) {
  tree t;
  archivetree(t, GetParam().windows);
  const fs::path dir = t.scratch / "out";
  ctx run(GetParam(), t);
  launch(run, {"--manifest", "--size", "20000", "--copy-to", run.native(dir), run.rootarg()},
         t.scratch);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::size_t discs = discsof(dir).size();
  // The drive holds disc 2 and keeps it: asked for disc 1, the user presses
  // Enter once (disc 2 is still in), then the input ends.
  const fs::path answers = t.scratch / "answers";
  std::ofstream(answers) << "\n";
  launchopts opts;
  opts.inchild = [answers] {
    const int in = ::open(answers.c_str(), O_RDONLY);
    ::dup2(in, 0);
  };
  ctx from(GetParam(), t);
  launch(from,
         {"--restore-to", from.native(t.scratch / "back"), "--from", from.native(dir / "Disc2")},
         t.scratch, opts);
  EXPECT_EQ(from.status, 3) << from.out << from.err;
  // Windows asks to insert a disc into a drive; elsewhere it is mounted too.
  EXPECT_NE(from.out.find((GetParam().windows ? "Insert disc 1 of " : "Put disc 1 of ") +
                          std::to_string(discs) + " into "),
            std::string::npos)
      << from.out;
  EXPECT_NE(from.out.find(GetParam().windows
                              ? " and press Enter (q and Enter: stop): "
                              : " and press Enter when it is mounted (q and Enter: stop): "),
            std::string::npos)
      << from.out;
  EXPECT_NE(from.out.find("holds disc 2, which is read already"), std::string::npos) << from.out;
  // One line for every disc not given, with what they hold.
  std::vector<int> missing;
  for (int n = 1; n <= static_cast<int>(discs); ++n)
    if (n != 2)
      missing.push_back(n);
  EXPECT_NE(from.out.find(waitline(dir, missing, discs)), std::string::npos) << from.out;
}

// The SHA-256 digest of the file `p`, as sha256sum gives it.
std::string sha256of(const fs::path &p) {
  const std::string cmd = "sha256sum '" + p.string() + "'";
  std::string text;
  if (FILE *f = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, f))
      text += buf;
    ::pclose(f);
  }
  return text.substr(0, 64);
}

// One file of a disc written by hand.
struct handfile {
  std::string rel, bytes;
};

// Writes the disc `disc` of `discs` into `dir` as the planner writes one
// with --manifest: its files, the digest list, and the description, with
// `spans` (the lines of files cut into parts) after its file lines and
// `totals` (the set's "set files: " line, or nothing) among its header's.
void handdisc(const fs::path &dir, int disc, int discs, const std::string &set,
              const std::vector<handfile> &files, const std::string &spans,
              const std::string &totals = "") {
  const std::string n = std::to_string(disc);
  std::string sums, sizes;
  std::size_t bytes = 0;
  for (const handfile &f : files) {
    fs::create_directories((dir / f.rel).parent_path());
    std::ofstream(dir / f.rel, std::ios::binary) << f.bytes;
    sums += sha256of(dir / f.rel) + "  " + f.rel + "\n";
    sizes += std::to_string(f.bytes.size()) + "  " + f.rel + "\n";
    bytes += f.bytes.size();
  }
  std::ofstream(dir / ("discmix-Disc" + n + ".sha256"), std::ios::binary) << sums;
  std::ofstream(dir / ("discmix-Disc" + n + ".txt"), std::ios::binary)
      << "discmix disc " << n << " of " << discs << "\n"
      << (set.empty() ? "" : "set: " + set + "\n")
      << "plan: size 20000 pack largest-first manifest\n"
      << "made: 2026-12-17T00:00:00Z\nfiles: " << files.size() << ", bytes: " << bytes << "\n"
      << totals << "\n"
      << sizes << (spans.empty() ? "" : "\n" + spans);
}

// Bytes that differ from file to file.
std::string bytesof(std::size_t size, int seed) {
  std::string b(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    b[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed) * 17) % 251);
  return b;
}

// A set of three discs written by hand: v/big.iso (6500 bytes) cut into two
// parts, the first on disc 1, the second on disc 3; disc 2 holds ordinary
// files alone, among them two named as a restore's temporaries are.
struct handset {
  fs::path base;                            // Disc1, Disc2, Disc3 below it
  std::string whole;                        // the bytes of v/big.iso
  std::map<std::string, std::string> files; // every other file, by its path
};

handset makehandset(const fs::path &base) {
  handset h;
  h.base = base;
  const std::string part1 = bytesof(4000, 1), part2 = bytesof(2500, 2);
  h.whole = part1 + part2;
  fs::create_directories(base);
  std::ofstream(base / "whole", std::ios::binary) << h.whole;
  const std::string spans = "spanned " + sha256of(base / "whole") +
                            " 6500 2  v/big.iso\n"
                            "part 1 1 0 4000  v/big.iso.part01\n"
                            "part 2 3 4000 2500  v/big.iso.part02\n";
  fs::remove(base / "whole");
  h.files = {{"a.txt", bytesof(700, 3)},
             {"b.txt", bytesof(800, 4)},
             {".b.txt.discmix-restore", "a file of its own\n"},
             {".discmix-restore.part", "another\n"},
             {"v/c.txt", bytesof(900, 5)}};
  const std::string set = "0123456789abcdef0123456789abcdef";
  // The whole set's files and bytes, the parts counted as files, as the
  // planner tells them on every disc.
  std::size_t bytes = part1.size() + part2.size();
  for (const auto &f : h.files)
    bytes += f.second.size();
  const std::string totals = "set files: " + std::to_string(h.files.size() + 2) +
                             ", bytes: " + std::to_string(bytes) + "\n";
  handdisc(base / "Disc1", 1, 3, set, {{"a.txt", h.files["a.txt"]}, {"v/big.iso.part01", part1}},
           spans, totals);
  handdisc(base / "Disc2", 2, 3, set,
           {{"b.txt", h.files["b.txt"]},
            {".b.txt.discmix-restore", h.files[".b.txt.discmix-restore"]},
            {".discmix-restore.part", h.files[".discmix-restore.part"]}},
           "", totals);
  handdisc(base / "Disc3", 3, 3, set,
           {{"v/c.txt", h.files["v/c.txt"]}, {"v/big.iso.part02", part2}}, spans, totals);
  return h;
}

// Every regular file below `dir`, by its path, with its bytes.
std::map<std::string, std::string> filesbelow(const fs::path &dir) {
  std::map<std::string, std::string> out;
  if (!fs::exists(dir))
    return out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it)
    if (it->is_regular_file())
      out[it->path().generic_string().substr(dir.generic_string().size() + 1)] = slurp(it->path());
  return out;
}

// The restore's own waiting folder at the top of `dest` (by the first line
// of its note), or an empty path.
fs::path waitingfolder(const fs::path &dest) {
  if (!fs::is_directory(dest))
    return {};
  for (const auto &e : fs::directory_iterator(dest))
    if (e.is_directory() && !e.is_symlink() &&
        slurp(e.path() / "about.txt")
                .rfind("discmix --restore-to keeps here what a restore into this folder needs",
                       0) == 0)
      return e.path();
  return {};
}

TEST_P(Archive, RestoreJoinsAFileCutIntoPartsOnceEveryPartIsRead) {
  struct row {
    const char *name;
    std::function<void(const handset &, const fs::path &dest)> before; // harm or leftovers
    std::vector<std::vector<int>> runs; // the discs of each run, in the order given
    std::vector<int> status;            // each run's exit status
    std::string firstsaid;              // on the first run's standard output
    std::string lastsaid;               // on the last run's standard output, or its errors
    bool whole;                         // v/big.iso is there, whole, after the last run
    bool waits; // the restore's waiting folder stays after the last run (its parts, its discs)
    std::pair<const char *, const char *> kept; // the end of a name there then, and what it holds
  };
  const auto nothing = [](const handset &, const fs::path &) {};
  const row rows[] = {
      {"every disc, last first",
       nothing,
       {{3, 2, 1}},
       {0},
       "waiting for a disc: 0",
       "",
       true,
       false,
       {"", ""}},
      {"the last disc in a later run",
       nothing,
       {{1, 2}, {3}},
       {3, 0},
       "Waiting for disc 3: ",
       "Restored by an earlier run: discs 1, 2 of 3",
       true,
       false,
       {"", ""}},
      {"one disc a run, the first last",
       nothing,
       {{3}, {2}, {1}},
       {3, 3, 0},
       "(1 of 2 parts kept in ",
       "waiting for a disc: 0",
       true,
       false,
       {"", ""}},
      {"a part damaged on its disc",
       [](const handset &h, const fs::path &) {
         fs::resize_file(h.base / "Disc3" / "v" / "big.iso.part02", 2400);
         std::ofstream(h.base / "Disc3" / "v" / "big.iso.part02", std::ios::app | std::ios::binary)
             << std::string(100, 'x');
       },
       {{1, 2, 3}},
       {2},
       "failed: 1",
       "its part 2 on disc 3 (v/big.iso.part02) does not match its digest in the manifest",
       false,
       true, // disc 2 is recorded as restored

       {"", ""}},
      {"a damaged part of a later run",
       [](const handset &h, const fs::path &) {
         fs::resize_file(h.base / "Disc1" / "v" / "big.iso.part01", 10);
       },
       {{3}, {1}},
       {3, 2},
       "Waiting for disc 1: ",
       "its part 1 on disc 1 (v/big.iso.part01) does not match its digest",
       false,
       true,
       {".txt", "It waits for disc 1"}},
      {"a part's disc changed by hand in its disc's description",
       [](const handset &h, const fs::path &) {
         const fs::path info = h.base / "Disc1" / "discmix-Disc1.txt";
         std::string text = slurp(info);
         text.replace(text.find("part 1 1 0 4000"), 15, "part 1 2 0 4000");
         std::ofstream(info, std::ios::binary | std::ios::trunc) << text;
       },
       {{1}},
       {2},
       "failed: 1",
       "that the description on the disc puts on disc 2",
       false,
       true,
       {".txt", "It waits for disc 2, disc 3"}},
      {"the whole file there already",
       [](const handset &h, const fs::path &dest) {
         fs::create_directories(dest / "v");
         std::ofstream(dest / "v" / "big.iso", std::ios::binary) << h.whole;
       },
       {{1, 2, 3}},
       {0},
       "there already: 1",
       "",
       true,
       false,
       {"", ""}},
      {"another file where it goes",
       [](const handset &, const fs::path &dest) {
         fs::create_directories(dest / "v");
         std::ofstream(dest / "v" / "big.iso", std::ios::binary) << "mine";
       },
       {{1, 2, 3}},
       {2},
       "failed: 1",
       "another file stands there",
       false,
       true,
       {"", ""}},
      {"a temporary that a stopped restore left",
       [](const handset &, const fs::path &dest) {
         fs::create_directories(dest);
         std::ofstream(dest / ".a.txt.discmix-restore") << "half";
       },
       {{1, 2, 3}},
       {0},
       "Left where it is: ",
       "",
       true,
       false,
       {"", ""}},
      {"a file of someone's named as the parts once waited beside it",
       [](const handset &, const fs::path &dest) {
         fs::create_directories(dest / "v");
         std::ofstream(dest / "v" / "big.iso.discmix-waiting") << "mine";
       },
       {{1}, {2, 3}},
       {3, 0},
       "(1 of 2 parts kept in ",
       "waiting for a disc: 0",
       true,
       false,
       {"", ""}},
      {"a folder of someone's named as the waiting folder",
       [](const handset &, const fs::path &dest) {
         fs::create_directories(dest / ".discmix-waiting");
         std::ofstream(dest / ".discmix-waiting" / "notes.txt") << "mine";
       },
       {{1, 2}, {3}},
       {3, 0},
       ".discmix-waiting-2)",
       "waiting for a disc: 0",
       true,
       false,
       {"", ""}},
      {"a set of an older build, whose discs do not tell the set's files",
       [](const handset &h, const fs::path &) {
         for (const char *n : {"1", "2", "3"}) {
           const fs::path info =
               h.base / (std::string("Disc") + n) / ("discmix-Disc" + std::string(n) + ".txt");
           std::string text = slurp(info);
           text.erase(text.find("set files: "),
                      text.find('\n', text.find("set files: ")) + 1 - text.find("set files: "));
           std::ofstream(info, std::ios::binary | std::ios::trunc) << text;
         }
       },
       {{1}, {3, 2}},
       {3, 0},
       "Disc 3 of 3 not given: its files wait for it, and 1 file cut into parts",
       "waiting for a disc: 0",
       true,
       false,
       {"", ""}},
      {"a waiting folder that a restore stopped while it made it",
       [](const handset &, const fs::path &dest) {
         fs::create_directories(dest / ".discmix-waiting.part");
         std::ofstream(dest / ".discmix-waiting.part" / "about.txt") << "discmix --restore-to ke";
       },
       {{1, 2}, {3}},
       {3, 0},
       "Waiting for disc 3: ",
       "waiting for a disc: 0",
       true,
       false,
       {"", ""}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    tree t;
    const handset h = makehandset(t.scratch / "discs");
    const fs::path dest = t.scratch / "back";
    // What each disc holds as made, before any harm.
    std::map<int, std::string> waits;
    std::set<int> given;
    for (std::size_t k = 0; k < r.runs.size(); ++k) {
      given.insert(r.runs[k].begin(), r.runs[k].end());
      std::vector<int> missing;
      for (int n = 1; n <= 3; ++n)
        if (!given.count(n))
          missing.push_back(n);
      if (!missing.empty())
        waits[static_cast<int>(k)] = waitline(h.base, missing, 3);
    }
    r.before(h, dest);
    const std::string older =
        slurp(h.base / "Disc1" / "discmix-Disc1.txt").find("\nset files: ") == std::string::npos
            ? "older"
            : "";
    // Whatever stood in DEST before stays as it was, named like a temporary
    // or not: nothing tells a stopped restore's leftover from a file of
    // someone's, but the waiting folder half made.
    std::map<std::string, std::string> already =
        fs::exists(dest) ? filesbelow(dest) : std::map<std::string, std::string>();
    already.erase(".discmix-waiting.part/about.txt");
    const std::string mine = slurp(dest / "v" / "big.iso");
    std::string first, last, lasterr;
    for (std::size_t k = 0; k < r.runs.size(); ++k) {
      ctx run(GetParam(), t);
      std::vector<std::string> args = {"--restore-to", run.native(dest)};
      for (int d : r.runs[k])
        args.push_back(run.native(h.base / ("Disc" + std::to_string(d))));
      launch(run, args, t.scratch);
      EXPECT_EQ(run.status, r.status[k]) << k << run.out << run.err;
      // A run short of discs says what waits for those not given yet.
      if (r.status[k] == 3 && older.empty()) {
        EXPECT_NE(run.out.find(waits[static_cast<int>(k)]), std::string::npos) << k << run.out;
      }
      if (k == 0)
        first = run.out;
      last = run.out;
      lasterr = run.err;
    }
    EXPECT_NE(first.find(r.firstsaid), std::string::npos) << first;
    EXPECT_TRUE(last.find(r.lastsaid) != std::string::npos ||
                lasterr.find(r.lastsaid) != std::string::npos)
        << last << lasterr;
    const fs::path waiting = waitingfolder(dest);
    std::map<std::string, std::string> back = filesbelow(dest);
    // A part is never a file of its own, and no temporary stays.
    for (const auto &f : back) {
      if (!waiting.empty() && f.first.rfind(waiting.filename().string() + "/", 0) == 0)
        continue;
      EXPECT_EQ(f.first.find(".part0"), std::string::npos) << f.first;
      EXPECT_TRUE(f.first.find("discmix-restore") == std::string::npos || h.files.count(f.first) ||
                  already.count(f.first))
          << f.first;
    }
    for (const auto &f : already)
      EXPECT_EQ(back[f.first], f.second) << f.first;
    if (r.whole) {
      EXPECT_TRUE(back["v/big.iso"] == h.whole);
      for (const auto &f : h.files)
        EXPECT_TRUE(back[f.first] == f.second) << f.first;
      // Nothing else: no folder of the restore's, empty or not, stays.
      std::size_t theirs = h.files.size() + 1;
      for (const auto &f : already)
        theirs += h.files.count(f.first) || f.first == "v/big.iso" ? 0 : 1;
      EXPECT_EQ(back.size(), theirs);
    } else if (!mine.empty()) {
      EXPECT_EQ(back["v/big.iso"], mine);
    } else {
      EXPECT_FALSE(fs::exists(dest / "v" / "big.iso"));
    }
    EXPECT_EQ(!waiting.empty(), r.waits) << waiting;
    EXPECT_FALSE(fs::exists(dest / ".discmix-waiting.part"));
    if (*r.kept.first && !waiting.empty()) {
      bool found = false;
      for (const auto &e : fs::directory_iterator(waiting)) {
        const std::string n = e.path().filename().string();
        found = found || (n.size() > std::strlen(r.kept.first) &&
                          n.compare(n.size() - std::strlen(r.kept.first), std::string::npos,
                                    r.kept.first) == 0 &&
                          slurp(e.path()).find(r.kept.second) != std::string::npos);
      }
      EXPECT_TRUE(found) << waiting;
    }
  }
}

TEST_P(Archive, ARestoreStoppedAtAnyStepIsFinishedByTheNext) {
  // The program is stopped at its Nth step that changes a file system
  // (DISCMIX_TEST_STOP_AT: a folder or file made, a write, a flush, a
  // rename, a removal), for every N of a restore, then restored again: the
  // tree comes out exact, with nothing of the restore's left beside it.
  struct row {
    const char *name;
    std::vector<int> earlier; // discs restored whole before, in a run not stopped
    std::vector<int> stopped; // the discs of the run stopped, and of the one after it
    std::vector<int> rest;    // the discs of a last run that completes the set
  };
  const row rows[] = {
      {"a run that keeps a part", {}, {1, 2}, {3}},
      {"a run that joins a kept part", {1, 2}, {3}, {}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    bool ended = false;
    // The discs are only read: one set serves every step.
    tree t;
    const handset h = makehandset(t.scratch / "discs");
    const fs::path dest = t.scratch / "back";
    // Under Wine every sixth step: each launch takes seconds there.
    for (int n = 1; n < 400 && !ended; n += GetParam().windows ? 6 : 1) {
      SCOPED_TRACE(n);
      fs::remove_all(dest);
      auto restore = [&](const std::vector<int> &discs, int stopat) {
        ctx run(GetParam(), t);
        std::vector<std::string> args = {"--restore-to", run.native(dest)};
        for (int d : discs)
          args.push_back(run.native(h.base / ("Disc" + std::to_string(d))));
        launchopts opts;
        if (stopat > 0)
          opts.inchild = [stopat] {
            ::setenv("DISCMIX_TEST_STOP_AT", std::to_string(stopat).c_str(), 1);
          };
        launch(run, args, t.scratch, opts);
        return run;
      };
      if (!r.earlier.empty()) {
        ASSERT_EQ(restore(r.earlier, 0).status, 3);
      }
      const ctx cut = restore(r.stopped, n);
      const bool killed = cut.killed || cut.status == 137;
      ended = !killed;
      // Once it is let end, the run itself is the whole restore.
      const ctx again = killed ? restore(r.stopped, 0) : cut;
      EXPECT_EQ(again.status, r.rest.empty() ? 0 : 3) << again.out << again.err;
      EXPECT_EQ(again.out.find("Left where it is"), std::string::npos) << again.out;
      if (!r.rest.empty()) {
        const ctx last = restore(r.rest, 0);
        EXPECT_EQ(last.status, 0) << last.out << last.err;
      }
      std::map<std::string, std::string> want = h.files;
      want["v/big.iso"] = h.whole;
      const std::map<std::string, std::string> back = filesbelow(dest);
      EXPECT_TRUE(back == want) << [&] {
        std::string names;
        for (const auto &f : back)
          names +=
              f.first + (want.count(f.first) && want.at(f.first) == f.second ? "\n" : " (*)\n");
        return names;
      }();
      std::size_t entries = 0;
      for (auto it = fs::recursive_directory_iterator(dest);
           it != fs::recursive_directory_iterator(); ++it)
        ++entries;
      EXPECT_EQ(entries, want.size() + 1) << "a folder of the restore's stays"; // and v/
    }
    EXPECT_TRUE(ended) << "the restore was never let end";
  }
}

TEST_P(Archive, RestoreNeverWritesIntoADisc) {
  struct row {
    const char *name;
    std::string dest; // below the disc folder of disc 1; "@" alone: the disc itself
    bool from;        // the disc read from a drive (--from)
    bool link;        // DEST reached through a link into the disc
  };
  const row rows[] = {
      {"DEST the disc itself", "@", false, false},
      {"DEST a new folder in the disc", "@/back", false, false},
      {"DEST deep below the disc, through ..", "@/v/../new/deeper", false, false},
      {"DEST in the drive read from", "@/back", true, false},
      {"DEST through a link into the disc", "", false, true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    if (r.link && GetParam().windows)
      continue; // Wine shows no links to make
    tree t;
    const handset h = makehandset(t.scratch / "discs");
    const fs::path disc = h.base / "Disc1";
    const auto before = filesbelow(h.base);
    ctx run(GetParam(), t);
    std::string dest = r.dest == "@"    ? run.native(disc)
                       : r.dest.empty() ? std::string()
                                        : run.native(disc) + r.dest.substr(1);
    if (GetParam().windows)
      for (char &c : dest)
        c = c == '/' ? '\\' : c;
    if (r.link) {
      fs::create_directory_symlink(disc / "v", t.scratch / "into");
      dest = run.native(t.scratch / "into" / "back");
    }
    std::vector<std::string> args = {"--restore-to", dest};
    if (r.from)
      args.insert(args.end(), {"--from", run.native(disc)});
    else
      args.insert(args.end(), {run.native(disc), run.native(h.base / "Disc2")});
    launch(run, args, t.scratch);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("nothing is ever written into a disc"), std::string::npos) << run.err;
    EXPECT_TRUE(filesbelow(h.base) == before);
    EXPECT_FALSE(fs::exists(disc / "back") || fs::exists(disc / "new"));
  }
}

TEST_P(Archive, RestoreFromOneDriveAsksForTheDiscAWaitingPartNeeds) {
  tree t;
  const handset h = makehandset(t.scratch / "discs");
  const fs::path answers = t.scratch / "answers";
  std::ofstream(answers) << "q\n";
  launchopts opts;
  opts.inchild = [answers] {
    const int in = ::open(answers.c_str(), O_RDONLY);
    ::dup2(in, 0);
  };
  ctx from(GetParam(), t);
  launch(from,
         {"--restore-to", from.native(t.scratch / "back"), "--from", from.native(h.base / "Disc1")},
         t.scratch, opts);
  EXPECT_EQ(from.status, 3) << from.out << from.err;
  // Disc 3 holds the other part: asked for before disc 2.
  EXPECT_NE(
      from.out.find(std::string(GetParam().windows ? "Insert" : "Put") + " disc 3 of 3 into "),
      std::string::npos)
      << from.out;
  EXPECT_NE(from.out.find("Waiting for disc 3: "), std::string::npos) << from.out;
  EXPECT_NE(from.out.find(waitline(h.base, {2, 3}, 3) +
                          ", and 1 file cut into parts (6500 bytes) whose other parts are kept"),
            std::string::npos)
      << from.out;
  EXPECT_TRUE(fs::is_directory(t.scratch / "back" / ".discmix-waiting"));
}

TEST_P(Archive, RestoreNamesWhatIsMissingBeforeItMakesAnything) {
  struct row {
    const char *name;
    std::vector<std::string> args; // after --restore-to DEST; "@" stands for the scratch folder
    int status;
    std::string said; // on standard error
  };
  const row rows[] = {
      {"a disc folder that is not there", {"@/nodisc"}, 1, "nodisc: it does not exist"},
      {"a drive that is not there", {"--from", "@/nodrive"}, 1, "nodrive: it does not exist"},
      {"a folder without a manifest", {"@/plain"}, 1, "holds no manifest of discmix"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    tree t;
    fs::create_directories(t.scratch / "plain");
    ctx run(GetParam(), t);
    std::vector<std::string> args = {"--restore-to", run.native(t.scratch / "back")};
    for (const std::string &a : r.args)
      args.push_back(a[0] == '@' ? run.native(t.scratch / a.substr(2)) : a);
    launch(run, args, t.scratch);
    EXPECT_EQ(run.status, r.status) << run.out << run.err;
    EXPECT_NE(run.err.find(r.said), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(t.scratch / "back"));
  }
}

TEST_P(Archive, RestoreTellsTwoSetsOfAsManyDiscsApart) {
  // Same count of discs, same options: only the set's identity tells them apart.
  tree a, b;
  for (int i = 1; i <= 2; ++i) {
    a.file("a" + std::to_string(i), 3000);
    b.file("b" + std::to_string(i), 3000);
  }
  for (const tree *t : {&a, &b}) {
    ctx run(GetParam(), *t);
    launch(run, {"--manifest", "--size", "8000", run.rootarg()}, t->scratch);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  const std::string seta = slurp(a.root / "Disc1" / "discmix-Disc1.txt");
  ASSERT_NE(seta.find("\nset: "), std::string::npos) << seta;
  EXPECT_EQ(seta.substr(seta.find("\nset: "), 39),
            slurp(a.root / "Disc2" / "discmix-Disc2.txt").substr(seta.find("\nset: "), 39));
  ctx back(GetParam(), a);
  const fs::path dest = a.scratch / "back";
  launch(back,
         {"--restore-to", back.native(dest), back.native(a.root / "Disc1"),
          back.native(b.root / "Disc2")},
         a.scratch);
  EXPECT_EQ(back.status, 2) << back.out << back.err;
  EXPECT_NE(back.err.find("holds disc 2 of 2, of another set"), std::string::npos) << back.err;
  EXPECT_FALSE(fs::exists(dest / "b1") || fs::exists(dest / "b2"));
}

// The identity that a build before the "set:" line of the log gave the set
// of the link or copy log `log` (of the whole plan): the digest of its plan,
// its root as the log spells it and each file with its size and disc.
std::string derivedset(const fs::path &scratch, const std::string &log) {
  std::istringstream in(log);
  std::string text, line;
  int disc = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const std::string head = "discmix copy log; plan: ";
    if (line.rfind(head, 0) == 0) {
      const std::size_t root = line.find("; root: ");
      text += line.substr(head.size(), root - head.size()) + "\n" + line.substr(root + 8) + "\n";
    } else if (line.rfind("Disc ", 0) == 0 && line.back() == ':') {
      disc = std::stoi(line.substr(5));
    } else if (const std::size_t last = line.rfind(" : "); last != std::string::npos) {
      const std::size_t mid = line.rfind(" : ", last - 1);
      text += std::to_string(disc) + " " + line.substr(mid + 3, last - mid - 3) + " " +
              line.substr(0, mid) + "\n";
    }
  }
  const fs::path file = scratch / "plan.txt";
  std::ofstream(file, std::ios::binary) << text;
  std::string out(64, '\0');
  FILE *p = ::popen(("sha256sum '" + file.string() + "'").c_str(), "r");
  const std::size_t got = p ? std::fread(&out[0], 1, out.size(), p) : 0;
  if (p)
    ::pclose(p);
  return got == 64 ? out.substr(0, 32) : std::string();
}

TEST_P(Archive, EveryDiscOfASetTellsTheSameSetAlsoWhenItsRunIsContinued) {
  // The set's line of disc `n` below `dir`.
  const auto setof = [](const fs::path &dir, int n) {
    const std::string text =
        slurp(dir / ("Disc" + std::to_string(n)) / ("discmix-Disc" + std::to_string(n) + ".txt"));
    const std::size_t at = text.find("\nset: ");
    return at == std::string::npos ? std::string()
                                   : text.substr(at + 6, text.find('\n', at + 1) - at - 6);
  };
  struct row {
    const char *name;
    bool spelled; // continued through another spelling of the root and DIR
    bool older;   // its log as a build before the "set:" line left it
  };
  const row rows[] = {
      {"continued through the same paths", false, false},
      {"continued through another spelling of the root", true, false},
      {"a log of an older build continued", false, true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    tree t;
    for (int i = 1; i <= 3; ++i)
      t.file("f" + std::to_string(i), 3000);
    // One copy run of the whole set, and one made disc by disc, a run continued.
    const fs::path whole = t.scratch / "whole", bydisc = t.scratch / "bydisc";
    ctx all(GetParam(), t);
    launch(all, {"--manifest", "--size", "8000", "--copy-to", all.native(whole), all.rootarg()},
           t.scratch);
    ASSERT_EQ(all.status, 0) << all.out << all.err;
    respelled other(all, 'o');
    if (r.spelled && other.root.empty()) {
      std::cout << "skipped: " << r.name << " (no second spelling can be made here)" << std::endl;
      continue;
    }
    for (const char *discs : {"1-1", "2-3"}) {
      ctx part(GetParam(), t);
      const bool later = std::string(discs) == "2-3";
      if (later && r.older) {
        // The log as an older build wrote it: no "set:" line.
        std::string log = slurp(bydisc / "discmix_log.txt");
        const std::size_t at = log.find("\nset: ");
        ASSERT_NE(at, std::string::npos) << log;
        log.erase(at + 1, log.find('\n', at + 1) - at);
        std::ofstream(bydisc / "discmix_log.txt", std::ios::binary | std::ios::trunc) << log;
      }
      launch(part,
             {"--manifest", "--size", "8000", "--copy-to",
              later && r.spelled ? other.of(bydisc) : part.native(bydisc), "--discs", discs,
              later && r.spelled ? other.root : part.rootarg()},
             t.scratch);
      ASSERT_EQ(part.status, 0) << discs << part.out << part.err;
    }
    const std::string set = setof(whole, 1);
    EXPECT_EQ(set.size(), 32u) << set;
    for (int n = 1; n <= 3; ++n)
      EXPECT_EQ(setof(whole, n), set) << n;
    if (r.older) {
      // Its later discs take the identity that build gave its first.
      const std::string derived = derivedset(t.scratch, slurp(whole / "discmix_log.txt"));
      EXPECT_EQ(derived.size(), 32u);
      for (int n = 2; n <= 3; ++n)
        EXPECT_EQ(setof(bydisc, n), derived) << n;
      continue;
    }
    for (int n = 1; n <= 3; ++n)
      EXPECT_EQ(setof(bydisc, n), setof(bydisc, 1)) << n;
    // Two runs of one tree whose names and sizes stayed are two sets.
    EXPECT_NE(setof(bydisc, 1), set);
    EXPECT_EQ(setof(bydisc, 1).size(), 32u);
  }
  // Another plan of the same tree is another set.
  tree t;
  for (int i = 1; i <= 3; ++i)
    t.file("f" + std::to_string(i), 3000);
  const fs::path one = t.scratch / "one", other = t.scratch / "other";
  for (const auto &[dir, size] :
       {std::pair<fs::path, const char *>{one, "8000"}, {other, "9000"}}) {
    ctx run(GetParam(), t);
    launch(run, {"--manifest", "--size", size, "--copy-to", run.native(dir), run.rootarg()},
           t.scratch);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }
  EXPECT_NE(setof(other, 1), setof(one, 1));
}

// Where the file `name` lies in the disc folders below `base`, and on which disc.
fs::path ondiscs(const fs::path &base, const std::string &name, int &disc) {
  for (disc = 1; fs::is_directory(base / ("Disc" + std::to_string(disc))); ++disc)
    if (fs::exists(base / ("Disc" + std::to_string(disc)) / name))
      return base / ("Disc" + std::to_string(disc)) / name;
  disc = 0;
  return {};
}

// Checks every disc folder below `base` and restores the tree from all of
// them into `dest`; returns the restore's status, -1 when a check failed.
int checkandrestore(const runner &how, const tree &t, const fs::path &base, const fs::path &dest) {
  std::vector<std::string> args = {"--restore-to"};
  ctx c(how, t);
  args.push_back(c.native(dest));
  for (const fs::path &d : discsof(base)) {
    ctx check(how, t);
    launch(check, {"--check", check.native(d)}, t.scratch);
    if (check.status != 0) {
      ADD_FAILURE() << d << check.out << check.err;
      return -1;
    }
    args.push_back(c.native(d));
  }
  launch(c, args, t.scratch);
  EXPECT_EQ(c.status, 0) << c.out << c.err;
  return c.status;
}

TEST_P(Archive, AContinuedRunTakesACopyThereFromItsLogAndMakesOneThatRottedAgain) {
  // A copy whose bytes changed with its size and time kept (bit rot, a
  // tool that keeps times): a continued run that makes its disc again
  // holds it against the digest its log recorded, makes it again, says so,
  // and the disc's manifest, its check and the restore are the tree's.
  struct row {
    const char *name;
    std::vector<std::string> args;
    const char *rots; // the copy whose bytes change
  };
  const row rows[] = {
      {"a copy", {}, "one"},
      {"a copy read back", {"--verify"}, "one"},
      {"a part", {"--span"}, "big.part01"},
      {"a part read back", {"--span", "--verify"}, "big.part01"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    tree t;
    filled(t, "big", 50000);
    filled(t, "one", 9000);
    filled(t, "two", 8000);
    const fs::path dir = t.scratch / "copies";
    ctx c(GetParam(), t);
    auto args = [&](const std::vector<std::string> &more) {
      std::vector<std::string> a = {"--manifest", "--size", "20000", "--copy-to", c.native(dir)};
      a.insert(a.end(), r.args.begin(), r.args.end());
      a.insert(a.end(), more.begin(), more.end());
      a.push_back(c.rootarg());
      return a;
    };
    launch(c, args({}), t.scratch);
    ASSERT_EQ(c.status, 0) << c.out << c.err;
    int disc = 0;
    const fs::path copy = ondiscs(dir, r.rots, disc);
    ASSERT_GT(disc, 0);
    const auto when = fs::last_write_time(copy);
    {
      std::fstream f(copy, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(100);
      f << "ROT";
    }
    fs::last_write_time(copy, when);
    ctx check(GetParam(), t);
    launch(check, {"--check", check.native(copy.parent_path())}, t.scratch);
    EXPECT_EQ(check.status, 2) << check.out << check.err;
    ctx again(GetParam(), t);
    launch(again, args({"--discs", std::to_string(disc)}), t.scratch);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_NE(again.err.find("Not what its log recorded: " + again.native(copy)), std::string::npos)
        << again.err;
    EXPECT_NE(again.out.find("made again (their bytes were not those their log recorded): 1"),
              std::string::npos)
        << again.out;
    const fs::path dest = t.scratch / "back";
    ASSERT_EQ(checkandrestore(GetParam(), t, dir, dest), 0);
    for (const char *rel : {"big", "one", "two"})
      if (fs::exists(dest / rel) || std::string(rel) != "big") {
        EXPECT_TRUE(slurp(dest / rel) == slurp(t.root / rel)) << rel;
      }
  }
}

TEST_P(Archive, AContinuedSetIsNeverCutFromTwoVersionsOfAFile) {
  // The big file edited (same size, a new time) between the run of its
  // first disc and the run of the others: no part of the new version joins
  // the parts of the old; the run names it and which discs to make again
  // together, and a run of all of them makes its parts anew.
  struct row {
    const char *name;
    bool copy;
  };
  for (const row &r : {row{"copy", true}, row{"link", false}}) {
    SCOPED_TRACE(r.name);
    tree t;
    filled(t, "big", 50000);
    filled(t, "one", 9000);
    const fs::path dir = r.copy ? t.scratch / "copies" : t.root;
    ctx c(GetParam(), t);
    auto args = [&](const std::string &discs) {
      std::vector<std::string> a = {"--span", "--manifest", "--size", "20000", "--discs", discs};
      if (r.copy)
        a.insert(a.end(), {"--copy-to", c.native(dir)});
      else
        a.push_back("--link");
      a.push_back(c.rootarg());
      return a;
    };
    launch(c, args("1"), t.scratch);
    ASSERT_EQ(c.status, 0) << c.out << c.err;
    const std::string desc = slurp(dir / "Disc1" / "discmix-Disc1.txt");
    const int discs = std::atoi(desc.c_str() + desc.find(" of ") + 4);
    ASSERT_GE(discs, 4) << desc;
    const fs::path big = t.root / "big";
    const auto when = fs::last_write_time(big);
    {
      std::fstream f(big, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(30000);
      f << "VERSION 2";
    }
    fs::last_write_time(big, when + std::chrono::seconds(10));
    ctx rest(GetParam(), t);
    launch(rest, args("2-" + std::to_string(discs)), t.scratch);
    EXPECT_EQ(rest.status, 2) << rest.out << rest.err;
    EXPECT_NE(rest.err.find("Not cut further: " + rest.path("big")), std::string::npos) << rest.err;
    EXPECT_NE(rest.err.find("to be made again together (--discs 1-"), std::string::npos)
        << rest.err;
    for (int d = 2; d <= discs; ++d)
      EXPECT_FALSE(
          fs::exists(dir / ("Disc" + std::to_string(d)) / ("big.part0" + std::to_string(d))))
          << d;
    EXPECT_TRUE(fs::exists(dir / "Disc1" / "big.part01"));
    ctx all(GetParam(), t);
    launch(all, args("1-" + std::to_string(discs)), t.scratch);
    EXPECT_EQ(all.status, 0) << all.out << all.err;
    EXPECT_NE(all.err.find("Changed since its earlier parts were made: " + all.path("big")),
              std::string::npos)
        << all.err;
    const fs::path dest = t.scratch / "back";
    ASSERT_EQ(checkandrestore(GetParam(), t, dir, dest), 0);
    EXPECT_TRUE(slurp(dest / "big") == slurp(big));
    EXPECT_TRUE(slurp(dest / "one") == slurp(t.root / "one"));
  }
}

TEST_P(Archive, CheckReadsPartsAsFilesAndNamesADescriptionThatDoesNotHoldTogether) {
  struct row {
    const char *name;
    int disc;
    std::function<void(const fs::path &disc)> harm;
    int status;
    std::string said;
    std::vector<int> more = {}; // discs checked with it
  };
  // The description of disc `d` below `disc`'s folder with `from` replaced by `to`.
  const auto edit = [](const fs::path &disc, int d, const std::string &from,
                       const std::string &to) {
    const fs::path info = disc / ("discmix-Disc" + std::to_string(d) + ".txt");
    std::string text = slurp(info);
    ASSERT_NE(text.find(from), std::string::npos) << text;
    text.replace(text.find(from), from.size(), to);
    std::ofstream(info, std::ios::binary | std::ios::trunc) << text;
  };
  const row rows[] = {
      {"a disc with a part", 1, [](const fs::path &) {}, 0, ""},
      {"two discs with its parts", 1, [](const fs::path &) {}, 0, "", {3}},
      {"its spanned path not that of its parts", 1,
       [&](const fs::path &d) { edit(d, 1, " 2  v/big.iso\n", " 2  v/other.iso\n"); }, 2,
       "part 1 of v/other.iso (v/big.iso.part01) is not named as a part of that file"},
      {"a part's disc changed", 1,
       [&](const fs::path &d) { edit(d, 1, "part 1 1 0 4000", "part 1 2 0 4000"); }, 2,
       "part 1 of v/big.iso (v/big.iso.part01) is in the digest list, but the description puts "
       "it on disc 2"},
      {"its spanned block gone, the other disc checked too",
       1,
       [&](const fs::path &d) {
         const fs::path info = d / "discmix-Disc1.txt";
         std::string text = slurp(info);
         std::ofstream(info, std::ios::binary | std::ios::trunc)
             << text.substr(0, text.find("\nspanned ") + 1);
       },
       2,
       "it does not describe v/big.iso, a part of which disc 3 puts on this disc",
       {3}},
      {"a file line of the description gone", 1,
       [&](const fs::path &d) { edit(d, 1, "700  a.txt\n", ""); }, 2,
       "it does not list a.txt, which the digest list does"},
      {"its part damaged", 3,
       [](const fs::path &d) { fs::resize_file(d / "v" / "big.iso.part02", 10); }, 2, "Short: "},
      {"its parts out of order", 3,
       [](const fs::path &d) {
         std::string text = slurp(d / "discmix-Disc3.txt");
         text.replace(text.find("part 2 3 4000"), 13, "part 2 3 4001");
         std::ofstream(d / "discmix-Disc3.txt", std::ios::binary | std::ios::trunc) << text;
       },
       2, "Does not hold together: "},
      {"a part the digest list lacks", 1,
       [](const fs::path &d) {
         std::string text = slurp(d / "discmix-Disc1.txt");
         text.replace(text.find("part 1 1 0 4000  v/big.iso.part01") + 17, 16, "v/big.iso.part99");
         std::ofstream(d / "discmix-Disc1.txt", std::ios::binary | std::ios::trunc) << text;
       },
       2, "is not in the digest list"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    tree t;
    const handset h = makehandset(t.scratch / "discs");
    const fs::path disc = h.base / ("Disc" + std::to_string(r.disc));
    r.harm(disc);
    ctx check(GetParam(), t);
    std::vector<std::string> args = {"--check", check.native(disc)};
    for (int m : r.more)
      args.push_back(check.native(h.base / ("Disc" + std::to_string(m))));
    launch(check, args, t.scratch);
    EXPECT_EQ(check.status, r.status) << check.out << check.err;
    if (r.said.empty())
      EXPECT_EQ(check.err, "");
    else
      EXPECT_NE(check.err.find(r.said), std::string::npos) << check.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Runners, Archive, ::testing::ValuesIn(runners),
                         [](const ::testing::TestParamInfo<runner> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
