// Walk cases that only a POSIX file system can hold.
#include "catalogue/walk.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "relocation/move.h"

#include "testtree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace {

using PosixWalkTest = treetest;

std::string walkerr() {
  testing::internal::CaptureStderr();
  doit(".");
  return testing::internal::GetCapturedStderr();
}

TEST_F(PosixWalkTest, LinksFifosAndLoopsAreNamedAndNeverFollowed) {
  makefile("real/file.txt", 4);
  makefile("outside-target.txt", 9);
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  fs::create_directory_symlink(root, root / "real" / "loop");
  fs::create_directory_symlink("/", root / "toproot");
  fs::create_symlink(root / "outside-target.txt", root / "filelink");
  std::string err = walkerr();
  ASSERT_EQ(v.size(), 2u);
  for (const files &f : v)
    EXPECT_TRUE(f.file == P("real/file.txt") || f.file == P("outside-target.txt")) << f.file;
  for (const char *name : {"pipe", "real/loop", "toproot", "filelink"})
    EXPECT_NE(err.find("Skipped: " + P(name) + ": "), std::string::npos) << name << "\n" << err;
  EXPECT_NE(err.find("symbolic link"), std::string::npos);
}

TEST_F(PosixWalkTest, AFolderMeasuredByTwoThreadsGivesWhatOneGives) {
  // Enough entries of every kind that the second thread takes a share.
  std::vector<std::string> made;
  for (int i = 0; i < 40; ++i) {
    const std::string n = "e" + std::to_string(i);
    switch (i % 5) {
    case 0:
      makefile(n, i * 1000);
      break;
    case 1:
      makefolder(n);
      break;
    case 2:
      fs::create_symlink(root / "e0", root / n);
      break;
    case 3:
      ASSERT_EQ(::mkfifo((root / n).c_str(), 0600), 0);
      break;
    default:
      makefile(n, 0);
    }
    made.push_back(n);
  }
  made.push_back("missing");
  ASSERT_EQ(::chdir(root.c_str()), 0);
  std::vector<const char *> names;
  for (const std::string &n : made)
    names.push_back(n.c_str());
  platform::measurer *m = platform::startmeasurer();
  std::vector<platform::namemeasure> both;
  platform::measurenames(m, names, both);
  platform::stopmeasurer(m);
  ASSERT_EQ(both.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    std::int64_t length = -1;
    const std::error_code alone = platform::filelength(names[i], length);
    EXPECT_EQ(both[i].ec, alone);
    if (!alone) {
      EXPECT_EQ(both[i].length, length);
    }
  }
}

TEST_F(PosixWalkTest, NamesWithLineBreaksStayAndAreShownEscaped) {
  makefile("two\nlines.txt", 1);
  makefile("cr\rdir/inner.txt", 1);
  makefile("plain.txt", 1);
  std::string err = walkerr();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].file, P("plain.txt"));
  EXPECT_NE(err.find(P("two\\nlines.txt")), std::string::npos) << err;
  EXPECT_NE(err.find(P("cr\\rdir")), std::string::npos) << err;
  EXPECT_TRUE(exists("two\nlines.txt"));
}

TEST_F(PosixWalkTest, BackslashIsJustACharacterOfAName) {
  makefile("a\\b.txt", 2);
  walkerr();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].file, rootdir + "/a\\b.txt");
}

TEST_F(PosixWalkTest, PathTooLongForTheBufferIsSkippedNotCut) {
  // A chain of folders whose full path grows past the platform's longest
  // path; made (and removed) one relative step at a time, as no single
  // absolute path can name its depths.
  const std::string level(200, 'd');
  int levels = 0;
  while (rootdir.size() + levels * (level.size() + 1) < platform::maxpath + 300) {
    ASSERT_EQ(::mkdir(level.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(level.c_str()), 0);
    ++levels;
  }
  { std::ofstream("deep.txt"); }
  ASSERT_FALSE(platform::changedir(rootdir));
  makefile("shallow.txt", 1);
  std::string err = walkerr();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].file, P("shallow.txt"));
  EXPECT_NE(err.find("File name too long"), std::string::npos) << err;
  std::string cwd;
  ASSERT_FALSE(platform::currentdir(cwd));
  EXPECT_EQ(cwd, rootdir);

  for (int i = 0; i < levels; ++i)
    ASSERT_EQ(::chdir(level.c_str()), 0);
  ::unlink("deep.txt");
  for (int i = 0; i < levels; ++i) {
    ASSERT_EQ(::chdir(".."), 0);
    ::rmdir(level.c_str());
  }
}

