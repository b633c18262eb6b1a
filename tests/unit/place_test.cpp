#include "relocation/discname.h"

#include <gtest/gtest.h>

namespace {

TEST(PlacefileTest, PutsTheDiscFolderDirectlyInTheRoot) {
  struct row {
    std::string root;
    std::string file;
    int num;
    char sep;
    std::vector<std::string> folders;
    std::string destination;
  };
  const row rows[] = {
      // The worked example of an ordinary root.
      {"C:\\data", "C:\\data\\x.bin", 1, '\\', {"C:\\data\\Disc1\\"}, "C:\\data\\Disc1\\x.bin"},
      {"C:\\data",
       "C:\\data\\a\\x.bin",
       1,
       '\\',
       {"C:\\data\\Disc1\\", "C:\\data\\Disc1\\a\\"},
       "C:\\data\\Disc1\\a\\x.bin"},
      {"C:\\data",
       "C:\\data\\a\\b\\x.bin",
       1,
       '\\',
       {"C:\\data\\Disc1\\", "C:\\data\\Disc1\\a\\", "C:\\data\\Disc1\\a\\b\\"},
       "C:\\data\\Disc1\\a\\b\\x.bin"},
      {"/data",
       "/data/a/x.bin",
       12,
       '/',
       {"/data/Disc12/", "/data/Disc12/a/"},
       "/data/Disc12/a/x.bin"},
      // A file from an earlier run's disc folder.
      {"/data",
       "/data/Disc1/x.bin",
       2,
       '/',
       {"/data/Disc2/", "/data/Disc2/Disc1/"},
       "/data/Disc2/Disc1/x.bin"},
      // Top folders: the walk doubles the separator for files directly in them.
      {"C:\\", "C:\\\\x.bin", 1, '\\', {"C:\\Disc1\\"}, "C:\\Disc1\\x.bin"},
      {"C:\\",
       "C:\\a\\b\\x.bin",
       3,
       '\\',
       {"C:\\Disc3\\", "C:\\Disc3\\a\\", "C:\\Disc3\\a\\b\\"},
       "C:\\Disc3\\a\\b\\x.bin"},
      {"/", "//x.bin", 1, '/', {"/Disc1/"}, "/Disc1/x.bin"},
      {"/", "/a/x.bin", 10, '/', {"/Disc10/", "/Disc10/a/"}, "/Disc10/a/x.bin"},
      // Separators below the root stand in the destination as in the file's path.
      {"/data",
       "/data/a//x.bin",
       1,
       '/',
       {"/data/Disc1/", "/data/Disc1/a/"},
       "/data/Disc1/a//x.bin"},
      // On Linux a backslash is part of a name.
      {"/data", "/data/a\\b.txt", 1, '/', {"/data/Disc1/"}, "/data/Disc1/a\\b.txt"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.root + " | " + r.file);
    placement p = placefile(r.root, r.file, r.num, r.sep);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.folders, r.folders);
    EXPECT_EQ(p.destination, r.destination);
  }
}

TEST(PlacefileTest, RefusesAPathThatIsNotBelowTheRoot) {
  struct row {
    std::string root;
    std::string file;
  };
  const row rows[] = {
      {"/data", "/other/x.bin"},
      {"/data", "/database/x.bin"}, // the root's text, but not followed by a separator
      {"/data", "/data"},
      {"/data", "/data/"},
      {"/data", "/x/data/y.bin"},
      {"C:\\data", "c:\\data\\x.bin"}, // letter case counts
      {"", "/x.bin"},
      {"/data", "/data/a/../../etc/x.bin"}, // climbs out of the root
      {"/data", "/data/./x.bin"},
      {"C:\\data", "C:\\data\\a/..\\x.bin"}, // the other separator on Windows
      {"C:\\data", "C:\\data\\D:x.bin"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.root + " | " + r.file);
    EXPECT_FALSE(
        placefile(r.root, r.file, 1, r.root.find('\\') != std::string::npos ? '\\' : '/').ok);
  }
}

} // namespace
