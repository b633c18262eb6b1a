// The Windows side of the platform layer through its seam: UTF-8 names, long
// paths, spellings of one folder, held folders, measured moves, the move log
// and files that another program holds open. Runs under Wine; where Wine
// behaves otherwise than Windows, the test says so.
#include "catalogue/walk.h"
#include "platform/errors.h"
#include "platform/testing.h"
#include "testtree.h"

#include <windows.h>

#include <functional>
#include <map>
#include <vector>

namespace {

std::wstring wide(const std::string &s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The extended-length form of a UTF-8 path: names ending in a dot or a blank
// are made as they are.
std::wstring longform(const std::string &full) {
  return L"\\\\?\\" + wide(full);
}

// Removes everything below the folder `w` (extended form), names that the
// runtime's own removal cannot name ("dot.", "blank ") included.
void removebelow(const std::wstring &w) {
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileW((w + L"\\*").c_str(), &fd);
  if (f == INVALID_HANDLE_VALUE)
    return;
  do {
    const std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..")
      continue;
    const std::wstring p = w + L"\\" + name;
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      removebelow(p);
      RemoveDirectoryW(p.c_str());
    } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      RemoveDirectoryW(p.c_str());
    } else {
      DeleteFileW(p.c_str());
    }
  } while (FindNextFileW(f, &fd));
  FindClose(f);
}

class WindowsPlatformTest : public treetest {
protected:
  void TearDown() override {
    removebelow(longform(rootdir));
    treetest::TearDown();
  }
};

// Creates the file `full` (UTF-8, full path) of `size` bytes.
void createfile(const std::string &full, std::int64_t size) {
  HANDLE f = CreateFileW(longform(full).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE) << full << ": " << GetLastError();
  LARGE_INTEGER at;
  at.QuadPart = size;
  SetFilePointerEx(f, at, nullptr, FILE_BEGIN);
  SetEndOfFile(f);
  CloseHandle(f);
}

std::int64_t sizeof_(const std::string &full) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(longform(full).c_str(), GetFileExInfoStandard, &d))
    return -1;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) |
                                   d.nFileSizeLow);
}

std::map<std::string, double> walked() {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  doit(".");
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  std::map<std::string, double> out;
  for (const files &f : v)
    out[f.file.str()] = f.size;
  return out;
}

// Names that the code page cannot say, that only look alike, or that the
// plain Win32 path rules would cut.
const char *const names[] = {
    "日本語.txt",
    "Кириллица.txt",
    "\xF0\x9F\x98\x80.bin",
    "café.txt",
    "a.txt",
    "ā.txt",
    "dot.",
    "blank ",
    "full\xEF\xBC\xBCwidth.txt",
    "\xCE\xA9mega.txt", // Greek capital omega beside the ohm sign below
    "\xE2\x84\xA6mega.txt",
};

TEST_F(WindowsPlatformTest, EveryNameIsCataloguedAsItselfWithItsSize) {
  std::map<std::string, double> expected;
  std::int64_t size = 1;
  for (const char *n : names) {
    createfile(P(n), size);
    expected[P(n)] = static_cast<double>(size);
    ++size;
  }
  EXPECT_EQ(walked(), expected);
}

TEST_F(WindowsPlatformTest, ANameWithTheReplacementCharacterIsSkippedByName) {
  // Under Wine a Unix name that is not UTF-8 lists so, and a move would give
  // it the character's own bytes: such a file or folder stays, named.
  createfile(P("keep.txt"), 3);
  createfile(P("lat\xEF\xBF\xBDin1.txt"), 4);
  ASSERT_TRUE(CreateDirectoryW(longform(P("dir\xEF\xBF\xBD")).c_str(), nullptr));
  createfile(P("dir\xEF\xBF\xBD/inner.txt"), 5);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  walkstate w;
  doit(".", w);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  std::map<std::string, double> got;
  for (const files &f : v)
    got[f.file.str()] = f.size;
  EXPECT_EQ(got, (std::map<std::string, double>{{P("keep.txt"), 3}}));
  EXPECT_EQ(w.errors, 2);
  for (const char *n : {"lat\xEF\xBF\xBDin1.txt", "dir\xEF\xBF\xBD"})
    EXPECT_NE(err.find(P(n) + ": its name holds the replacement character"), std::string::npos)
        << n << "\n"
        << err;
}

