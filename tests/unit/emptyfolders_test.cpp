// Where the empty folders go: onto the disc of the first file of their
// parent folder, disc 1 when it holds none; on a medium, where their records
// still fit.
#include "emptyfolders/emptyfolders.h"
#include "plan/media.h"
#include "planner/sweep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The path "/r/a/b" as the platform spells it.
std::string P(const std::string &slashed) {
  std::string s = slashed;
  for (char &ch : s)
    if (ch == '/')
      ch = platform::sep;
  return s;
}

TEST(EmptyFolders, EachGoesWithTheFirstFileOfItsParentOrWhereItFits) {
  struct row {
    const char *name;
    bool media;
    double dvd;
    std::vector<std::pair<const char *, double>> files; // largest first
    std::vector<const char *> folders;
    std::vector<int> discs; // of the folders, in their order
  };
  const double fixed = mediafixed;
  const std::vector<row> rows = {
      {"raw sizes",
       false,
       4000,
       {{"/r/a/x", 3000}, {"/r/c/y", 2500}},
       {"/r/a/e", "/r/c/e", "/r/lonely", "/r/b/e2/e3"},
       {1, 2, 1, 1}},
      // Disc 1 has 5120 bytes left, disc 2 15360: a folder costs 6144, and
      // one below "a" costs "a" too on disc 2, which holds 9216 once
      // "lonely" went there.
      {"a medium",
       true,
       fixed + 24576,
       {{"/r/a/x", 12288}, {"/r/c/y", 2048}},
       {"/r/lonely", "/r/a/e", "/r/c/e"},
       {2, 0, 2}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    capacity c;
    c.dvd = r.dvd;
    c.media = r.media;
    c.root = P("/r");
    std::vector<files> cat;
    for (const auto &f : r.files)
      cat.push_back({pathview(paths.keep(P(f.first))), f.second});
    const discplan plan = sweepdiscs(c, cat);
    ASSERT_EQ(plan.discs.size(), 2u);
    std::vector<std::string> folders;
    for (const char *f : r.folders)
      folders.push_back(P(f));
    const std::vector<emptyfolder> placed = placeempty(c, cat, plan, folders);
    ASSERT_EQ(placed.size(), r.discs.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
      EXPECT_EQ(placed[i].path, folders[i]);
      EXPECT_EQ(placed[i].disc, r.discs[i]) << folders[i];
    }
  }
}

TEST(EmptyFolders, NamesBelowTheRoot) {
  EXPECT_EQ(emptynames(P("/r"), P("/r/a/b")), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(emptynames(P("/r/"), P("/r/a")), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(emptynames(P("/r"), P("/rx/a")).empty());
  EXPECT_TRUE(emptynames(P("/r"), P("/r")).empty());
}

} // namespace
