/*
 * Checks the catalogue walk, which `doit(".")` runs from the working folder, filling the shared
 * vector `v` with one record per file (full path and size) and sometimes printing a heckle. Each
 * test builds a tree under the fixture's root with `makefile` and `makefolder`, walks it, then
 * reads `v` or the captured output. Tests that walk more than once must reset the globals and
 * `curdir` in between, since `v` keeps growing across walks.
 */
#include "catalogue/walk.h"

#include "testtree.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

using WalkTest = treetest;

// Runs the walk from the root and returns what it printed on standard output.
std::string walk() {
  testing::internal::CaptureStdout();
  doit(".");
  // Flushing before taking the capture brings in text still sitting in the stdout buffer.
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// A repeated path would fold into one map entry, so callers also check `v.size()`.
std::map<std::string, double> catalogue() {
  std::map<std::string, double> out;
  for (const files &f : v)
    out[f.file.str()] = f.size;
  return out;
}

TEST_F(WalkTest, RecordsEveryFileWithItsFullPathAndSize) {
  makefile("top.bin", 10);
  makefile("a/one.txt", 1);
  makefile("a/b/two.txt", 2);
  makefile("a/b/c/three.txt", 0);
  makefolder("empty/deeper");
  walk();
  EXPECT_EQ(catalogue(), (std::map<std::string, double>{{P("top.bin"), 10},
                                                        {P("a/one.txt"), 1},
                                                        {P("a/b/two.txt"), 2},
                                                        {P("a/b/c/three.txt"), 0}}));
  EXPECT_EQ(v.size(), 4u);
  std::string cwd;
  // A false error code means success; the walk must leave the working folder at the root.
  ASSERT_FALSE(platform::currentdir(cwd));
  EXPECT_EQ(cwd, rootdir);
}

TEST_F(WalkTest, EmptyRootGivesNoRecordAndNoHeckle) {
  makefolder("x/y");
  EXPECT_EQ(walk(), "");
  EXPECT_TRUE(v.empty());
}

TEST_F(WalkTest, FolderRecordsStandTogetherInPreOrder) {
  // Whatever order the file system lists, everything below a folder comes
  // in one block, and the block of a nested folder lies inside its parent's.
  for (const char *f : {"a/1", "a/2", "a/s/3", "a/s/4", "b/5", "b/6", "7", "8"})
    makefile(f);
  walk();
  ASSERT_EQ(v.size(), 8u);
  for (const std::string prefix : {"a", "a/s", "b"}) {
    SCOPED_TRACE(prefix);
    // With the separator added, "a" matches "a/s/3" but would not match a name like "ab".
    std::string start = P(prefix) + platform::sep;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < v.size(); ++i)
      if (v[i].file.compare(0, start.size(), start) == 0)
        at.push_back(i);
    ASSERT_FALSE(at.empty());
    // Indices 2,3,4,5 give 5-2+1 = 4, equal to the count, so they form one block; a gap would make
    // the span larger than the count.
    EXPECT_EQ(at.back() - at.front() + 1, at.size());
  }
}

TEST_F(WalkTest, FileOverFourGibibytesHasItsExactSize) {
  // 5·2^30+7 = 5368709127 needs more than 32 bits, and a double holds it exactly, so the
  // comparison can be exact.
  const std::uintmax_t big = (std::uintmax_t{5} << 30) + 7;
  makefile("huge.iso", big);
  walk();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].size, static_cast<double>(big));
}

TEST_F(WalkTest, HeckleComesAtTheHundredAndFirstFile) {
  struct row {
    int files;
    const char *printed;
  };
  const row rows[] = {{100, ""}, {101, "  Not gonna do it!"}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.files);
    // Each row walks afresh; otherwise `v` would still hold the records from the row before.
    resetglobals();
    curdir = rootdir;
    std::string folder = "n" + std::to_string(r.files);
    for (int i = 0; i < r.files; ++i)
      makefile(folder + "/f" + std::to_string(i));
    // The walk starts inside the row's own folder, so `v` holds exactly `r.files` records.
    ASSERT_FALSE(platform::changedir(P(folder)));
    EXPECT_EQ(walk(), r.printed);
    EXPECT_EQ(static_cast<int>(v.size()), r.files);
    ASSERT_FALSE(platform::changedir(rootdir));
  }
}

TEST_F(WalkTest, MoveLogInTheRootIsLeftOutButNotElsewhere) {
  makefile(logname, 5);
  makefile(std::string("sub/") + logname, 6);
  makefile("keep.txt", 1);
  walk();
  EXPECT_EQ(catalogue(), (std::map<std::string, double>{{P(std::string("sub/") + logname), 6},
                                                        {P("keep.txt"), 1}}));
}

TEST_F(WalkTest, DiscFoldersOfAnEarlierRunAreWalkedLikeAnyOther) {
  makefile("Disc1/a/x.bin", 3);
  walk();
  EXPECT_EQ(catalogue(), (std::map<std::string, double>{{P("Disc1/a/x.bin"), 3}}));
}

} // namespace