TEST_F(WindowsPlatformTest, EveryNameMovesByItsHeldFolderAndBack) {
  platform::folder here, disc;
  ASSERT_FALSE(platform::holdcwd(here));
  bool created = false;
  ASSERT_FALSE(platform::holdorcreate(here, "Disc1", disc, created));
  EXPECT_TRUE(created);
  for (const char *n : names) {
    SCOPED_TRACE(n);
    createfile(P(n), 3);
    EXPECT_FALSE(platform::moveat(here, n, disc, n, 3));
    EXPECT_EQ(sizeof_(P(std::string("Disc1/") + n)), 3);
    EXPECT_EQ(sizeof_(P(n)), -1);
    EXPECT_FALSE(platform::moveat(disc, n, here, n, 3));
    EXPECT_EQ(sizeof_(P(n)), 3);
  }
}

TEST_F(WindowsPlatformTest, PathsPastTheOldLimitsWorkInTheWalkAndTheMove) {
  // Under Wine 8 extended-length paths end near 4,000 characters (Linux's
  // PATH_MAX); Windows takes 32,767.
  for (std::size_t levels : {2u, 6u}) {
    SCOPED_TRACE(levels);
    std::string rel = "L" + std::to_string(levels);
    platform::folder made;
    ASSERT_FALSE(platform::holdfolder(P(rel), made));
    for (std::size_t i = 0; i < levels; ++i) {
      rel += '/' + std::string(200, static_cast<char>('a' + i));
      ASSERT_FALSE(platform::holdfolder(P(rel), made));
    }
    const std::string file = P(rel + "/deep.bin");
    EXPECT_GT(file.size(), levels * 200);
    createfile(file, 7);
    resetglobals();
    ASSERT_FALSE(platform::changedir(P("L" + std::to_string(levels))));
    EXPECT_EQ(walked(), (std::map<std::string, double>{{file, 7}}));
    ASSERT_FALSE(platform::changedir(rootdir));
    // Held level by level from the root, moved up and back down.
    platform::folder root, deep;
    ASSERT_FALSE(platform::holdcwd(root));
    std::string below = rel;
    for (char &c : below)
      if (c == '/')
        c = '\\';
    ASSERT_FALSE(platform::holdbelow(root, below, deep));
    EXPECT_EQ(deep.path, P(rel));
    EXPECT_FALSE(platform::moveat(deep, "deep.bin", root, "up.bin", 7));
    EXPECT_EQ(sizeof_(P("up.bin")), 7);
    EXPECT_FALSE(platform::moveat(root, "up.bin", deep, "deep.bin", 7));
    EXPECT_EQ(sizeof_(file), 7);
    // The working folder goes there too, past the 260 of the process's own.
    ASSERT_FALSE(platform::changedir(P(rel)));
    std::string cwd;
    ASSERT_FALSE(platform::currentdir(cwd));
    EXPECT_EQ(cwd, P(rel));
    std::int64_t len = 0;
    EXPECT_FALSE(platform::filelength("deep.bin", len));
    EXPECT_EQ(len, 7);
    ASSERT_FALSE(platform::changedir(rootdir));
    resetglobals();
  }
}

TEST_F(WindowsPlatformTest, APathLongerThanTheSystemTakesIsRefusedByName) {
  std::string huge = P("x");
  while (huge.size() < platform::maxpath + 10)
    huge += "\\" + std::string(200, 'n');
  platform::folder f;
  EXPECT_EQ(platform::holdfolder(huge, f), std::errc::filename_too_long);
  std::int64_t len;
  EXPECT_EQ(platform::filelength(huge.c_str(), len), std::errc::filename_too_long);
  EXPECT_EQ(platform::changedir(huge), std::errc::filename_too_long);
}

