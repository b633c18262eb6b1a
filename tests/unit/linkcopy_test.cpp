// Links and copies of one file, the progress line, and the places of a log's
// files: on real folders, natively and under Wine.
#include "linkcopy/copyfile.h"
#include "linkcopy/modes.h"
#include "linkcopy/progress.h"
#include "linkcopy/where.h"
#include "manifest/manifest.h"
#include "plan/media.h"
#include "planner/run.h"
#include "platform/errors.h"
#include "platform/testing.h"
#include "testtree.h"

#include <sstream>

namespace {

class LinkCopyTest : public treetest {
protected:
  void SetUp() override {
    treetest::SetUp();
    makefolder("src");
    makefolder("dst");
    ASSERT_FALSE(platform::holdcwd(top));
    ASSERT_FALSE(platform::holdbelow(top, "src", src));
    ASSERT_FALSE(platform::holdbelow(top, "dst", dst));
  }
  void TearDown() override {
    // Held folders cannot be removed on Windows: let go of them first.
    top = platform::folder{};
    src = platform::folder{};
    dst = platform::folder{};
    treetest::TearDown();
  }
  // Writes `bytes` of varied data to src/name.
  std::string writedata(const std::string &name, std::size_t bytes) {
    std::string data(bytes, '\0');
    std::mt19937 gen(static_cast<unsigned>(bytes));
    for (char &c : data)
      c = static_cast<char>(gen());
    std::ofstream(root / "src" / name, std::ios::binary) << data;
    return data;
  }
  std::string read(const std::string &rel) {
    std::ifstream in(root / fs::path(rel), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  platform::folder top, src, dst;
};

TEST_F(LinkCopyTest, CopiesBytesAndTimeUnderTheRealNameOnly) {
  struct row {
    std::size_t bytes;
    bool verify;
    bool hashed; // the bytes through the program, their digest on the way
  };
  // Empty, one piece, several pieces of the copy loop; a digest taken on
  // the way (a small file) or beside the copy (a large one).
  const row rows[] = {{0, false, false},
                      {1, true, false},
                      {300000, false, false},
                      {(std::size_t{9} << 20) + 7, true, false},
                      {0, false, true},
                      {300000, false, true},
                      {(std::size_t{9} << 20) + 7, false, true}};
  int n = 0;
  for (const row &r : rows) {
    const std::string name = "f" + std::to_string(n++);
    SCOPED_TRACE(name);
    const std::string data = writedata(name, r.bytes);
    fs::last_write_time(root / "src" / name,
                        fs::file_time_type::clock::now() - std::chrono::hours(50));
    std::int64_t seen = 0;
    platform::entryinfo made, orig, from;
    std::string temp;
    platform::digest d{};
    ASSERT_FALSE(copyinto(
        src, name, dst, n, nullptr, static_cast<std::int64_t>(r.bytes), r.verify,
        [&](std::int64_t b) { seen += b; }, made, from, temp, false, r.hashed ? &d : nullptr));
    EXPECT_EQ(read("dst/" + name), data);
    if (r.hashed) {
      platform::digest there;
      std::int64_t bytes = 0;
      ASSERT_FALSE(manifest::hashfile(dst, name, there, bytes));
      EXPECT_EQ(manifest::hex(d), manifest::hex(there));
    }
    EXPECT_EQ(seen, static_cast<std::int64_t>(r.bytes));
    EXPECT_FALSE(exists("dst/" + tempname(n)));
    ASSERT_FALSE(platform::measureat(src, name, orig));
    EXPECT_EQ(made.size, static_cast<std::int64_t>(r.bytes));
    EXPECT_TRUE(sametime(made.mtime, orig.mtime, 2000000000));
    EXPECT_NE(made.id, orig.id);
    EXPECT_EQ(read("src/" + name), data); // the original untouched
  }
}

TEST_F(LinkCopyTest, ReadBackFindsACopyThatIsNotItsOriginal) {
  // Bytes spoilt on their way to the device: the read-back tells, and no
  // copy stands under its real name or a temporary one; without it the copy
  // would stand.
  if (platform::sep == '\\')
    GTEST_SKIP() << "the writes are spoilt on Linux only";
  // A small file's bytes pass through the program; a large one is copied
  // by the system while a second thread hashes its original.
  for (const std::size_t size : {std::size_t{300000}, std::size_t{5} << 20}) {
    SCOPED_TRACE(size);
    const std::string data = writedata("spoilt", size);
    platform::entryinfo made, from;
    std::string temp;
    platform::spoilwrites(true);
    const std::error_code ec =
        copyinto(src, "spoilt", dst, 1, nullptr, static_cast<std::int64_t>(size), true, nullptr,
                 made, from, temp);
    platform::spoilwrites(false);
    EXPECT_EQ(ec, discmixerr::copy_differs);
    EXPECT_FALSE(exists("dst/spoilt"));
    EXPECT_FALSE(exists("dst/" + tempname(1)));
    EXPECT_EQ(read("src/spoilt"), data);
  }
}

TEST_F(LinkCopyTest, RefusesWithoutLeavingAnything) {
  writedata("a", 5000);
  makefile("dst/taken", 3);
  struct row {
    const char *name;
    std::string file;
    std::int64_t expect;
    std::error_code why;
  };
  const row rows[] = {
      {"size changed since the walk", "a", 4000, discmixerr::changed},
      {"real name taken", "taken", -1, std::make_error_code(std::errc::file_exists)},
      {"no such file", "none", -1, std::make_error_code(std::errc::no_such_file_or_directory)},
  };
  makefile("src/taken", 10);
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    platform::entryinfo made, from;
    std::string temp;
    EXPECT_EQ(copyinto(src, r.file, dst, 1, nullptr, r.expect, false, nullptr, made, from, temp),
              r.why);
    EXPECT_FALSE(exists("dst/" + tempname(1)));
    EXPECT_EQ(linkinto(src, r.file, dst, r.expect, made), r.why);
  }
  EXPECT_TRUE(isfile("dst/taken", 3)); // never replaced
  EXPECT_FALSE(exists("dst/a"));
}

TEST_F(LinkCopyTest, LinksTheSameFile) {
  writedata("a", 100);
  platform::entryinfo made, orig;
  ASSERT_FALSE(linkinto(src, "a", dst, 100, made));
  ASSERT_FALSE(platform::measureat(src, "a", orig));
  EXPECT_EQ(made.id, orig.id);
  EXPECT_EQ(made.device, orig.device);
  EXPECT_EQ(orig.links, 2u);
  EXPECT_FALSE(linkprobe(top));
  EXPECT_FALSE(exists(".discmix-linktest.part"));
  EXPECT_FALSE(exists(".discmix-linktest2.part"));
}

TEST_F(LinkCopyTest, RemovesTemporaryFilesButNoRealOne) {
  // A log of two copies, the second killed while it was written; a source
  // file whose real name is the first copy's temporary name; a file of the
  // user's that held the name the second copy tried first, so that it went
  // on to the next.
  const std::string t2 = tempname(2), t1 = tempname(1), t3 = tempname(3);
  const std::string text =
      movelog::headerline(movelog::logmode::copy, "size 9 pack fewest", rootdir) + "\nDisc 1:\n" +
      P("x") + " : 5 : 1\ntemporary: " + t1 + "\ncopied: 5 1\n" + P(t1) +
      " : 5 : 2\ntemporary: " + t3 + "\ntemporary: " + t2 + "\n";
  const movelog::logread r = movelog::readmoves(text);
  ASSERT_EQ(r.problem, "");
  makefile("dst/Disc1/" + t1, 5); // the real copy of the file named like a temporary
  makefile("dst/Disc1/" + t2, 2); // left by the killed copy
  makefile("dst/Disc1/" + t3, 7); // the user's own, passed by
  EXPECT_EQ(removetemps(r, dst), 1);
  EXPECT_TRUE(isfile("dst/Disc1/" + t1, 5));
  EXPECT_FALSE(exists("dst/Disc1/" + t2));
  EXPECT_TRUE(isfile("dst/Disc1/" + t3, 7));
}

TEST_F(LinkCopyTest, ATemporaryNameTakenByAnotherFileIsPassedBy) {
  writedata("a", 100);
  makefile("dst/" + tempname(4), 3); // someone else's file
  std::vector<std::string> recorded;
  platform::entryinfo made, from;
  std::string temp;
  ASSERT_FALSE(copyinto(
      src, "a", dst, 4,
      [&](const std::string &name) {
        recorded.push_back(name);
        return true;
      },
      100, false, nullptr, made, from, temp));
  EXPECT_EQ(recorded, (std::vector<std::string>{tempname(4), tempname(4, 1)}));
  EXPECT_TRUE(isfile("dst/" + tempname(4), 3)); // never taken over
  EXPECT_FALSE(exists("dst/" + tempname(4, 1)));
  EXPECT_TRUE(isfile("dst/a", 100));
}

TEST(LinkCopyText, StatusLineFitsAndNamesTheFile) {
  progress p;
  p.disc = 3;
  p.files = 10;
  p.filesdone = 4;
  p.bytes = 10 << 20;
  p.bytesdone = 5 << 20;
  p.current = "/photos/2024/a very long folder name/IMG_0001.JPG";
  const std::string full = statusline(p, 2.0, 200);
  EXPECT_NE(full.find("Disc 3"), std::string::npos) << full;
  EXPECT_NE(full.find("4/10 files"), std::string::npos) << full;
  EXPECT_NE(full.find("5.0 MiB/10.0 MiB"), std::string::npos) << full;
  EXPECT_NE(full.find("2.5 MiB/s"), std::string::npos) << full;
  // The bytes left take 2 s at their rate, the files left 3 s at theirs:
  // the longer one is told.
  EXPECT_NE(full.find("0:03 left"), std::string::npos) << full;
  EXPECT_NE(full.find(p.current), std::string::npos) << full;
  for (int width : {20, 60, 79}) {
    SCOPED_TRACE(width);
    const std::string cut = statusline(p, 2.0, width);
    EXPECT_LE(cut.size(), static_cast<std::size_t>(width));
  }
  const std::string cut = statusline(p, 2.0, 90);
  EXPECT_NE(cut.find("IMG_0001.JPG"), std::string::npos) << cut; // its end stays
}

TEST(LinkCopyText, StatusLineCutsBetweenCharacters) {
  // A terminal shows a character a column: a name of two-byte letters is
  // cut by characters, never inside one, and fills the width.
  progress p;
  p.disc = 1;
  p.files = 2;
  p.bytes = 100;
  p.current = "/photos/ünïcödé dir/fïlé_ëëëëëëëëëëëëëëëëëëëëëë_40.bin";
  for (int width : {60, 79, 119}) {
    SCOPED_TRACE(width);
    const std::string line = statusline(p, 1.0, width);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      if ((c & 0xC0) == 0x80)
        continue;
      ++chars;
      // A lead byte has every continuation byte it promises.
      const std::size_t more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      for (std::size_t k = 1; k <= more; ++k)
        ASSERT_TRUE(i + k < line.size() && (static_cast<unsigned char>(line[i + k]) & 0xC0) == 0x80)
            << line;
    }
    // Cut where it is longer than the width, whole where it fits.
    if (line.find("...") != std::string::npos) {
      EXPECT_EQ(chars, static_cast<std::size_t>(width)) << line;
    } else {
      EXPECT_LE(chars, static_cast<std::size_t>(width)) << line;
      EXPECT_NE(line.find(p.current), std::string::npos) << line;
    }
    EXPECT_NE(line.find("_40.bin"), std::string::npos) << line;
  }
}

TEST(LinkCopyText, DiscLineOnlyWhenTheDiscIsDone) {
  std::ostringstream out;
  progress p;
  p.out = &out;
  p.target = "/t";
  p.discs[2].files = 2;
  startprogress(p);
  filehandled(p, 2, true, false, 10);
  EXPECT_EQ(out.str(), "");
  filehandled(p, 2, true, true, 0);
  const std::string sep(1, platform::sep);
  EXPECT_EQ(out.str(),
            "Disc 2: 1 file copied (10 bytes) into /t" + sep + "Disc2, 1 already there\n");
  endprogress(p);
  EXPECT_EQ(out.str(),
            "Disc 2: 1 file copied (10 bytes) into /t" + sep + "Disc2, 1 already there\n");
}

TEST(LinkCopyText, TimesAtTheirFileSystemsStep) {
  using T = platform::filetime;
  EXPECT_TRUE(sametime(T{0, 5}, T{0, 5}, 1));
  EXPECT_FALSE(sametime(T{0, 5}, T{0, 6}, 1));
  EXPECT_TRUE(sametime(T{1, 0}, T{2, 999999999}, 2000000000));
  EXPECT_FALSE(sametime(T{1, 0}, T{3, 0}, 2000000000));
  // Far beyond what nanoseconds in 64 bits hold, and far apart.
  EXPECT_TRUE(sametime(T{10000000000, 1}, T{10000000000, 1}, 1));
  EXPECT_FALSE(sametime(T{-10000000000, 0}, T{10000000000, 0}, 2000000000));
}

TEST(LinkCopyText, PlanTextNamesWhatShapesThePlan) {
  runrequest a, b;
  b.pack = packer::fewest;
  b.dvd = 700.0 * 1024 * 1024;
  EXPECT_EQ(plantext(a), "size 4693641820 pack largest-first");
  EXPECT_EQ(plantext(b), "size 734003200 pack fewest");
  b.media = findmedium("dvd+r");
  EXPECT_EQ(plantext(b), "media dvd+r pack fewest");
  b.wholefolders = 2;
  EXPECT_EQ(plantext(b), "media dvd+r pack fewest whole-folders 2");
}

} // namespace
