#include "units/units.h"

#include "log/movelog.h"
#include "order/order.h"
#include "plan/media.h"
#include "plan/packer.h"
#include "plan/plan.h"
#include "planner/sweep.h"
#include "plantest.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <unordered_set>

namespace {

const std::string root = std::string(1, platform::sep) + "r";

// The catalogued path of `rel` ('/'-separated) below the root.
std::string P(std::string rel) {
  for (char &c : rel)
    if (c == '/')
      c = platform::sep;
  return root + platform::sep + rel;
}

// The same, kept in the catalogue's arena as the walk keeps it, for records.
pathview K(std::string rel) {
  return paths.keep(P(std::move(rel)));
}

// Returns a fill that plans with folders `depth` deep kept whole, for discs
// of `dvd` bytes (of room on a medium when `media`).
auto wholefolders(int depth, double dvd, bool media = false, packer how = packer::largestfirst,
                  planview *view = nullptr, bool pathorder = false) {
  return [=](runstate &st, std::vector<files> &cat, const mover &move, discplan &plan) {
    const capacity c{dvd, media, root};
    planview got;
    plan = planunits(c, cat, depth, how, packeffortdefault, pathorder, &got);
    st.dvd = dvd;
    st.splits = plan.splits;
    carryout(st, cat, move, plan);
    if (view)
      *view = got;
  };
}

auto classic(double dvd, bool media = false) {
  return [=](runstate &st, std::vector<files> &cat, const mover &move, discplan &plan) {
    const capacity c{dvd, media, root};
    plan = sweepdiscs(c, cat);
    st.dvd = dvd;
    carryout(st, cat, move, plan);
  };
}

// The disc of every file moved, by the unit it belongs to at `depth`.
std::map<std::string, std::set<int>> discsbyunit(const plantrace &t, int depth) {
  std::map<std::string, std::set<int>> out;
  for (const auto &m : t.moves) {
    std::size_t at = root.size();
    for (int level = 0; level < depth && at != std::string::npos; ++level)
      at = m.first.find(platform::sep, at + 1);
    out[at == std::string::npos ? m.first : m.first.substr(0, at)].insert(m.second);
  }
  return out;
}

TEST(UnitsTest, FilesAboveTheDepthArePlacedAsTheClassicRunPlacesThem) {
  // With every file above the depth, each is a unit of its own: log, texts
  // and moves must be exactly those of the sweep, on a medium too.
  std::mt19937_64 gen(1414);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const bool media = round % 2 == 1;
    const double dvd = media ? mediafixed + 40 * sectorbytes : 100000.0;
    std::vector<files> catalogue;
    const int n = 1 + static_cast<int>(gen() % 80);
    for (int i = 0; i < n; ++i) {
      std::string rel = "f" + std::to_string(i);
      for (int d = static_cast<int>(gen() % 3); d > 0; --d)
        rel = "d" + std::to_string(gen() % 3) + "/" + rel;
      // Some sizes repeat, so that the order of equal sizes counts; some exceed a disc.
      const double size = gen() % 5 == 0 ? 7000.0 : static_cast<double>(gen() % 120000);
      catalogue.push_back({K(rel), size});
    }
    std::srand(static_cast<unsigned>(round));
    plantrace units = plan(catalogue, wholefolders(3, dvd, media), neverfails);
    std::srand(static_cast<unsigned>(round));
    plantrace files = plan(catalogue, classic(dvd, media), neverfails);
    ASSERT_EQ(units.moves, files.moves);
    ASSERT_EQ(units.log, files.log);
    ASSERT_EQ(units.console, files.console);
    ASSERT_EQ(units.st.toobig, files.st.toobig);
  }
}