TEST_F(WindowsPlatformTest, EverySpellingOfAFolderGivesTheSameWorkingFolder) {
  makefolder("Mixed Case/Inner");
  const std::string real = P("Mixed Case\\Inner");
  std::string upper = real, slashes = real;
  for (char &c : upper)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  for (char &c : slashes)
    if (c == '\\')
      c = '/';
  std::vector<std::string> spellings = {real,
                                        upper,
                                        slashes,
                                        real + "\\",
                                        real + "/",
                                        P("Mixed Case\\.\\Inner\\..\\Inner"),
                                        P("mixed case\\inner")};
  wchar_t shortname[32768];
  DWORD n = GetShortPathNameW(longform(real).c_str(), shortname, 32768);
  std::string shortform;
  if (n > 0 && n < 32768) {
    for (DWORD i = 4; i < n; ++i)
      shortform += static_cast<char>(shortname[i]);
    if (shortform != real)
      spellings.push_back(shortform);
  }
  for (const std::string &s : spellings) {
    SCOPED_TRACE(s);
    // The working folder takes the one spelling, so that a run's log and an
    // undo named in another way agree byte for byte.
    ASSERT_FALSE(platform::changedir(s));
    std::string cwd;
    ASSERT_FALSE(platform::currentdir(cwd));
    EXPECT_EQ(cwd, real);
    ASSERT_FALSE(platform::changedir(rootdir));
  }
}

TEST_F(WindowsPlatformTest, SamePathComparesAsTheFileSystemDoes) {
  struct row {
    const char *a, *b;
    bool same;
  };
  const row rows[] = {
      {"C:\\Photos\\x", "c:\\photos\\X", true},
      {"C:\\Photos\\x", "C:/Photos/x", true},
      {"C:\\Photos\\", "C:\\Photos", true},
      {"C:\\Photos\\\\x", "C:\\Photos\\x", true},
      {"C:\\", "c:/", true},
      {"\\\\srv\\share\\a", "//SRV/share/A", true},
      {"C:\\\xC3\xA4", "C:\\\xC3\x84", true}, // ä and Ä
      {"C:\\a.txt", "C:\\\xC4\x81.txt", false},
      {"C:\\Photos", "C:\\Photos2", false},
      {"C:\\dot.", "C:\\dot", false},
      {"C:\\", "D:\\", false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.a) + " | " + r.b);
    EXPECT_EQ(platform::samepath(r.a, r.b), r.same);
    EXPECT_EQ(platform::samepath(r.b, r.a), r.same);
  }
}

TEST_F(WindowsPlatformTest, OnlyUtf8TextNamesAFile) {
  struct row {
    std::string text;
    bool ok;
  };
  const row rows[] = {
      {"plain.txt", true},
      {"caf\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xED\xA0\x80", true},              // a lone surrogate, as NTFS may hold one
      {"caf\xE9", false},                  // Latin-1: a log written in a code page
      {"\x82\xA0", false},                 // Shift-JIS
      {"\xC0\xAF", false},                 // an overlong '/'
      {"\xED\xA0\xBD\xED\xB8\x80", false}, // a pair written as two surrogates
      {"\xF4\x90\x80\x80", false},         // past U+10FFFF
      {"\xE6\x97", false},                 // cut short
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(platform::encodable(r.text), r.ok);
    if (!r.ok) {
      platform::folder f;
      EXPECT_EQ(platform::holdfolder(P(r.text), f), discmixerr::not_unicode);
    }
  }
}

TEST_F(WindowsPlatformTest, TheMoveLogIsOursAloneWritesCrLfAndReadsBack) {
  platform::folder here;
  ASSERT_FALSE(platform::holdcwd(here));
  platform::logfile log, second, reader;
  EXPECT_EQ(platform::openlog(here, logname, false, reader), std::errc::no_such_file_or_directory);
  ASSERT_FALSE(platform::openlog(here, logname, true, log));
  // Any other opener, this one again included, is refused at once; another
  // discmix meets the folder's own lock before it comes to the log.
  EXPECT_EQ(platform::openlog(here, logname, true, second), discmixerr::log_in_use);
  EXPECT_EQ(platform::openlog(here, logname, false, reader), discmixerr::log_in_use);
  const std::string text = "Disc 1:\n\xE6\x97\xA5.txt : 3 : 1\n";
  ASSERT_FALSE(platform::writelog(log, text.data(), text.size()));
  std::string back;
  ASSERT_FALSE(platform::readlog(log, back));
  EXPECT_EQ(back, "Disc 1:\r\n\xE6\x97\xA5.txt : 3 : 1\r\n");
  // Reading did not move where the next line goes.
  ASSERT_FALSE(platform::writelog(log, "x\n", 2));
  ASSERT_FALSE(platform::readlog(log, back));
  EXPECT_EQ(back, "Disc 1:\r\n\xE6\x97\xA5.txt : 3 : 1\r\nx\r\n");
  ASSERT_FALSE(platform::emptylog(log));
  ASSERT_FALSE(platform::writelog(log, "y\n", 2));
  ASSERT_FALSE(platform::readlog(log, back));
  EXPECT_EQ(back, "y\r\n");
  log = platform::logfile();
  ASSERT_FALSE(platform::openlog(here, logname, false, reader));
  ASSERT_FALSE(platform::readlog(reader, back));
  EXPECT_EQ(back, "y\r\n");
}

