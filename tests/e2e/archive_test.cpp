// End-to-end: from folder to discs and back. Every disc made with
// --manifest says what it holds (sha256sum -c reads it), --check names what
// a burned disc lacks or holds wrong, and --restore-to brings the tree back.
#include "harness.h"

#include <cstdio>
#include <fstream>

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
  }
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
  EXPECT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("discs not read in this run: 1 of " + std::to_string(discs.size())),
            std::string::npos)
      << first.out;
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
  EXPECT_EQ(from.status, 0) << from.out << from.err;
  EXPECT_NE(from.out.find("Put disc 1 of " + std::to_string(discs) + " into "), std::string::npos)
      << from.out;
  EXPECT_NE(from.out.find("holds disc 2, which is read already"), std::string::npos) << from.out;
  EXPECT_NE(from.out.find("discs not read in this run: 1, 3"), std::string::npos) << from.out;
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
// `spans` (the lines of files cut into parts) after its file lines.
void handdisc(const fs::path &dir, int disc, int discs, const std::string &set,
              const std::vector<handfile> &files, const std::string &spans) {
  const std::string n = std::to_string(disc);
  std::string sums, sizes;
  for (const handfile &f : files) {
    fs::create_directories((dir / f.rel).parent_path());
    std::ofstream(dir / f.rel, std::ios::binary) << f.bytes;
    sums += sha256of(dir / f.rel) + "  " + f.rel + "\n";
    sizes += std::to_string(f.bytes.size()) + "  " + f.rel + "\n";
  }
  std::ofstream(dir / ("discmix-Disc" + n + ".sha256"), std::ios::binary) << sums;
  std::ofstream(dir / ("discmix-Disc" + n + ".txt"), std::ios::binary)
      << "discmix disc " << n << " of " << discs << "\n"
      << (set.empty() ? "" : "set: " + set + "\n")
      << "plan: size 20000 pack largest-first manifest\n"
      << "made: 2026-12-17T00:00:00Z\nfiles: " << files.size() << ", bytes: 0\n\n"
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
  handdisc(base / "Disc1", 1, 3, set, {{"a.txt", h.files["a.txt"]}, {"v/big.iso.part01", part1}},
           spans);
  handdisc(base / "Disc2", 2, 3, set,
           {{"b.txt", h.files["b.txt"]},
            {".b.txt.discmix-restore", h.files[".b.txt.discmix-restore"]},
            {".discmix-restore.part", h.files[".discmix-restore.part"]}},
           "");
  handdisc(base / "Disc3", 3, 3, set,
           {{"v/c.txt", h.files["v/c.txt"]}, {"v/big.iso.part02", part2}}, spans);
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

TEST_P(Archive, RestoreJoinsAFileCutIntoPartsOnceEveryPartIsRead) {
  struct row {
    const char *name;
    std::function<void(const handset &, const fs::path &dest)> before; // harm or leftovers
    std::vector<std::vector<int>> runs;         // the discs of each run, in the order given
    std::vector<int> status;                    // each run's exit status
    std::string firstsaid;                      // on the first run's standard output
    std::string lastsaid;                       // on the last run's standard output, or its errors
    bool whole;                                 // v/big.iso is there, whole, after the last run
    bool waits;                                 // its parts still wait beside it after the last run
    std::pair<const char *, const char *> kept; // a file of that folder then, and what it holds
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
       {0, 0},
       "Waiting for disc 3: ",
       "waiting for a disc: 0",
       true,
       false,
       {"", ""}},
      {"one disc a run, the first last",
       nothing,
       {{3}, {2}, {1}},
       {0, 0, 0},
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
       "do not match the digest of the whole file",
       false,
       false,
       {"", ""}},
      {"a damaged part of a later run",
       [](const handset &h, const fs::path &) {
         fs::resize_file(h.base / "Disc1" / "v" / "big.iso.part01", 10);
       },
       {{3}, {1}},
       {0, 2},
       "Waiting for disc 1: ",
       "failed: 1",
       false,
       true,
       {"about.txt", "It waits for disc 1"}},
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
       false,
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
      {"a folder of someone's where the parts would wait",
       [](const handset &, const fs::path &dest) {
         fs::create_directories(dest / "v" / "big.iso.discmix-waiting");
         std::ofstream(dest / "v" / "big.iso.discmix-waiting" / "notes.txt") << "mine";
       },
       {{1, 3}},
       {2},
       "failed: 1",
       "is not a folder of a restore's",
       false,
       true,
       {"notes.txt", "mine"}},
      {"the parts of another version waiting",
       [](const handset &h, const fs::path &dest) {
         const fs::path w = dest / "v" / "big.iso.discmix-waiting";
         fs::create_directories(w);
         std::ofstream(w / "about.txt")
             << "discmix --restore-to keeps here the parts read so far of v/big.iso.\n\n"
             << "spanned " << std::string(64, 'a') << " 6500 2  v/big.iso\n"
             << "part 1 1 0 4000  v/big.iso.part01\npart 2 3 4000 2500  v/big.iso.part02\n";
         std::ofstream(w / "part01", std::ios::binary) << h.whole.substr(0, 4000);
       },
       {{1, 2, 3}},
       {2},
       "failed: 1",
       "are of another version of the file",
       false,
       true,
       {"about.txt", "spanned aaaa"}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    tree t;
    const handset h = makehandset(t.scratch / "discs");
    const fs::path dest = t.scratch / "back";
    r.before(h, dest);
    // Whatever stood in DEST before stays as it was, named like a temporary
    // or not: nothing tells a stopped restore's leftover from a file of
    // someone's.
    const std::map<std::string, std::string> already =
        fs::exists(dest) ? filesbelow(dest) : std::map<std::string, std::string>();
    const std::string mine = slurp(dest / "v" / "big.iso");
    std::string first, last, lasterr;
    for (std::size_t k = 0; k < r.runs.size(); ++k) {
      ctx run(GetParam(), t);
      std::vector<std::string> args = {"--restore-to", run.native(dest)};
      for (int d : r.runs[k])
        args.push_back(run.native(h.base / ("Disc" + std::to_string(d))));
      launch(run, args, t.scratch);
      EXPECT_EQ(run.status, r.status[k]) << k << run.out << run.err;
      if (k == 0)
        first = run.out;
      last = run.out;
      lasterr = run.err;
    }
    EXPECT_NE(first.find(r.firstsaid), std::string::npos) << first;
    EXPECT_TRUE(last.find(r.lastsaid) != std::string::npos ||
                lasterr.find(r.lastsaid) != std::string::npos)
        << last << lasterr;
    std::map<std::string, std::string> back = filesbelow(dest);
    // A part is never a file of its own, and no temporary stays.
    for (const auto &f : back) {
      EXPECT_EQ(f.first.find(".part0"), std::string::npos) << f.first;
      EXPECT_TRUE(f.first.find("discmix-restore") == std::string::npos || h.files.count(f.first) ||
                  already.count(f.first))
          << f.first;
    }
    for (const auto &f : already)
      if (f.first.find("discmix-waiting") == std::string::npos) {
        EXPECT_EQ(back[f.first], f.second) << f.first;
      }
    if (r.whole) {
      EXPECT_TRUE(back["v/big.iso"] == h.whole);
      for (const auto &f : h.files)
        EXPECT_TRUE(back[f.first] == f.second) << f.first;
    } else if (!mine.empty()) {
      EXPECT_EQ(back["v/big.iso"], mine);
    } else {
      EXPECT_FALSE(fs::exists(dest / "v" / "big.iso"));
    }
    EXPECT_EQ(fs::exists(dest / "v" / "big.iso.discmix-waiting"), r.waits);
    if (*r.kept.first) {
      EXPECT_NE(slurp(dest / "v" / "big.iso.discmix-waiting" / r.kept.first).find(r.kept.second),
                std::string::npos);
    }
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
  EXPECT_EQ(from.status, 0) << from.out << from.err;
  // Disc 3 holds the other part: asked for before disc 2.
  EXPECT_NE(from.out.find("Put disc 3 of 3 into "), std::string::npos) << from.out;
  EXPECT_NE(from.out.find("Waiting for disc 3: "), std::string::npos) << from.out;
  EXPECT_TRUE(fs::is_directory(t.scratch / "back" / "v" / "big.iso.discmix-waiting"));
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

TEST_P(Archive, CheckReadsPartsAsFilesAndNamesADescriptionThatDoesNotHoldTogether) {
  struct row {
    const char *name;
    int disc;
    std::function<void(const fs::path &disc)> harm;
    int status;
    std::string said;
  };
  const row rows[] = {
      {"a disc with a part", 1, [](const fs::path &) {}, 0, ""},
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
    launch(check, {"--check", check.native(disc)}, t.scratch);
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
