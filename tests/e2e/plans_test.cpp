// End-to-end: folders kept whole (--whole-folders) and disc lists
// (--lists-to) fed to tar and genisoimage, native and under Wine.
#include "harness.h"

#include <cstdio>
#include <random>

namespace {

using namespace e2e;

class Plans : public ::testing::TestWithParam<runner> {
protected:
  void SetUp() override {
    if (unavailable(GetParam()))
      GTEST_SKIP() << "no Windows build";
  }
};

bool have(const char *tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// `text` quoted for sh.
std::string quoted(const std::string &text) {
  std::string out = "'";
  for (char ch : text)
    out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

// Runs `command` with sh; returns its standard output and sets `status`.
std::string shell(const std::string &command, int &status) {
  std::string out;
  FILE *p = ::popen(command.c_str(), "r");
  if (p == nullptr) {
    status = -1;
    return out;
  }
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
    out.append(buf, n);
  const int w = ::pclose(p);
  status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return out;
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    out.push_back(line);
  }
  return out;
}

// The path below the root of a path the program wrote, with '/' between names.
std::string relative(const ctx &c, const std::string &path) {
  std::string rel = path.substr(c.rootarg().size() + 1);
  if (c.how.windows)
    for (char &ch : rel)
      if (ch == '\\')
        ch = '/';
  return rel;
}

// The files of every disc (paths below the root), as the file lines of a
// move log (or of a preview's --list) show them, in their order.
std::map<int, std::vector<std::string>> discsinlog(const ctx &c, const std::string &log) {
  std::map<int, std::vector<std::string>> out;
  int disc = 0;
  for (const std::string &line : lines(log.substr(0, log.find("Plan for ")))) {
    if (line.rfind("Disc ", 0) == 0 && !line.empty() && line.back() == ':') {
      disc = std::stoi(line.substr(5));
      out[disc];
      continue;
    }
    const std::size_t last = line.rfind(" : ");
    if (last == std::string::npos || last == 0)
      continue;
    const std::size_t first = line.rfind(" : ", last - 1);
    if (first != std::string::npos && disc > 0)
      out[disc].push_back(relative(c, line.substr(0, first)));
  }
  return out;
}

// The folders a log or preview names as split, below the root.
std::set<std::string> splitnames(const ctx &c, const std::string &text) {
  std::set<std::string> out;
  for (const std::string &line : lines(text))
    if (line.rfind("split: ", 0) == 0)
      out.insert(relative(c, line.substr(7, line.rfind(" (") - 7)));
  return out;
}

// The disc of every file below the root's disc folders, by its path below the disc folder.
std::map<std::string, int> ondiscs(const tree &t) {
  std::map<std::string, int> out;
  for (const auto &f : t.files()) {
    if (f.first.rfind("Disc", 0) != 0)
      continue;
    const std::size_t slash = f.first.find('/');
    out[f.first.substr(slash + 1)] = std::stoi(f.first.substr(4, slash - 4));
  }
  return out;
}

// The unit of `rel` for folders `depth` deep kept whole; empty for a file above that depth.
std::string unitof(const std::string &rel, int depth) {
  std::size_t at = 0;
  for (int level = 0; level < depth; ++level) {
    at = rel.find('/', level == 0 ? 0 : at + 1);
    if (at == std::string::npos)
      return "";
  }
  return rel.substr(0, at);
}

// A music collection: artists with albums below them, a cover beside the
// albums, loose files at the top, and one artist whose anthology alone is
// larger than a disc.
void collection(const tree &t) {
  std::mt19937_64 gen(1402);
  const std::uintmax_t mb = 1000000;
  for (int a = 0; a < 10; ++a) {
    const std::string artist = "artist " + std::to_string(a) + "/";
    t.file(artist + "cover.jpg", 100000 + gen() % 900000);
    for (int b = 0; b <= a % 3; ++b)
      for (int f = 0; f < 2 + static_cast<int>(gen() % 4); ++f)
        t.file(artist + "album " + std::to_string(b) + "/track " + std::to_string(f) + ".flac",
               10 * mb + gen() % (290 * mb));
  }
  for (int f = 0; f < 3; ++f)
    t.file("loose " + std::to_string(f) + ".mkv", 100 * mb + gen() % (800 * mb));
  for (int f = 0; f < 12; ++f)
    t.file("big artist/anthology/cd " + std::to_string(f) + ".flac", 450 * mb + f);
  for (int f = 0; f < 4; ++f)
    t.file("big artist/live/track " + std::to_string(f) + ".flac", 300 * mb + f);
}

TEST_P(Plans, WholeFoldersStayOnOneDiscAndUndoBringsThemBack) {
  const runner &how = GetParam();
  struct row {
    int depth;
    std::set<std::string> split; // the folders too big for one disc
  };
  const row rows[] = {{1, {"big artist"}}, {2, {"big artist/anthology"}}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.depth);
    tree t;
    collection(t);
    const auto before = t.files();
    const std::string depth = std::to_string(r.depth);

    ctx dry(how, t);
    launch(dry, {"-n", "--list", "--whole-folders", depth, dry.rootarg()}, t.scratch);
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_FALSE(dry.haslog);
    EXPECT_EQ(t.files(), before);
    const std::size_t at = dry.out.find("\nDiscs: ");
    ASSERT_NE(at, std::string::npos) << dry.out;
    int discs = 0, bound = 0;
    ASSERT_EQ(std::sscanf(dry.out.c_str() + at, "\nDiscs: %d, at least %d", &discs, &bound), 2);
    // The preview names the split folders below its chart as the summary does.
    const std::string chart = dry.out.substr(at);
    EXPECT_EQ(splitnames(dry, chart), r.split) << chart;
    EXPECT_NE(chart.find(dry.nl("below the root kept whole: ")), std::string::npos) << chart;

    ctx run(how, t);
    launch(run, {"--whole-folders", depth, run.rootarg()}, t.scratch);
    ASSERT_EQ(run.status, 0) << run.err;
    // The preview's --list is the log of the real run.
    EXPECT_EQ(run.log, dry.out.substr(0, dry.out.find(dry.nl("\nPlan for "))));
    EXPECT_EQ(splitnames(run, run.log), r.split);
    EXPECT_EQ(splitnames(run, run.out), r.split);
    const auto placed = ondiscs(t);
    EXPECT_EQ(placed.size(), before.size()) << "every file fits a disc, so every file moves";
    int made = 0;
    while (fs::exists(t.root / ("Disc" + std::to_string(made + 1))))
      ++made;
    EXPECT_EQ(made, discs);
    EXPECT_GE(made, bound);
    EXPECT_GT(bound, 1);
    // A unit's files share a disc, unless the unit is named as split.
    std::map<std::string, std::set<int>> units;
    for (const auto &p : placed)
      units[unitof(p.first, r.depth)].insert(p.second);
    units.erase("");
    EXPECT_GT(units.size(), 10u);
    for (const auto &u : units) {
      SCOPED_TRACE(u.first);
      EXPECT_EQ(u.second.size() > 1, r.split.count(u.first) == 1);
    }

    ctx back(how, t);
    launch(back, {"--undo", back.rootarg()}, t.scratch);
    EXPECT_EQ(back.status, 0) << back.err;
    auto after = t.files();
    after.erase("discmix_log.txt");
    EXPECT_EQ(after, before);
    EXPECT_FALSE(fs::exists(t.root / "Disc1"));
  }
}

TEST_P(Plans, OptionsOfPlansAreCheckedBeforeAnythingIsTouched) {
  const runner &how = GetParam();
  struct row {
    std::vector<std::string> args; // "ROOT" stands for the root
    std::string err;
  };
  const row rows[] = {
      {{"--lists-to", "lists", "ROOT"}, "--lists-to goes with --dry-run"},
      {{"--whole-folders", "0", "ROOT"}, "invalid folder depth '0'"},
      {{"-n", "--whole-folders", "deep", "ROOT"}, "invalid folder depth 'deep'"},
      {{"--whole-folders", "1", "--undo", "ROOT"}, "--undo takes its folder"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.err);
    tree t;
    t.file("a/b", 10);
    ctx c(how, t);
    std::vector<std::string> args;
    for (const std::string &w : r.args)
      args.push_back(w == "ROOT" ? c.rootarg() : w);
    launch(c, args, t.scratch);
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.err.find(r.err), std::string::npos) << c.err;
    EXPECT_FALSE(c.haslog);
    EXPECT_FALSE(fs::exists(t.scratch / "lists"));
    EXPECT_EQ(t.files(), (std::map<std::string, std::uintmax_t>{{"a/b", 10}}));
  }
}