TEST_F(WindowsPlatformTest, AMoveLogThatIsNoPlainFileIsRefused) {
  platform::folder here;
  ASSERT_FALSE(platform::holdcwd(here));
  struct row {
    const char *what;
    std::function<void()> make;
    discmixerr why;
  };
  const row rows[] = {
      {"folder", [&] { makefolder(logname); }, discmixerr::log_not_regular},
      {"hard link",
       [&] {
         makefile("other.txt", 4);
         ASSERT_TRUE(CreateHardLinkW(longform(P(logname)).c_str(), longform(P("other.txt")).c_str(),
                                     nullptr));
       },
       discmixerr::log_has_links},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all(root / logname);
    r.make();
    platform::logfile log;
    EXPECT_EQ(platform::openlog(here, logname, true, log), r.why);
    EXPECT_FALSE(log.open());
  }
  EXPECT_EQ(sizeof_(P("other.txt")), 4);
}

// Another program's handle on `full` with the given sharing.
struct holder {
  HANDLE f;
  holder(const std::string &full, DWORD share)
      : f(CreateFileW(longform(full).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0,
                      nullptr)) {}
  ~holder() { CloseHandle(f); }
};

TEST_F(WindowsPlatformTest, AFileInUseIsSkippedOrStaysWithThatReason) {
  makefile("locked.bin", 5);
  makefile("readonly-share.bin", 6);
  holder nosharing(P("locked.bin"), 0);
  holder readsharing(P("readonly-share.bin"), FILE_SHARE_READ);
  ASSERT_NE(nosharing.f, INVALID_HANDLE_VALUE);
  ASSERT_NE(readsharing.f, INVALID_HANDLE_VALUE);
  // Not readable: the catalogue leaves it out, and says why.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  doit(".");
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Skipped: " + P("locked.bin") + ": in use by another program"),
            std::string::npos)
      << err;
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].file, P("readonly-share.bin"));
  // Readable, but its holder does not share its deletion: it cannot move.
  platform::folder here, disc;
  bool created;
  ASSERT_FALSE(platform::holdcwd(here));
  ASSERT_FALSE(platform::holdorcreate(here, "Disc1", disc, created));
  for (const char *n : {"locked.bin", "readonly-share.bin"}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(platform::moveat(here, n, disc, n), discmixerr::in_use);
    EXPECT_TRUE(exists(n));
    EXPECT_FALSE(exists(std::string("Disc1/") + n));
  }
}

TEST_F(WindowsPlatformTest, AMoveMeasuresAtTheMoveAndNeverReplaces) {
  makefile("grew.bin", 10);
  makefile("taken.bin", 1);
  makefile("Disc1/taken.bin", 2);
  makefolder("folder");
  platform::folder here, disc;
  bool created;
  ASSERT_FALSE(platform::holdcwd(here));
  ASSERT_FALSE(platform::holdorcreate(here, "Disc1", disc, created));
  EXPECT_FALSE(created);
  struct row {
    const char *name;
    std::int64_t expect;
    std::error_code why;
  };
  const row rows[] = {
      {"grew.bin", 9, discmixerr::changed},
      {"taken.bin", 1, std::make_error_code(std::errc::file_exists)},
      {"folder", -1, std::make_error_code(std::errc::is_a_directory)},
      {"missing.bin", -1, std::make_error_code(std::errc::no_such_file_or_directory)},
      {"..", -1, discmixerr::not_below_root},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(platform::moveat(here, r.name, disc, r.name, r.expect), r.why);
  }
  EXPECT_TRUE(isfile("grew.bin", 10));
  EXPECT_TRUE(isfile("taken.bin", 1));
  EXPECT_TRUE(isfile("Disc1/taken.bin", 2));
  EXPECT_FALSE(platform::moveat(here, "grew.bin", disc, "grew.bin", 10));
  EXPECT_TRUE(isfile("Disc1/grew.bin", 10));
}

