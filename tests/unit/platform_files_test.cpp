// Files written whole and put in place through the platform seam, the same
// on every system: names that are not ASCII included, which the runtime's
// streams would garble on Windows.
#include "platform/errors.h"
#include "platform/platform.h"

#include "testtree.h"

#include <string>

namespace {

using PlatformFilesTest = treetest;

// The whole of the regular file `name` of `dir`, read through the seam.
std::string readback(const platform::folder &dir, const std::string &name) {
  platform::openfile f;
  platform::entryinfo info;
  if (std::error_code ec = platform::openread(dir, name, f, info))
    return "(" + ec.message() + ")";
  std::string out;
  char buf[65536];
  for (;;) {
    std::size_t got = 0;
    if (platform::readat(f, static_cast<std::int64_t>(out.size()), buf, sizeof buf, got))
      return "(unreadable)";
    if (got == 0)
      return out;
    out.append(buf, got);
  }
}

// Creates the file `name` in `dir` with `text` through the seam.
void writefile(const platform::folder &dir, const std::string &name, const std::string &text) {
  platform::openfile f;
  ASSERT_FALSE(platform::createnew(dir, name, f)) << name;
  ASSERT_FALSE(platform::writeall(f, text.data(), text.size())) << name;
  ASSERT_FALSE(platform::closefile(f)) << name;
}

TEST_F(PlatformFilesTest, WriteAllWritesEveryByteAsItIs) {
  platform::folder here;
  ASSERT_FALSE(platform::holdcwd(here));
  // Line ends of both kinds, a NUL, and more than one write's worth.
  std::string big;
  for (std::size_t i = 0; big.size() < (3u << 20) + 7; ++i)
    big += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n") + std::string(1, '\0');
  struct row {
    const char *name;
    std::string text;
  };
  const row rows[] = {
      {"empty.txt", ""},
      {"lines.txt", "Disc1\nDisc2\r\n"},
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "caf\xC3\xA9\n"},
      {"big.bin", big},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    writefile(here, r.name, r.text);
    EXPECT_EQ(readback(here, r.name), r.text);
  }
  // A file open for reading only takes no write: it fails, it never says done.
  platform::openfile in;
  platform::entryinfo info;
  ASSERT_FALSE(platform::openread(here, "lines.txt", in, info));
  EXPECT_TRUE(platform::writeall(in, "x", 1));
  EXPECT_EQ(readback(here, "lines.txt"), "Disc1\nDisc2\r\n");
}

TEST_F(PlatformFilesTest, RenameOverReplacesOnlyARegularFile) {
  makefolder("folder/inner");
  platform::folder here;
  ASSERT_FALSE(platform::holdcwd(here));
  const std::string list = "\xE3\x83\xAA\xE3\x82\xB9\xE3\x83\x88.txt"; // not ASCII
  struct row {
    const char *what;
    std::string from, to;
    const char *before; // what stands at `to` first; null: nothing
    std::error_code why;
  };
  const row rows[] = {
      {"new name", "a.tmp", list, nullptr, {}},
      {"over a file", "b.tmp", list, "old list\n", {}},
      {"over a folder", "c.tmp", "folder", nullptr,
       std::make_error_code(std::errc::is_a_directory)},
      {"from nothing", "missing.tmp", "d.txt", nullptr,
       std::make_error_code(std::errc::no_such_file_or_directory)},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    const std::string text = std::string("from ") + r.what + "\n";
    if (r.from != "missing.tmp")
      writefile(here, r.from, text);
    if (r.before != nullptr) {
      ASSERT_FALSE(platform::removefileat(here, r.to));
      writefile(here, r.to, r.before);
    }
    EXPECT_EQ(platform::renameover(here, r.from, r.to), r.why);
    platform::entryinfo info;
    if (!r.why) {
      EXPECT_EQ(readback(here, r.to), text);
      EXPECT_EQ(platform::measureat(here, r.from, info), std::errc::no_such_file_or_directory);
    } else if (r.from != "missing.tmp") {
      EXPECT_EQ(readback(here, r.from), text);
    }
  }
  // A folder given as the file to rename is refused and stays.
  EXPECT_EQ(platform::renameover(here, "folder", "e.txt"), std::errc::is_a_directory);
  EXPECT_TRUE(exists("folder/inner"));
  EXPECT_FALSE(exists("e.txt"));
}

TEST_F(PlatformFilesTest, RenameFolderNeverReplacesAnything) {
  makefolder("made/inner");
  makefolder("empty");
  makefolder("full/x");
  makefile("file.txt", 3);
  platform::folder here;
  ASSERT_FALSE(platform::holdcwd(here));
  struct row {
    const char *what;
    const char *from, *to;
    std::error_code why;
  };
  const row rows[] = {
      {"over an empty folder", "made", "empty", std::make_error_code(std::errc::file_exists)},
      {"over a full folder", "made", "full", std::make_error_code(std::errc::file_exists)},
      {"over a file", "made", "file.txt", std::make_error_code(std::errc::file_exists)},
      {"a file given as the folder", "file.txt", "f2",
       std::make_error_code(std::errc::not_a_directory)},
      {"to a new name", "made", "\xE6\x97\xA5", {}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(platform::renamefolder(here, r.from, r.to), r.why);
    EXPECT_EQ(exists(r.from), static_cast<bool>(r.why));
  }
  // Through the seam: the runtime's narrow paths garble the name on Windows.
  platform::folder renamed;
  platform::entryinfo info;
  ASSERT_FALSE(platform::holdbelow(here, "\xE6\x97\xA5", renamed));
  EXPECT_FALSE(platform::measureat(renamed, "inner", info));
  EXPECT_TRUE(exists("empty") && exists("full/x") && exists("file.txt"));
}

} // namespace