// Odd names, each with whether Windows can hold it.
struct oddname {
  std::string rel;
  bool onwindows;
};
const oddname oddnames[] = {
    {"-rf", true},
    {"--help", true},
    {"-d/-x y", true},
    {" lead", true},
    {"a=b/c=d.txt", true},
    {"==", true},
    {"plain/with  two  blanks", true},
    {"trail ", false},
    {"back\\slash=", false},
    {"caf\xc3\xa9/na\xc3\xafve \xe2\x82\xac.txt", false},
};

// Makes the odd names (the ones this runner can hold) and a few ordinary
// files, several discs of 100 KiB in all.
std::vector<std::string> makeodd(const tree &t, const runner &how) {
  std::vector<std::string> made;
  std::uintmax_t size = 30000;
  for (const oddname &n : oddnames) {
    if (how.windows && !n.onwindows)
      continue;
    t.file(n.rel, size);
    made.push_back(n.rel);
    size += 1000;
  }
  for (int i = 0; i < 6; ++i)
    t.file("ordinary/f" + std::to_string(i), 20000 + 3000 * static_cast<std::uintmax_t>(i));
  return made;
}

// The lines of one graft list, with the sources as this machine reads them
// (the Windows build writes "Z:/tmp/...").
std::string graftsforhere(const ctx &c, const std::string &text) {
  if (!c.how.windows)
    return text;
  std::string out;
  for (const std::string &line : lines(text)) {
    const std::size_t at = line.find("=Z:/");
    out += (at == std::string::npos ? line : line.substr(0, at + 1) + line.substr(at + 3)) + "\n";
  }
  return out;
}