TEST_F(PosixWalkTest, FileThatLostItsReadRightAfterTheWalkIsNotMoved) {
  // As root every file is readable: the move then runs as nobody, who owns
  // the tree but may not read the file.
  makefile("secret", 4);
  makefile("open", 2);
  const bool asroot = ::geteuid() == 0;
  const uid_t nobody = 65534;
  if (asroot) {
    for (auto &p : fs::recursive_directory_iterator(root)) {
      ASSERT_EQ(::lchown(p.path().c_str(), nobody, nobody), 0);
    }
    ASSERT_EQ(::lchown(root.c_str(), nobody, nobody), 0);
  }
  fs::permissions(root / "secret", fs::perms::none);
  if (asroot) {
    ASSERT_EQ(::seteuid(nobody), 0);
  }
  movecontext ctx;
  ASSERT_FALSE(startmoves(ctx));
  moveresult secret = movefilezomg(P("secret"), 1, 4, ctx);
  moveresult open = movefilezomg(P("open"), 1, 2, ctx);
  if (asroot) {
    ASSERT_EQ(::seteuid(0), 0);
  }
  EXPECT_EQ(secret.ec, std::errc::permission_denied) << secret.reason();
  EXPECT_FALSE(open.ec) << open.reason();
  EXPECT_TRUE(exists("secret"));
  EXPECT_TRUE(isfile("Disc1/open", 2));
}

} // namespace

