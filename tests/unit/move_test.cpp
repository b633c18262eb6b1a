#include "relocation/move.h"

#include "catalogue/walk.h"
#include "planner/output.h"
#include "planner/run.h"
#include "planner/sweep.h"
#include "plantest.h"
#include "platform/errors.h"
#include "testtree.h"

#include <algorithm>
#include <sstream>

namespace {

// Moves with one context per test, as a run has one.
class MoveTest : public treetest {
protected:
  moveresult mv(const std::string &file, int num, double size) {
    if (!ctx.root.held()) {
      EXPECT_FALSE(startmoves(ctx));
    }
    return movefilezomg(file, num, size, ctx);
  }
  void TearDown() override {
    // Held folders cannot be removed on Windows: let go of them first.
    ctx = movecontext{};
    treetest::TearDown();
  }
  movecontext ctx;
};

TEST_F(MoveTest, MovesIntoTheDiscFolderUnderTheSamePath) {
  struct row {
    std::string rel;
    int num;
    std::string expected;
  };
  const row rows[] = {
      {"x.bin", 1, "Disc1/x.bin"},
      {"a/x.bin", 1, "Disc1/a/x.bin"},
      {"a/b/x.bin", 1, "Disc1/a/b/x.bin"},
      {"a/b/y.bin", 1, "Disc1/a/b/y.bin"}, // the chain exists now: nothing to create
      {"a/z.bin", 10, "Disc10/a/z.bin"},
      {"Disc1/old.bin", 2, "Disc2/Disc1/old.bin"},
  };
  for (const row &r : rows)
    makefile(r.rel, r.rel.size());
  for (const row &r : rows) {
    SCOPED_TRACE(r.rel);
    moveresult m = mv(P(r.rel), r.num, static_cast<double>(r.rel.size()));
    EXPECT_FALSE(m.ec) << m.reason();
    EXPECT_EQ(m.destination, P(r.expected));
    EXPECT_TRUE(isfile(r.expected, r.rel.size()));
    EXPECT_FALSE(exists(r.rel));
  }
  // Emptied source folders stay.
  EXPECT_TRUE(fs::is_directory(root / "a" / "b"));
  EXPECT_TRUE(fs::is_directory(root / "Disc9") == false);
}

TEST_F(MoveTest, FoldersComeFromTheHeldRootAndTheWorkingFolderStays) {
  makefile("a/b/one", 1);
  makefile("a/b/two", 2);
  makefile("a/c/three", 3);
  ASSERT_FALSE(mv(P("a/b/one"), 1, 1).ec);
  ASSERT_FALSE(mv(P("a/b/two"), 1, 2).ec);
  ASSERT_FALSE(mv(P("a/c/three"), 1, 3).ec);
  EXPECT_TRUE(isfile("Disc1/a/b/two", 2));
  EXPECT_TRUE(isfile("Disc1/a/c/three", 3));
  // Folders are resolved from the held root: the working folder is not used.
  std::string cwd;
  ASSERT_FALSE(platform::currentdir(cwd));
  EXPECT_EQ(cwd, rootdir);
}

// A disc folder that earlier files of the disc went into, gone or moved
// away before the next file: where held folders keep their path it cannot
// be moved away at all; elsewhere the next file finds it gone and makes it
// anew, and nothing goes where it went.
TEST_F(MoveTest, ADiscFolderMovedAwayMidDiscIsMadeAnewOrCannotBeMoved) {
  makefile("a/b/one", 1);
  makefile("a/b/two", 2);
  ASSERT_FALSE(mv(P("a/b/one"), 1, 1).ec);
  std::error_code ec;
  fs::rename(root / "Disc1" / "a" / "b", root / "aside", ec);
  moveresult m = mv(P("a/b/two"), 1, 2);
  EXPECT_FALSE(m.ec) << m.reason();
  EXPECT_TRUE(isfile("Disc1/a/b/two", 2));
  if (platform::heldkeepspath) {
    EXPECT_TRUE(ec) << "a held folder was moved away";
    EXPECT_TRUE(isfile("Disc1/a/b/one", 1));
  } else {
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_TRUE(isfile("aside/one", 1));
    EXPECT_FALSE(exists("aside/two"));
  }
}

// What a run keeps held: at most `most`, and when full the half used least
// recently goes.
TEST(HeldFolders, KeepTheMostRecentlyUsedAndNoMoreThanTheirBound) {
  heldfolders hf;
  hf.most = 4;
  for (const char *n : {"a", "b", "c", "d"})
    ASSERT_NE(keepheld(hf, n, platform::folder{}), nullptr);
  ASSERT_NE(findheld(hf, "a"), nullptr); // used again: now the most recent
  ASSERT_NE(keepheld(hf, "e", platform::folder{}), nullptr);
  EXPECT_LE(hf.byname.size(), hf.most);
  for (const char *kept : {"a", "d", "e"})
    EXPECT_NE(findheld(hf, kept), nullptr) << kept;
  for (const char *gone : {"b", "c"})
    EXPECT_EQ(findheld(hf, gone), nullptr) << gone;
}

TEST_F(MoveTest, FileThatChangedSinceTheWalkStays) {
  makefile("grew.bin", 20);
  moveresult m = mv(P("grew.bin"), 1, 10);
  EXPECT_EQ(m.ec, discmixerr::changed) << m.reason();
  EXPECT_EQ(m.reason(), "changed since it was catalogued");
  EXPECT_TRUE(isfile("grew.bin", 20));
}

TEST_F(MoveTest, NeverReplacesAFileAtTheDestination) {
  makefile("a/x.bin", 5);
  makefile("Disc1/a/x.bin", 7);
  moveresult m = mv(P("a/x.bin"), 1, 5);
  EXPECT_EQ(m.ec, std::errc::file_exists) << m.reason();
  EXPECT_TRUE(isfile("a/x.bin", 5));
  EXPECT_TRUE(isfile("Disc1/a/x.bin", 7));
}

TEST_F(MoveTest, FileInThePlaceOfAFolderFailsWithTheFolderInTheReason) {
  makefile("a/b/x.bin", 5);
  makefile("Disc1/a", 3); // a file where the folder Disc1/a must go
  moveresult m = mv(P("a/b/x.bin"), 1, 5);
  EXPECT_TRUE(m.ec);
  EXPECT_EQ(m.badfolder, P("Disc1/a") + platform::sep);
  EXPECT_NE(m.reason().find("cannot create folder " + P("Disc1/a")), std::string::npos)
      << m.reason();
  EXPECT_TRUE(isfile("a/b/x.bin", 5));
  EXPECT_TRUE(isfile("Disc1/a", 3));
}

TEST_F(MoveTest, VanishedOrReplacedSourceIsNotMoved) {
  makefolder("gone"); // a folder where the catalogued file was
  moveresult missing = mv(P("never-there.bin"), 1, 0);
  EXPECT_EQ(missing.ec, std::errc::no_such_file_or_directory) << missing.reason();
  moveresult folder = mv(P("gone"), 1, 0);
  EXPECT_EQ(folder.ec, std::errc::is_a_directory) << folder.reason();
  EXPECT_TRUE(fs::is_directory(root / "gone"));
  EXPECT_FALSE(exists("Disc1/gone"));
}

TEST_F(MoveTest, PathOutsideTheRootIsLeftAlone) {
  makefile("x.bin", 1);
  curdir = P("elsewhere");
  moveresult m = mv(P("x.bin"), 1, 1);
  EXPECT_TRUE(m.ec);
  EXPECT_NE(m.reason().find("below the root"), std::string::npos);
  EXPECT_TRUE(isfile("x.bin", 1));
}

TEST_F(MoveTest, FilesChangedBetweenWalkAndMoveStayAndTheRestGoesOn) {
  makefile("a", 30);
  makefile("sub/b", 20);
  makefile("c", 10);
  makefile("d", 5);
  testing::internal::CaptureStdout();
  doit(".");
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(v.size(), 4u);
  // After the walk: b vanishes, c becomes a folder.
  fs::remove(root / "sub" / "b");
  fs::remove(root / "c");
  makefile("c/inner", 1);

  std::sort(v.begin(), v.end(), cmp);
  std::ostringstream console, log;
  runstate st;
  st.console = &console;
  st.myfile = &log;
  st.sizey = static_cast<int>(v.size());
  testing::internal::CaptureStderr();
  discplan plan;
  fillall(
      st, v,
      [this](std::string_view file, int num, double size) {
        return mv(std::string(file), num, size);
      },
      plan);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(st.notmoved, 2);
  EXPECT_EQ(st.counter, 4);
  EXPECT_TRUE(isfile("Disc1/a", 30));
  EXPECT_TRUE(isfile("Disc1/d", 5));
  EXPECT_TRUE(isfile("c/inner", 1));
  EXPECT_FALSE(exists("Disc1/c"));
  EXPECT_FALSE(exists("Disc1/sub/b"));
  EXPECT_NE(err.find("Not moved: " + P("sub/b")), std::string::npos) << err;
  EXPECT_NE(err.find("Not moved: " + P("c")), std::string::npos) << err;
  EXPECT_NE(log.str().find("Disc 1 Bytes= 35\n"), std::string::npos) << log.str();
}

} // namespace