TEST_P(Plans, ListsFeedTarAndGenisoimageWithEveryName) {
  const runner &how = GetParam();
  if (!have("genisoimage") || !have("isoinfo"))
    GTEST_SKIP() << "genisoimage or isoinfo missing (Debian package genisoimage)";
  tree t;
  const std::vector<std::string> odd = makeodd(t, how);
  const auto before = snapshot(t);
  ctx c(how, t);
  // A relative folder: the lists land beside the working directory, not in the root.
  launch(c, {"-n", "--list", "--size", "100K", "--lists-to", "lists", c.rootarg()}, t.scratch);
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_FALSE(c.haslog);
  const auto after = snapshot(t);
  EXPECT_EQ(after.size(), before.size());
  for (const auto &b : before)
    EXPECT_EQ(after.count(b.first), 1u) << b.second.front().rel;
  const fs::path lists = t.scratch / "lists";
  const auto plan = discsinlog(c, c.out);
  ASSERT_GT(plan.size(), 2u) << c.out;
  EXPECT_NE(c.out.find("Disc lists for " + std::to_string(plan.size()) + " discs written to "),
            std::string::npos);
  std::set<std::string> listed;
  for (const auto &disc : plan) {
    SCOPED_TRACE(disc.first);
    const std::string name = "Disc" + std::to_string(disc.first);
    std::string text;
    for (const std::string &rel : disc.second)
      text += rel + "\n";
    listed.insert(disc.second.begin(), disc.second.end());
    EXPECT_EQ(slurp(lists / (name + ".txt")), text);

    // tar takes every line as one name, blanks and leading dashes included.
    int status = 0;
    const std::string archived = shell(
        "tar --verbatim-files-from --no-unquote -cf - -C " + quoted(t.root.string()) + " -T " +
            quoted((lists / (name + ".txt")).string()) + " | tar --quoting-style=literal -tf -",
        status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(archived, text);

    // genisoimage masters the disc straight from the tree: the same names
    // (with their folders) in the image's Rock Ridge tree.
    const fs::path graft = t.scratch / (name + ".graft");
    std::ofstream(graft, std::ios::binary) << graftsforhere(c, slurp(lists / (name + ".graft")));
    const fs::path iso = t.scratch / (name + ".iso");
    shell("genisoimage -quiet -r -J --joliet-long -graft-points -path-list " +
              quoted(graft.string()) + " -o " + quoted(iso.string()) + " 2>&1",
          status);
    ASSERT_EQ(status, 0);
    std::set<std::string> expected;
    for (const std::string &rel : disc.second)
      for (std::size_t at = rel.find('/');; at = rel.find('/', at + 1)) {
        expected.insert("/" + rel.substr(0, at));
        if (at == std::string::npos)
          break;
      }
    const auto inimage = lines(shell("isoinfo -R -f -i " + quoted(iso.string()), status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::set<std::string>(inimage.begin(), inimage.end()), expected);
    fs::remove(iso);
  }
  EXPECT_FALSE(fs::exists(lists / ("Disc" + std::to_string(plan.size() + 1) + ".txt")));
  // Every odd name is on some disc.
  for (const std::string &rel : odd)
    EXPECT_EQ(listed.count(rel), 1u) << rel;
}

TEST_P(Plans, EveryGraftListFitsItsMedium) {
  const runner &how = GetParam();
  if (!have("genisoimage"))
    GTEST_SKIP() << "genisoimage missing (Debian package genisoimage)";
  struct row {
    const char *media;
    long sectors;
    std::uintmax_t largest; // of the sparse files
    const char *depth;      // --whole-folders, "" for files alone
    bool fewest;            // --pack fewest
  };
  const row rows[] = {{"dvd+r", 2295104, 900000000, "1", false},
                      {"cd", 360000, 60000000, "", false},
                      {"dvd+r", 2295104, 900000000, "", true},
                      {"cd", 360000, 60000000, "2", true}};
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.media << " depth '" << r.depth << "' fewest " << r.fewest);
    tree t;
    std::mt19937_64 gen(77);
    for (int i = 0; i < 400; ++i) {
      std::string folder;
      for (int d = 0; d <= i % 4; ++d)
        folder += "shelf " + std::to_string((i / 7 + d) % 9) + "/";
      t.file(folder + "item " + std::to_string(i) + std::string(gen() % 60, 'x'),
             i % 5 == 0 ? gen() % 5000 : gen() % (r.largest / 8));
    }
    for (int i = 0; i < 6; ++i)
      t.file("big/" + std::to_string(i) + ".img", r.largest - 12345 * static_cast<unsigned>(i));
    ctx c(how, t);
    std::vector<std::string> args = {"-n", "--media", r.media, "--lists-to", "lists"};
    if (*r.depth) {
      args.push_back("--whole-folders");
      args.push_back(r.depth);
    }
    if (r.fewest) {
      args.push_back("--pack");
      args.push_back("fewest");
    }
    args.push_back(c.rootarg());
    launch(c, args, t.scratch);
    ASSERT_EQ(c.status, 0) << c.err;
    int discs = 0;
    while (fs::exists(t.scratch / "lists" / ("Disc" + std::to_string(discs + 1) + ".graft")))
      ++discs;
    ASSERT_GT(discs, 1) << c.out;
    for (int d = 1; d <= discs; ++d) {
      SCOPED_TRACE(d);
      const fs::path graft = t.scratch / ("Disc" + std::to_string(d) + ".graft");
      std::ofstream(graft, std::ios::binary)
          << graftsforhere(c, slurp(t.scratch / "lists" / ("Disc" + std::to_string(d) + ".graft")));
      int status = 0;
      const std::string size =
          shell("genisoimage -quiet -r -J --joliet-long -graft-points -path-list " +
                    quoted(graft.string()) + " -print-size 2>/dev/null",
                status);
      ASSERT_EQ(status, 0);
      const long sectors = std::atol(size.c_str());
      EXPECT_GT(sectors, 0);
      EXPECT_LE(sectors, r.sectors);
    }
  }
}