namespace {

using HeldFolderTest = treetest;

TEST_F(HeldFolderTest, NoLinkIsFollowedAtAnyLevelEitherWay) {
  makefolder("a/b/c");
  makefolder("outside");
  fs::create_directory_symlink(root / "outside", root / "a" / "l");
  fs::create_directory_symlink(root / "outside", root / "top");
  struct row {
    std::string rel;
    bool ok;
  };
  const row rows[] = {{"a", true},       {"a/b/c", true}, {"a/l", false},
                      {"a/l/x", false},  {"top", false},  {"top/b", false},
                      {"a/../a", false}, {"../x", false}, {"a/missing", false}};
  for (bool levelbylevel : {false, true}) {
    platform::resolvelevelbylevel(levelbylevel);
    platform::folder base;
    ASSERT_FALSE(platform::holdcwd(base));
    for (const row &r : rows) {
      SCOPED_TRACE(r.rel + (levelbylevel ? " (level by level)" : " (openat2)"));
      platform::folder f;
      std::error_code ec = platform::holdbelow(base, r.rel, f);
      EXPECT_EQ(!ec, r.ok) << ec.message();
      if (r.rel.find('l') != std::string::npos && r.rel != "a/missing" && !r.ok) {
        EXPECT_EQ(ec, discmixerr::symlink_skipped) << ec.message();
      }
    }
    // Creating a folder where a link stands refuses it too.
    platform::folder a, made;
    ASSERT_FALSE(platform::holdbelow(base, "a", a));
    bool created = true;
    EXPECT_EQ(platform::holdorcreate(a, "l", made, created), discmixerr::symlink_skipped);
    EXPECT_FALSE(created);
  }
  platform::resolvelevelbylevel(false);
}

// Folders kept from one file to the next: any change to a level between the
// root and a kept folder ends the watch, and what a run does inside them
// (files made, moved and removed, folders made) does not.
TEST_F(HeldFolderTest, AWatchEndsWhenALevelOfAKeptFolderChanges) {
  struct row {
    const char *what;
    std::function<void(const fs::path &)> change;
    bool still;
  };
  const row rows[] = {
      {"nothing", [](const fs::path &) {}, true},
      {"files made, renamed and removed inside",
       [](const fs::path &r) {
         std::ofstream(r / "a/b/c/new") << "x";
         fs::rename(r / "a/b/c/new", r / "a/b/c/moved");
         fs::rename(r / "a/b/c/moved", r / "a/moved");
         fs::remove(r / "a/moved");
       },
       true},
      {"folders made and removed inside",
       [](const fs::path &r) {
         fs::create_directories(r / "a/b/c/d/e");
         fs::create_directories(r / "a/x");
         fs::remove_all(r / "a/b/c/d");
       },
       true},
      {"the top level swapped for a link",
       [](const fs::path &r) {
         fs::rename(r / "a", r / "aside");
         fs::create_directory_symlink(r / "aside", r / "a");
       },
       false},
      {"a middle level renamed", [](const fs::path &r) { fs::rename(r / "a/b", r / "a/b2"); },
       false},
      {"the folder itself moved out and back",
       [](const fs::path &r) {
         fs::rename(r / "a/b/c", r / "c");
         fs::rename(r / "c", r / "a/b/c");
       },
       false},
      {"the empty leaf replaced by a rename over it",
       [](const fs::path &r) {
         fs::create_directory(r / "other");
         fs::rename(r / "other", r / "a/b/c/leaf");
       },
       false},
      {"the empty leaf removed and made again",
       [](const fs::path &r) {
         fs::remove(r / "a/b/c/leaf");
         fs::create_directory(r / "a/b/c/leaf");
       },
       false},
      {"the top level renamed and made again",
       [](const fs::path &r) {
         fs::rename(r / "a", r / "aside");
         fs::create_directory(r / "a");
       },
       false},
      {"an empty folder of the root removed and made again",
       [](const fs::path &r) {
         fs::remove(r / "top");
         fs::create_directory(r / "top");
       },
       false},
      {"another folder of the root made and removed",
       [](const fs::path &r) {
         fs::create_directory(r / "other");
         fs::remove(r / "other");
       },
       true},
      {"a level's rights changed",
       [](const fs::path &r) {
         fs::permissions(r / "a/b", fs::perms::owner_all, fs::perm_options::replace);
       },
       false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    std::error_code ec;
    fs::remove_all(root / "a", ec);
    fs::remove_all(root / "aside", ec);
    fs::remove_all(root / "c", ec);
    fs::remove_all(root / "other", ec);
    fs::remove_all(root / "top", ec);
    makefolder("a/b/c/leaf");
    makefolder("top");
    platform::folder base, c, leaf, top;
    ASSERT_FALSE(platform::holdcwd(base));
    platform::pathwatch w;
    platform::startwatch(w);
    ASSERT_TRUE(w.keeps) << "no watch on this system";
    ASSERT_FALSE(platform::holdbelow(base, "a/b/c", c));
    ASSERT_FALSE(platform::holdbelow(base, "a/b/c/leaf", leaf));
    ASSERT_TRUE(platform::watchheld(w, base, "a/b/c", c));
    ASSERT_TRUE(platform::watchheld(w, base, "a/b/c/leaf", leaf));
    ASSERT_FALSE(platform::holdbelow(base, "top", top));
    ASSERT_TRUE(platform::watchheld(w, base, "top", top));
    EXPECT_TRUE(platform::heldstill(w));
    r.change(root);
    EXPECT_EQ(platform::heldstill(w), r.still);
    // Started afresh after a change: nothing is watched until kept again.
    if (!r.still) {
      EXPECT_TRUE(w.levels.empty());
      EXPECT_TRUE(platform::heldstill(w));
    }
  }
}

// A folder changed between being held and being watched is never kept.
TEST_F(HeldFolderTest, AFolderSwappedBeforeItsWatchIsNotKept) {
  makefolder("a/b");
  platform::folder base, b;
  ASSERT_FALSE(platform::holdcwd(base));
  platform::pathwatch w;
  platform::startwatch(w);
  ASSERT_FALSE(platform::holdbelow(base, "a/b", b));
  fs::rename(root / "a" / "b", root / "b-aside");
  fs::create_directory(root / "a" / "b");
  EXPECT_FALSE(platform::watchheld(w, base, "a/b", b));
}

// A level opened by its name from a parent watched for entries moved away
// is kept without a check of its own: a swap between its open and its watch
// is told by the parent, at the next look, whichever look it is.
TEST_F(HeldFolderTest, ALevelSwappedBeforeItsWatchIsToldByItsParent) {
  for (bool together : {false, true}) {
    SCOPED_TRACE(together ? "both watches at once" : "one watch");
    fs::remove_all(root / "a");
    fs::remove_all(root / "b-aside");
    makefolder("a");
    platform::folder base, a, b;
    ASSERT_FALSE(platform::holdcwd(base));
    platform::pathwatch w, other;
    w.moves = true;
    platform::startwatch(w);
    platform::startwatch(other);
    ASSERT_TRUE(w.keeps) << "no watch on this system";
    ASSERT_FALSE(platform::holdbelow(base, "a", a));
    ASSERT_TRUE(platform::watchheld(w, base, "a", a));
    bool created = false;
    ASSERT_FALSE(platform::holdorcreate(a, "b", b, created, true));
    EXPECT_TRUE(created);
    // Swapped before its watch began: its own watch cannot tell.
    fs::rename(root / "a" / "b", root / "b-aside");
    fs::create_directory(root / "a" / "b");
    ASSERT_TRUE(platform::watchheld(w, base, "a/b", b, true));
    EXPECT_FALSE(together ? platform::heldstill(other, w).b : platform::heldstill(w));
  }
}

// A folder made where one stands, or that cannot be made, comes out as
// holdorcreate's other way has it: the folder held, or the reason.
TEST_F(HeldFolderTest, MadeFirstOrOpenedFirstComeOutAlike) {
  makefolder("stands");
  makefile("file", 1);
  fs::create_directory_symlink(root / "stands", root / "link");
  platform::folder base;
  ASSERT_FALSE(platform::holdcwd(base));
  for (const char *name : {"stands", "file", "link", "new1", ".."}) {
    SCOPED_TRACE(name);
    std::error_code ways[2];
    bool made[2] = {false, false};
    for (int first = 0; first < 2; ++first) {
      fs::remove(root / "new1");
      platform::folder got;
      ways[first] = platform::holdorcreate(base, name, got, made[first], first == 1);
      if (!ways[first]) {
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(root / name)));
      }
    }
    EXPECT_EQ(ways[0], ways[1]);
    EXPECT_EQ(made[0], made[1]);
  }
}

} // namespace