TEST(UnitsTest, EveryFolderStaysOnOneDiscUnlessTooBigForOne) {
  // Discs of 100 bytes; folders one level deep kept whole. "d" takes 115
  // bytes and is split; "a", "b" and d's "x" weigh 70 each and go by path.
  planview view;
  plantrace t = plan({{K("a/one"), 40},
                      {K("a/deeper/two"), 30},
                      {K("b/three"), 50},
                      {K("b/four"), 20},
                      {K("c/five"), 60},
                      {K("loose"), 25},
                      {K("d/x"), 70},
                      {K("d/y"), 45}},
                     wholefolders(1, 100, false, packer::largestfirst, &view), neverfails);
  const std::vector<std::pair<std::string, int>> expected = {
      {P("a/one"), 1},  {P("a/deeper/two"), 1}, {P("loose"), 1},  {P("b/three"), 2},
      {P("b/four"), 2}, {P("d/x"), 3},          {P("c/five"), 4}, {P("d/y"), 5}};
  EXPECT_EQ(t.moves, expected);
  EXPECT_EQ(t.st.disc, 5);
  // The log counts the files in the order they are taken, and its summary
  // names the split folder in a line that the log's reader takes back.
  EXPECT_NE(t.log.find(P("b/four") + " : 20 : 5\n"), std::string::npos) << t.log;
  const std::string split = "split: " + P("d") + " (115 bytes)\n";
  EXPECT_NE(t.log.find("left over (this is a problem if there is something...): 0\n" + split),
            std::string::npos)
      << t.log;
  EXPECT_NE(t.console.find(split), std::string::npos);
  const movelog::entry e = movelog::parselogline(split.substr(0, split.size() - 1));
  EXPECT_EQ(e.kind, movelog::kind::summary);
  EXPECT_EQ(e.path, P("d"));
  EXPECT_EQ(e.size, 115);
  // The preview's lower bound is over units: 70 + 70 + 70 + 60 + 45 + 25 bytes.
  EXPECT_EQ(view.bound.simple, 4);
  std::vector<std::pair<std::string, int>> folders;
  for (const wholefolder &f : view.folders)
    folders.emplace_back(f.folder, f.disc);
  EXPECT_EQ(folders,
            (std::vector<std::pair<std::string, int>>{{P("a"), 1}, {P("b"), 2}, {P("c"), 4}}));
  EXPECT_EQ(view.singles, 3u);
}

TEST(UnitsTest, TheDepthChoosesTheFolders) {
  struct row {
    int depth;
    std::map<std::string, std::set<int>> units; // unit (by the given depth) -> discs
  };
  // Discs of 100 bytes: "m/p" and "m/q" fit one disc each, "m" does not.
  const std::vector<files> catalogue = {{K("m/p/1"), 30}, {K("m/p/2"), 30}, {K("m/q/3"), 35},
                                        {K("m/q/4"), 35}, {K("m/5"), 20},   {K("top"), 10}};
  const row rows[] = {
      // "m" (150 bytes) is split: its files go one by one, largest first.
      {1, {{P("m"), {1, 2}}, {P("top"), {2}}}},
      {2, {{P("m/p"), {2}}, {P("m/q"), {1}}, {P("m/5"), {1}}, {P("top"), {1}}}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.depth);
    plantrace t = plan(catalogue, wholefolders(r.depth, 100), neverfails);
    EXPECT_EQ(discsbyunit(t, r.depth), r.units);
    EXPECT_EQ(t.log.find("split: ") != std::string::npos, r.depth == 1) << t.log;
  }
}

TEST(UnitsTest, OnAMediumAUnitsFoldersCountOnce) {
  // Three one-sector files in a/b: on a disc of their own they take their
  // sectors and records, and the folders a and a/b once each.
  const double exact = mediafixed + 3 * (sectorbytes + mediarecord) + 2 * mediafolder;
  struct row {
    double dvd;
    int discs;
    bool split;
  };
  const row rows[] = {{exact, 1, false}, {exact - 1, 2, true}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.dvd);
    plantrace t = plan({{K("a/b/x"), 2048}, {K("a/b/y"), 2048}, {K("a/b/z"), 2000}},
                       wholefolders(1, r.dvd, true), neverfails);
    EXPECT_EQ(t.st.disc, r.discs);
    EXPECT_EQ(t.log.find("split: " + P("a") + " (6096 bytes)") != std::string::npos, r.split);
    for (const discsummary &d : t.plan.discs)
      EXPECT_LE(d.room, r.dvd);
    if (!r.split) {
      EXPECT_EQ(t.plan.discs[0].room, exact);
    }
  }
}