TEST(Recipe, TheReadmesImageCommandMastersATreeTenLevelsDeep) {
  if (!have("genisoimage") || !have("isoinfo"))
    GTEST_SKIP() << "genisoimage or isoinfo missing (Debian package genisoimage)";
  // The README's own line, as a reader copies it.
  std::string recipe;
  for (const std::string &line : lines(slurp(fs::path(DISCMIX_SOURCE_DIR) / "README.md")))
    if (line.rfind("genisoimage ", 0) == 0 && line.find("Disc3.graft") != std::string::npos)
      recipe = line;
  ASSERT_NE(recipe, "") << "no genisoimage line in the README";
  tree t;
  std::string deep;
  for (int level = 1; level <= 10; ++level) {
    deep += "level " + std::to_string(level) + "/";
    for (int i = 0; i < 3; ++i)
      t.file(deep + "f" + std::to_string(i), 1000000 + static_cast<std::uintmax_t>(level * i));
  }
  for (int i = 0; i < 40; ++i)
    t.file("wide/item" + std::to_string(i), 1000000);
  ctx plan(runners[0], t);
  // Small discs: a CD with all but 37,280,000 bytes kept free.
  launch(plan, {"-n", "--media", "cd", "--reserve", "700MB", "--lists-to", "lists", plan.rootarg()},
         t.scratch);
  ASSERT_EQ(plan.status, 0) << plan.err;
  const fs::path lists = t.scratch / "lists";
  ASSERT_TRUE(fs::exists(lists / "Disc2.graft")) << plan.out;
  for (int d = 1; fs::exists(lists / ("Disc" + std::to_string(d) + ".graft")); ++d) {
    SCOPED_TRACE(d);
    std::string command = recipe;
    const std::string disc = "Disc" + std::to_string(d);
    for (const auto &swap :
         {std::make_pair(std::string("~/lists/Disc3.graft"),
                         quoted((lists / (disc + ".graft")).string())),
          std::make_pair(std::string("disc3.iso"), quoted((t.scratch / "disc.iso").string()))}) {
      const std::size_t at = command.find(swap.first);
      ASSERT_NE(at, std::string::npos) << command;
      command.replace(at, swap.first.size(), swap.second);
    }
    int status = 0;
    const std::string said = shell(command + " 2>&1", status);
    ASSERT_EQ(status, 0) << said;
    // Every listed file is in the image, under its path.
    const auto inimage =
        lines(shell("isoinfo -R -f -i " + quoted((t.scratch / "disc.iso").string()), status));
    const std::set<std::string> found(inimage.begin(), inimage.end());
    for (const std::string &rel : lines(slurp(lists / (disc + ".txt"))))
      EXPECT_EQ(found.count("/" + rel), 1u) << rel;
    EXPECT_LE(fs::file_size(t.scratch / "disc.iso"), 360000u * 2048u - 700000000u);
    fs::remove(t.scratch / "disc.iso");
  }
}

INSTANTIATE_TEST_SUITE_P(Runners, Plans, ::testing::ValuesIn(runners),
                         [](const ::testing::TestParamInfo<runner> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