TEST_F(WindowsPlatformTest, AHeldFolderCannotBeRenamedAndEmptyOnesAreRemoved) {
  makefolder("held/inner");
  makefile("full/x", 1);
  makefolder("empty");
  platform::folder here, held;
  ASSERT_FALSE(platform::holdcwd(here));
  ASSERT_FALSE(platform::holdbelow(here, "held", held));
  EXPECT_EQ(held.path, P("held"));
  EXPECT_FALSE(MoveFileExW(longform(P("held")).c_str(), longform(P("moved")).c_str(), 0));
  EXPECT_TRUE(exists("held/inner"));
  struct row {
    const char *name;
    std::error_code why;
  };
  const row rows[] = {
      {"full", std::make_error_code(std::errc::directory_not_empty)},
      {"full\\x", discmixerr::not_below_root},
      {"empty", {}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(platform::removeat(here, r.name), r.why);
  }
  EXPECT_TRUE(isfile("full/x", 1));
  EXPECT_FALSE(exists("empty"));
  platform::folder out;
  EXPECT_EQ(platform::holdbelow(here, "held\\..\\full", out), discmixerr::not_below_root);
  EXPECT_EQ(platform::holdbelow(here, "full\\x", out), std::errc::not_a_directory);
}

TEST_F(WindowsPlatformTest, ALinkOrJunctionIsRefusedAtEveryLevel) {
  makefolder("target/inner");
  makefile("target/inner/f", 1);
  // Windows wants the right to make links (developer mode or administrator).
  // Wine 8 says it made one and makes nothing: there the Unix links of the
  // end-to-end tests stand in.
  const bool made = CreateSymbolicLinkW(longform(P("link")).c_str(), L"target",
                                        SYMBOLIC_LINK_FLAG_DIRECTORY |
                                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  if (!made || GetFileAttributesW(longform(P("link")).c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no link could be made here";
  platform::folder here, out;
  bool created;
  ASSERT_FALSE(platform::holdcwd(here));
  EXPECT_EQ(platform::holdbelow(here, "link", out), discmixerr::symlink_skipped);
  EXPECT_EQ(platform::holdbelow(here, "link\\inner", out), discmixerr::symlink_skipped);
  EXPECT_EQ(platform::holdorcreate(here, "link", out, created), discmixerr::symlink_skipped);
  EXPECT_EQ(platform::removeat(here, "link"), discmixerr::symlink_skipped);
  EXPECT_EQ(platform::enterfolder("link"), discmixerr::symlink_skipped);
  platform::entryinfo info;
  ASSERT_FALSE(platform::measureat(here, "link", info));
  EXPECT_EQ(info.type, platform::entryinfo::link);
  EXPECT_TRUE(exists("target/inner/f"));
}

TEST_F(WindowsPlatformTest, MeasureTellsKindSizeIdentityAndReadability) {
  makefile("one.bin", 12);
  makefolder("dir");
  ASSERT_TRUE(
      CreateHardLinkW(longform(P("two.bin")).c_str(), longform(P("one.bin")).c_str(), nullptr));
  platform::folder here;
  ASSERT_FALSE(platform::holdcwd(here));
  platform::entryinfo one, two, dir;
  ASSERT_FALSE(platform::measureat(here, "one.bin", one));
  ASSERT_FALSE(platform::measureat(here, "two.bin", two));
  ASSERT_FALSE(platform::measureat(here, "dir", dir));
  EXPECT_EQ(one.type, platform::entryinfo::file);
  EXPECT_EQ(one.size, 12);
  EXPECT_EQ(one.links, 2u);
  EXPECT_TRUE(one.readable);
  EXPECT_EQ(one.id, two.id);
  EXPECT_EQ(one.device, two.device);
  EXPECT_GT(one.mtime.sec, 0);
  EXPECT_EQ(dir.type, platform::entryinfo::dir);
  EXPECT_FALSE(dir.readable);
  holder nosharing(P("one.bin"), 0);
  ASSERT_FALSE(platform::measureat(here, "two.bin", two));
  EXPECT_FALSE(two.readable);
}

} // namespace

// True when a folder stands at `full` (UTF-8, full path), named as it is.
bool isfolder(const std::string &full) {
  const DWORD attrs = GetFileAttributesW(longform(full).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(WindowsPlatformTest, LinksAndCopiesNameEveryListedName) {
  // Each name as the system holds it, and as the walk hands it on.
  struct row {
    const wchar_t *wide;
    const char *utf8;
  };
  const row rows[] = {
      {L"\x65E5\x672C\x8A9E.txt", "日本語.txt"},
      {L"\xD83D\xDE00.bin", "\xF0\x9F\x98\x80.bin"},
      {L"dot.", "dot."},
      {L"blank ", "blank "},
      {L"\xD800high.bin", "\xED\xA0\x80high.bin"}, // a surrogate without its partner
      {L"low\xDC00.bin", "low\xED\xB0\x80.bin"},
  };
  std::vector<const row *> made;
  for (const row &r : rows) {
    const std::wstring w = longform(rootdir) + L"\\" + r.wide;
    HANDLE f = CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    // Wine keeps Unix names in UTF-8, which has no lone surrogate.
    if (f == INVALID_HANDLE_VALUE)
      continue;
    DWORD n = 0;
    WriteFile(f, "12345", 5, &n, nullptr);
    CloseHandle(f);
    made.push_back(&r);
  }
  ASSERT_GE(made.size(), 4u);
  std::map<std::string, double> expected;
  for (const row *r : made)
    expected[P(r->utf8)] = 5;
  ASSERT_EQ(walked(), expected);

  platform::folder here, copies;
  ASSERT_FALSE(platform::holdcwd(here));
  ASSERT_FALSE(platform::holdfolder("copies", copies));
  for (const row *r : made) {
    SCOPED_TRACE(r->utf8);
    const std::wstring there = longform(P("copies")) + L"\\" + r->wide;
    EXPECT_FALSE(platform::hardlinkat(here, r->utf8, copies, r->utf8, 5));
    EXPECT_NE(GetFileAttributesW(there.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(platform::hardlinkat(here, r->utf8, copies, r->utf8, 5), std::errc::file_exists);
    platform::openfile in;
    platform::entryinfo info;
    ASSERT_FALSE(platform::openread(here, r->utf8, in, info));
    EXPECT_EQ(info.size, 5);
    EXPECT_EQ(info.links, 2u);
    EXPECT_FALSE(platform::closefile(in));
    EXPECT_FALSE(platform::removefileat(copies, r->utf8));
    EXPECT_EQ(GetFileAttributesW(there.c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

TEST_F(WindowsPlatformTest, AFolderForCopiesIsFoundFromTheWorkingFolderAsItIsNamed) {
  makefolder("sub");
  // The layer's working folder moves; the process's own stays at the root.
  ASSERT_FALSE(platform::changedir(P("sub")));
  struct row {
    std::string given;
    std::string expected; // '/'-separated below the root
  };
  const row rows[] = {
      {"out", "sub/out"},
      {"..\\up", "up"},
      {"trail.", "sub/trail."}, // kept as named, never cut to "trail"
      {"blank ", "sub/blank "},
      {P("full"), "full"},
      {"\\\\?\\" + P("ext"), "ext"},
      {"out\\", "sub/out"}, // there already: held as it is
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.given);
    platform::folder f;
    ASSERT_FALSE(platform::holdfolder(r.given, f));
    EXPECT_EQ(f.path, P(r.expected));
    EXPECT_TRUE(isfolder(P(r.expected)));
  }
  EXPECT_FALSE(isfolder(P("out")));
  EXPECT_FALSE(isfolder(P("trail")));
  platform::folder f;
  EXPECT_EQ(platform::holdfolder("caf\xE9", f), discmixerr::not_unicode);
}