TEST(UnitsTest, PackFewestKeepsFoldersWholeOnFewerDiscs) {
  // Folders of 5, 4, 3, 3, 3 and 2 bytes on discs of 10: the sweep needs
  // three discs, {5, 3, 2} and {4, 3, 3} need two.
  const std::vector<files> catalogue = {{K("a/1"), 3}, {K("a/2"), 2}, {K("b/1"), 2}, {K("b/2"), 2},
                                        {K("c/1"), 2}, {K("c/2"), 1}, {K("d/1"), 2}, {K("d/2"), 1},
                                        {K("e/1"), 2}, {K("e/2"), 1}, {K("f/1"), 1}, {K("f/2"), 1}};
  struct row {
    packer how;
    int discs;
  };
  for (const row &r : {row{packer::largestfirst, 3}, row{packer::fewest, 2}}) {
    SCOPED_TRACE(r.discs);
    planview view;
    plantrace t = plan(catalogue, wholefolders(1, 10, false, r.how, &view), neverfails);
    EXPECT_EQ(t.st.disc, r.discs);
    EXPECT_EQ(view.bound.strong, 2);
    for (const auto &u : discsbyunit(t, 1))
      EXPECT_EQ(u.second.size(), 1u) << u.first;
    for (const discsummary &d : t.plan.discs)
      EXPECT_LE(d.bytes, 10);
    EXPECT_EQ(t.moves.size(), catalogue.size());
    // The preview lists the folders as they are taken: disc after disc,
    // each disc's largest first.
    ASSERT_EQ(view.folders.size(), 6u);
    for (std::size_t i = 1; i < view.folders.size(); ++i) {
      const wholefolder &a = view.folders[i - 1], &b = view.folders[i];
      EXPECT_TRUE(a.disc < b.disc || (a.disc == b.disc && a.bytes >= b.bytes)) << b.folder;
    }
    // A unit's files are moved one right after the other: in the folders of
    // the moves, runs of one folder, each folder in one run.
    std::string runs;
    for (const auto &m : t.moves) {
      const char folder = m.first[root.size() + 1];
      if (runs.empty() || runs.back() != folder)
        runs += folder;
    }
    EXPECT_EQ(std::set<char>(runs.begin(), runs.end()).size(), runs.size()) << runs;
  }
}

TEST(UnitsTest, AFileTooBigForAnyDiscIsLeftWhereItIs) {
  // A folder with a file larger than a disc is split; that file is dropped
  // on the first disc, as the sweep drops it, and its sibling is placed.
  plantrace t = plan({{K("a/huge"), 500}, {K("a/small"), 5}, {K("b/x"), 60}}, wholefolders(1, 100),
                     neverfails);
  EXPECT_EQ(t.moves, (std::vector<std::pair<std::string, int>>{{P("b/x"), 1}, {P("a/small"), 1}}));
  EXPECT_EQ(t.st.toobig, 1);
  EXPECT_NE(t.log.find("split: " + P("a") + " (505 bytes)"), std::string::npos);
  EXPECT_NE(t.console.find("THIS FILE IS TOO BIG KTHNX\n" + P("a/huge") + " : 500\n"),
            std::string::npos);
}

// Checks a carried-out plan against the rules every plan keeps, recomputing
// each disc's room from the catalogue alone: every file moved once or left as
// too big for any disc, and no disc holding more than its capacity (on a
// medium: the file system's room, whole sectors, records and folders).
void checkdiscs(const std::vector<files> &catalogue, const plantrace &t, double dvd, bool media) {
  std::map<std::string, double> size;
  for (const files &f : catalogue)
    size[f.file.str()] = f.size;
  std::map<int, double> room;
  std::map<int, std::unordered_set<std::string>> onfolders;
  std::set<std::string> seen;
  for (const auto &m : t.moves) {
    ASSERT_TRUE(seen.insert(m.first).second) << "moved twice: " << m.first;
    ASSERT_EQ(size.count(m.first), 1u) << m.first;
    const files f{paths.keep(m.first), size[m.first]};
    if (!media) {
      room[m.second] += f.size;
      continue;
    }
    if (!room.count(m.second))
      room[m.second] = mediafixed;
    room[m.second] += mediacost(root, onfolders[m.second], f);
    eachfolder(root, f.file, [&](const std::string &d) { onfolders[m.second].insert(d); });
  }
  EXPECT_EQ(seen.size() + static_cast<std::size_t>(t.st.toobig), catalogue.size());
  for (const auto &d : room)
    EXPECT_LE(d.second, dvd) << "disc " << d.first;
}