namespace {

using PosixRenameTest = treetest;

TEST_F(PosixRenameTest, RenameOverNeverReplacesOrFollowsALinkOrAFifo) {
  makefile("outside.txt", 5);
  makefile("plain.txt", 1);
  fs::create_symlink(root / "outside.txt", root / "link.txt");
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  platform::folder here;
  ASSERT_FALSE(platform::holdcwd(here));
  struct row {
    const char *from, *to;
    std::error_code why;
  };
  const row rows[] = {
      {"new.tmp", "link.txt", discmixerr::symlink_skipped},
      {"new.tmp", "pipe", discmixerr::not_regular},
      {"link.txt", "plain.txt", discmixerr::symlink_skipped},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.from) + " -> " + r.to);
    makefile("new.tmp", 3);
    EXPECT_EQ(platform::renameover(here, r.from, r.to), r.why);
  }
  EXPECT_TRUE(fs::is_symlink(root / "link.txt"));
  EXPECT_TRUE(isfile("outside.txt", 5));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(root / "pipe")));
  EXPECT_TRUE(isfile("plain.txt", 1));
  EXPECT_TRUE(isfile("new.tmp", 3));
}

} // namespace

namespace {

bool isopen(int f) {
  return ::fcntl(f, F_GETFD) != -1;
}

TEST(PosixHandle, EachDescriptorIsClosedOnceWhereverItWasMoved) {
  const int a = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int b = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  {
    platform::handle x(a), y(b);
    y = std::move(x); // y's own goes, a moves on
    EXPECT_FALSE(x.valid());
    EXPECT_FALSE(isopen(b));
    EXPECT_TRUE(isopen(a));
    platform::handle z(std::move(y));
    EXPECT_TRUE(isopen(a));
    EXPECT_EQ(z.value, a);
    platform::folder held;
    held.sys = std::move(z);
    platform::folder other = std::move(held);
    EXPECT_FALSE(held.held());
    EXPECT_TRUE(other.held());
    EXPECT_TRUE(isopen(a));
  }
  EXPECT_FALSE(isopen(a));
}

} // namespace