// In the tree's order every disc holds a stretch of the paths: no disc's
// files lie between two files of another disc (a folder kept whole lies on
// one disc, so this holds for its files too).
void checkstretches(const plantrace &t) {
  std::vector<std::pair<std::string, int>> bypath(t.moves.begin(), t.moves.end());
  std::sort(bypath.begin(), bypath.end(),
            [](const auto &a, const auto &b) { return pathless(a.first, b.first); });
  for (std::size_t i = 1; i < bypath.size(); ++i)
    EXPECT_LE(bypath[i - 1].second, bypath[i].second)
        << bypath[i - 1].first << " before " << bypath[i].first;
}

// A plan of files alone, filled as `how` asks (or in the tree's order).
auto filesplan(double dvd, bool media, packer how, bool pathorder = false) {
  return [=](runstate &st, std::vector<files> &cat, const mover &move, discplan &plan) {
    const capacity c{dvd, media, root};
    if (pathorder) {
      plan = pathdiscs(c, cat);
      st.dvd = dvd;
      carryout(st, cat, move, plan);
      return;
    }
    plan = sweepdiscs(c, cat);
    if (how == packer::fewest)
      plan = packdiscs(c, cat, std::move(plan), packeffortdefault);
    st.dvd = dvd;
    carryout(st, cat, move, plan);
  };
}

TEST(PlanCheckTest, EveryPlanHoldsEachFileOnceAndEveryDiscFits) {
  // Random trees of nested folders, some files too big for any disc, planned
  // every way a run can: files or whole folders, raw sizes or a medium, the
  // sweep or the packer. The packer never takes more discs than the sweep.
  struct row {
    bool media;
    int depth; // --whole-folders, 0 for files alone
  };
  const row rows[] = {{false, 0}, {true, 0}, {false, 1}, {true, 2}};
  std::mt19937_64 gen(2718);
  for (const row &r : rows)
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE(testing::Message()
                   << "media " << r.media << " depth " << r.depth << " round " << round);
      const double dvd = r.media ? mediafixed + 60 * sectorbytes : 120000.0;
      std::vector<files> catalogue;
      const int n = 1 + static_cast<int>(gen() % 90);
      for (int i = 0; i < n; ++i) {
        std::string rel = "f" + std::to_string(i);
        for (int d = static_cast<int>(gen() % 4); d > 0; --d)
          rel = "d" + std::to_string(gen() % 4) + "/" + rel;
        const double size = gen() % 9 == 0 ? 130000.0 : static_cast<double>(15000 + gen() % 60000);
        catalogue.push_back({K(rel), size});
      }
      int discs[2] = {0, 0};
      for (packer how : {packer::largestfirst, packer::fewest}) {
        plantrace t = r.depth
                          ? plan(catalogue, wholefolders(r.depth, dvd, r.media, how), neverfails)
                          : plan(catalogue, filesplan(dvd, r.media, how), neverfails);
        checkdiscs(catalogue, t, dvd, r.media);
        discs[how == packer::fewest] = t.st.disc;
      }
      EXPECT_LE(discs[1], discs[0]);
      // The tree's order: the same rules, and each disc a stretch of it.
      plantrace t =
          r.depth
              ? plan(catalogue,
                     wholefolders(r.depth, dvd, r.media, packer::largestfirst, nullptr, true),
                     neverfails)
              : plan(catalogue, filesplan(dvd, r.media, packer::largestfirst, true), neverfails);
      checkdiscs(catalogue, t, dvd, r.media);
      checkstretches(t);
    }
}

} // namespace
