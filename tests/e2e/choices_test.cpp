// End-to-end: what a run leaves out (--exclude and its kin), the order of its
// discs, the room it keeps, the media it knows, the lists and data it writes
// and the command it runs after each disc.
#include "harness.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

using namespace e2e;

// Each test runs once for every runner in runners, and SetUp skips the test for any runner where
// unavailable returns true, before a tree is built.
class Choices : public ::testing::TestWithParam<runner> {
protected:
  void SetUp() override {
    if (unavailable(GetParam()))
      GTEST_SKIP() << "no Windows build";
  }
};

TEST_P(Choices, ExcludedEntriesStayWhereTheyAreAndUndoKeepsThemThere) {
  tree t;
  // The run puts files on 4K discs. --exclude "*.tmp" takes 2019/notes.tmp but not keep/x.tmp2.
  // The "cache" pattern takes the cache folder with both files below it, but not keep/cache.txt.
  // --exclude-junk takes Thumbs.db and .DS_Store. That makes the summary's 3 files and 1 folder.
  t.file("2019/a.jpg", 3000);
  t.file("2019/Thumbs.db", 100);
  t.file("2019/notes.tmp", 200);
  t.file("cache/big.bin", 5000);
  t.file("cache/deep/more.bin", 5000);
  t.file("keep/cache.txt", 10); // named like the folder, but no folder
  t.file("keep/x.tmp2", 20);
  t.file(".DS_Store", 30);
  fs::create_directories(t.scratch);
  // The pattern file has CRLF line ends and a '#' line, so the cache folder stays only if the
  // reader drops the '\r' and skips the comment.
  std::ofstream(t.scratch / "patterns.txt") << "# caches\r\ncache\r\n";
  ctx run(GetParam(), t);
  launch(run,
         {"--size", "4K", "--exclude", "*.tmp", "--exclude-from", "patterns.txt", "--exclude-junk",
          run.rootarg()},
         t.scratch);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const char *stays :
       {"2019/Thumbs.db", "2019/notes.tmp", "cache/big.bin", "cache/deep/more.bin", ".DS_Store"}) {
    SCOPED_TRACE(stays);
    EXPECT_TRUE(fs::is_regular_file(t.root / stays));
    // An excluded path must not show up in the log at all, not only be left in place.
    EXPECT_EQ(run.log.find(run.path(stays)), std::string::npos) << run.log;
  }
  EXPECT_TRUE(fs::is_regular_file(t.root / "Disc1" / "2019" / "a.jpg"));
  EXPECT_TRUE(fs::is_regular_file(t.root / "Disc1" / "keep" / "cache.txt"));
  EXPECT_TRUE(fs::is_regular_file(t.root / "Disc1" / "keep" / "x.tmp2"));
  EXPECT_NE(run.out.find("excluded (left where they are): 3 files, 1 folder with all they hold"),
            std::string::npos)
      << run.out;
  // The log keeps its lines: nothing of the exclusions is in it.
  EXPECT_EQ(run.log.find("excluded"), std::string::npos) << run.log;
  // A fresh ctx on the same tree undoes the run: the moved files come back, Disc1 goes, and the
  // excluded entries, never moved, stay as they were.
  ctx undo(GetParam(), t);
  launch(undo, {"--undo", undo.rootarg()}, t.scratch);
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_TRUE(fs::is_regular_file(t.root / "2019" / "a.jpg"));
  EXPECT_TRUE(fs::is_regular_file(t.root / "cache" / "big.bin"));
  EXPECT_FALSE(fs::exists(t.root / "Disc1"));
}

TEST_P(Choices, PatternsAsPeopleWriteThem) {
  // How standard input is given: none, a pipe, or a file put there.
  enum class input { none, pipe, file };
  // One row is one run: its extra arguments, what standard input holds, which runners take it,
  // which of the five files must stay, and either an error text to find or "" for a run that
  // succeeds.
  struct row {
    const char *name;
    std::vector<std::string> args;
    input in;
    const char *text; // what standard input holds
    int where;        // 0 both, 1 native only, 2 Windows only
    std::vector<std::string> stay;
    const char *err; // a part of standard error; "" for a run that goes ahead
  };
  const std::vector<std::string> tmps = {"4.tmp", "a/1.tmp", "a/b/2.tmp"};
  const row rows[] = {
      {"any folders, none too", {"--exclude", "**/*.tmp"}, input::none, "", 0, tmps, ""},
      {"below a", {"--exclude", "a/**/*.tmp"}, input::none, "", 0, {"a/1.tmp", "a/b/2.tmp"}, ""},
      {"unclosed set", {"--exclude", "x["}, input::none, "", 0, {}, "can match no name"},
      {"trailing backslash", {"--exclude", "x\\"}, input::none, "", 1, {}, "can match no name"},
      {"refused in a file",
       {"--exclude-from", "-"},
       input::pipe,
       "*.tmp\n[\n",
       0,
       {},
       "a pattern of standard input can match no name: line 2: "},
      {"standard input", {"--exclude-from", "-"}, input::pipe, "# tmp\n**/*.tmp\n", 0, tmps, ""},
      {"/dev/stdin", {"--exclude-from", "/dev/stdin"}, input::file, "**/*.tmp\n", 1, tmps, ""},
      {"process substitution",
       {"--exclude-from", "/dev/fd/0"},
       input::pipe,
       "**/*.tmp\n",
       1,
       tmps,
       ""},
      {"every script folded", {"--exclude", "папка"}, input::none, "", 2, {"Папка/x.bin"}, ""},
      {"case counts", {"--exclude", "папка"}, input::none, "", 1, {}, ""},
  };
  for (const row &r : rows) {
    // A row marked 1 runs only on native runners, and a row marked 2 only on Windows ones. This is
    // why "case counts" and "every script folded" can give opposite results for the same pattern.
    if ((r.where == 1 && GetParam().windows) || (r.where == 2 && !GetParam().windows))
      continue;
    SCOPED_TRACE(r.name);
    tree t;
    for (const char *f : {"4.tmp", "a/1.tmp", "a/b/2.tmp", "keep.txt", "Папка/x.bin"})
      t.file(f, 100);
    // The row's text is always written to this file, but only input::file rows put it on
    // descriptor 0.
    const fs::path input = t.scratch / "stdin.txt";
    std::ofstream(input, std::ios::binary) << r.text;
    launchopts lo;
    // This lambda changes descriptor 0 and nothing else. For a file row it opens the written text.
    // For a pipe row it writes the whole text into a new pipe and closes the write end, so reading
    // stops at end of file. It then sets the read end as standard input. If pipe or write fails,
    // it exits with 125.
    lo.inchild = [&] {
      if (r.in == input::file) {
        ::dup2(::open(input.c_str(), O_RDONLY), 0);
      } else if (r.in == input::pipe) {
        int fds[2];
        if (::pipe(fds) != 0 || ::write(fds[1], r.text, std::strlen(r.text)) < 0)
          ::_exit(125);
        ::close(fds[1]);
        ::dup2(fds[0], 0);
      }
    };
    ctx run(GetParam(), t);
    std::vector<std::string> args = r.args;
    // All five files come to 500 bytes, so every file that is not excluded fits on Disc1.
    for (const char *a : {"--size", "4K"})
      args.push_back(a);
    args.push_back(run.rootarg());
    launch(run, args, t.scratch, lo);
    // A pattern that is refused must end the run with status 1 before any disc folder is made.
    if (*r.err) {
      EXPECT_EQ(run.status, 1) << run.out << run.err;
      EXPECT_NE(run.err.find(r.err), std::string::npos) << run.err;
      EXPECT_FALSE(fs::exists(t.root / "Disc1"));
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    for (const char *f : {"4.tmp", "a/1.tmp", "a/b/2.tmp", "keep.txt", "Папка/x.bin"}) {
      // Each of the five files is either in place or under Disc1 at the same relative path, never
      // both and never neither.
      const bool stays = std::find(r.stay.begin(), r.stay.end(), f) != r.stay.end();
      SCOPED_TRACE(f);
      EXPECT_EQ(fs::is_regular_file(t.root / f), stays);
      EXPECT_EQ(fs::is_regular_file(t.root / "Disc1" / f), !stays);
    }
  }
}

TEST_P(Choices, InPathOrderEachDiscIsAStretchOfTheTree) {
  tree t;
  // Largest first would put the 2021 files first; the tree's order keeps the years.
  for (int year = 2018; year <= 2021; ++year)
    for (int i = 1; i <= 3; ++i)
      t.file(std::to_string(year) + "/img" + std::to_string(i) + ".jpg",
             static_cast<std::uintmax_t>(year - 2017) * 1000 + static_cast<std::uintmax_t>(i));
  ctx dry(GetParam(), t);
  // -n with --list prints each disc's files as "path : bytes : running number" without moving
  // anything.
  launch(dry, {"-n", "--list", "--order", "path", "--size", "9000", dry.rootarg()}, t.scratch);
  ASSERT_EQ(dry.status, 0) << dry.err;
  // Disc 1 takes 2018 and 2019 (3006 + 6006 bytes would not fit: 2019's
  // third file starts disc 2), each disc going on where the last stopped.
  const std::string lines = dry.nl(
      "Disc 1:\n" + dry.path("2018/img1.jpg") + " : 1001 : 1\n" + dry.path("2018/img2.jpg") +
      " : 1002 : 2\n" + dry.path("2018/img3.jpg") + " : 1003 : 3\n" + dry.path("2019/img1.jpg") +
      " : 2001 : 4\n" + dry.path("2019/img2.jpg") + " : 2002 : 5\n");
  EXPECT_NE(dry.out.find(lines), std::string::npos) << dry.out;
  // Disc 2 goes on from 2019/img3 (2003). Adding the three 2020 files would make 11009 bytes, so
  // after 2020/img1 and img2 (8006 bytes) it stops. The running number carries on from 5.
  EXPECT_NE(dry.out.find(dry.nl("Disc 2:\n" + dry.path("2019/img3.jpg") + " : 2003 : 6\n" +
                                dry.path("2020/img1.jpg") + " : 3001 : 7\n")),
            std::string::npos)
      << dry.out;
  // The real run makes what the preview showed.
  ctx run(GetParam(), t);
  launch(run, {"--order", "path", "--size", "9000", run.rootarg()}, t.scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  // The real run's log must hold the very lines of Disc 1 that the preview printed.
  EXPECT_NE(run.log.find(lines), std::string::npos) << run.log;
  EXPECT_TRUE(fs::is_regular_file(t.root / "Disc2" / "2019" / "img3.jpg"));
}

TEST_P(Choices, RoomKeptAndMediaThatLimitFiles) {
  struct row {
    const char *name;
    std::vector<std::string> args;
    std::string out; // a part of the preview
    std::string err; // a part of standard error
  };
  // Each row pairs options with a part of the dry run's standard output and a part of its standard
  // error. "reserve" takes 4000 from 10000, leaving 6000 bytes a disc. "fat32" leaves the
  // 4294967296-byte film out as too big, even though the size asked for is 64GB.
  const row rows[] = {
      {"reserve",
       {"--size", "10000", "--reserve", "4000"},
       "discs of 6000 bytes, 4000 bytes kept free",
       ""},
      {"fat32",
       {"--media", "usb-fat32", "--size", "64GB"},
       "Too big for any disc (left where they are): 1\n",
       ""},
      {"cd74", {"--media", "cd74"}, "discs of 681984000 bytes (cd74, counted as mastered)", ""},
      {"note",
       {},
       "Plan for ",
       "discmix: plans 4693641820 bytes of files per disc; for discs that master, use --media "
       "dvd+r"},
      {"bd-xl", {"--media", "bd-xl"}, "discs of 100103356416 bytes", ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    tree t;
    t.file("a", 3000);
    t.file("b", 3000);
    // All rows run on the same three files: two small ones and one that no FAT32 disc can take.
    t.file("film.mkv", 4294967296); // one byte more than FAT32 holds
    ctx dry(GetParam(), t);
    std::vector<std::string> args = {"-n"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    args.push_back(dry.rootarg());
    launch(dry, args, t.scratch);
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find(dry.nl(r.out)), std::string::npos) << dry.out;
    // Only the "note" row has text it expects on standard error. With no size or media given, the
    // run warns about the bytes it plans per disc and names --media dvd+r.
    EXPECT_NE(dry.err.find(r.err), std::string::npos) << dry.err;
    if (!r.err.empty())
      continue;
    // A row with a size or media given must not print that warning.
    EXPECT_EQ(dry.err.find("plans 4693641820"), std::string::npos) << dry.err;
  }
  tree t;
  ctx list(GetParam(), t);
  // --media list needs no root. It prints each known medium with its bytes and sectors.
  launch(list, {"--media", "list"}, t.scratch);
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("bd-xl4         128001769472 bytes (62500864 sectors)"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("usb-fat32"), std::string::npos) << list.out;
}

TEST_P(Choices, ListsAndThePlanAsDataForOtherTools) {
  // A quote is no name on Windows; a ';' needs no escaping in either form.
  const bool windows = GetParam().windows;
  // The second name needs quoting in CSV and escaping in JSON on native runners. On Windows a
  // quote cannot be in a name, so ';' is used instead and must be written as it is.
  const std::string quote = windows ? "a b/;q;.txt" : "a b/\"q\".txt";
  tree t;
  t.file("a b/one, two.txt", 5000);
  t.file(quote, 4000);
  t.file("c.bin", 3000);
  ctx data(GetParam(), t);
  launch(data, {"-n", "--size", "9000", "--plan-format", "csv", data.rootarg()}, t.scratch);
  ASSERT_EQ(data.status, 0) << data.err;
  // Standard output is the data alone.
  EXPECT_EQ(data.out, data.nl("disc,path,bytes\n1,\"a b/one, two.txt\",5000\n" +
                              std::string(windows ? "1,a b/;q;.txt" : "1,\"a b/\"\"q\"\".txt\"") +
                              ",4000\n2,c.bin,3000\n"));
  ctx json(GetParam(), t);
  launch(json, {"-n", "--media", "cd", "--plan-format", "json", json.rootarg()}, t.scratch);
  ASSERT_EQ(json.status, 0) << json.err;
  // With --media cd the JSON adds a sector count for each file: its 4000 bytes round up to 2 whole
  // sectors.
  EXPECT_NE(json.out.find("{\"disc\": 1, \"path\": \"" +
                          std::string(windows ? "a b/;q;.txt" : "a b/\\\"q\\\".txt") +
                          "\", \"bytes\": 4000, \"sectors\": 2}"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"media\": \"cd\""), std::string::npos) << json.out;
  if (!windows) {
    // A name that is no UTF-8 text keeps the JSON text, its bytes beside.
    tree b;
    // Byte 0xff cannot stand in UTF-8 text. The JSON path gets the replacement character in its
    // place, and a path_hex field gives the name's own bytes in hex.
    b.file("x\xff.bin", 10);
    ctx bytes(GetParam(), b);
    launch(bytes, {"-n", "--plan-format", "json", bytes.rootarg()}, b.scratch);
    ASSERT_EQ(bytes.status, 0) << bytes.err;
    EXPECT_EQ(bytes.out.find('\xff'), std::string::npos) << bytes.out;
    EXPECT_NE(bytes.out.find("\"path\": \"x\xef\xbf\xbd.bin\", \"path_hex\": \"78ff2e62696e\", "
                             "\"bytes\": 10}"),
              std::string::npos)
        << bytes.out;
    // path_hex may appear only once: only the name that is not UTF-8 gets it.
    EXPECT_EQ(bytes.out.find("path_hex", bytes.out.find("path_hex") + 1), std::string::npos);
    ctx csv(GetParam(), b);
    launch(csv, {"-n", "--plan-format", "csv", csv.rootarg()}, b.scratch);
    // CSV does not replace bytes: the 0xff byte is written as it is.
    EXPECT_NE(csv.out.find(",x\xff.bin,10\n"), std::string::npos) << csv.out;
  }
  ctx lists(GetParam(), t);
  const fs::path dir = t.scratch / "lists";
  // --lists-to writes, into its folder, one NUL-separated list for each disc, the plan as JSON,
  // and a text file that names the lists. Standard output still gets the readable preview.
  launch(lists,
         {"-n", "--size", "9000", "--plan-format", "json", "--lists-to", lists.native(dir),
          lists.rootarg()},
         t.scratch);
  ASSERT_EQ(lists.status, 0) << lists.err;
  // The length 17 keeps the NUL at the end of the 16-character name; without it, the string would
  // stop at that NUL.
  EXPECT_EQ(slurp(dir / "Disc1.lst0"), std::string("a b/one, two.txt\0", 17) + quote + '\0');
  EXPECT_EQ(slurp(dir / "Disc2.lst0"), std::string("c.bin\0", 6));
  EXPECT_NE(slurp(dir / "discmix-plan.json").find("\"discs\": 2"), std::string::npos);
  EXPECT_NE(slurp(dir / "discmix-lists.txt").find("Disc2.lst0\n"), std::string::npos);
  EXPECT_NE(lists.out.find("Plan for "), std::string::npos) << lists.out;
}

TEST_P(Choices, ACommandRunsAfterEachDiscAndAFailingOneStopsTheRun) {
  const bool windows = GetParam().windows;
  tree t;
  t.file("a/one", 5000);
  // With 6000-byte discs, each 5000-byte file fills a disc of its own, so three discs are planned.
  t.file("b/two", 5000);
  t.file("c/three", 5000);
  fs::create_directories(t.scratch);
  ctx run(GetParam(), t);
  const std::string out = run.native(t.scratch / "seen");
  // Each disc appends what it was handed; the second disc's command fails.
  // It runs where discmix was started: "here.txt" lands beside, not in the root.
  const std::string cmd = windows
                              ? "echo %DISCMIX_DISC%>> here.txt && type \"%DISCMIX_LIST%\" >> \"" +
                                    out + "\" && echo %DISCMIX_DISC% %DISCMIX_FOLDER% >> \"" + out +
                                    "\" && if %DISCMIX_DISC%==2 exit 3"
                              : "echo \"$DISCMIX_DISC\" >> here.txt && cat \"$DISCMIX_LIST\" >> '" +
                                    out + "' && echo \"$DISCMIX_DISC $DISCMIX_FOLDER\" >> '" + out +
                                    "' && { [ \"$DISCMIX_DISC\" != 2 ] || exit 3; }";
  // When the command fails with status 3 after disc 2, the run ends with status 2, even with -q.
  launch(run, {"-q", "--size", "6000", "--after-disc", cmd, run.rootarg()}, t.scratch);
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  // Quiet, the summary still counts the file that stayed.
  EXPECT_NE(run.out.find(run.nl("stopped before their disc (left where they are): 1\n")),
            std::string::npos)
      << run.out;
  // The error names the disc whose command failed, and it gives the command's own exit status.
  EXPECT_NE(run.err.find("--after-disc for disc 2: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("failed with exit status 3"), std::string::npos) << run.err;
  std::string seen = slurp(t.scratch / "seen");
  // cmd's output has CRLF line ends, so '\r' is dropped before the lines are compared.
  seen.erase(std::remove(seen.begin(), seen.end(), '\r'), seen.end());
  // For each disc the file gets the list's contents (the relative path) and then the disc number
  // with its folder.
  EXPECT_NE(seen.find("a/one\n1 " + run.native(t.root / "Disc1")), std::string::npos) << seen;
  EXPECT_NE(seen.find("b/two\n2 " + run.native(t.root / "Disc2")), std::string::npos) << seen;
  // Stopped before the third disc: its file was never moved.
  EXPECT_TRUE(fs::is_regular_file(t.root / "c" / "three"));
  EXPECT_FALSE(fs::exists(t.root / "Disc3"));
  std::string here = slurp(t.scratch / "here.txt");
  // cmd's echo keeps the blank before its redirection.
  for (const char gone : {'\r', ' '})
    here.erase(std::remove(here.begin(), here.end(), gone), here.end());
  EXPECT_EQ(here, "1\n2\n");
  // here.txt was written with a relative path, so it must be in the scratch folder the run started
  // from, not in the root.
  EXPECT_FALSE(fs::exists(t.root / "here.txt"));
}

// Every folder and file below the root, relative path to size (-1 for a folder).
std::map<std::string, std::intmax_t> entries(const tree &t) {
  std::map<std::string, std::intmax_t> out;
  for (auto it = fs::recursive_directory_iterator(t.root); it != fs::recursive_directory_iterator();
       ++it) {
    // Cutting off the root's generic string plus one separator leaves a '/'-separated path
    // relative to the root, the same form on every platform.
    const std::string rel = it->path().generic_string().substr(t.root.generic_string().size() + 1);
    // The log is left out because undo writes it too. Without this, before and after could not be
    // compared.
    if (rel != "discmix_log.txt")
      out[rel] = it->is_directory() ? -1 : static_cast<std::intmax_t>(it->file_size());
  }
  return out;
}

TEST_P(Choices, EmptyFoldersComeAlongOntoTheirParentsDiscAndGoBack) {
  struct row {
    const char *name;
    std::vector<std::string> args; // before the root; DIR stands for the copies' folder
    bool move;                     // the originals go
    bool filled;                   // something is put into a/e1 once the run has begun
  };
  const row rows[] = {
      {"move", {}, true, false},
      {"link", {"--link"}, false, false},
      {"copy", {"--copy-to", "DIR"}, false, false},
      {"move, a folder filled since the walk", {}, true, true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    tree t;
    t.file("a/x", 3000);
    t.folder("a/e1");
    t.file("b/z", 100);
    // At 4K, a/x and b/z (3100 bytes) share a disc, and c/y's 3000 more would not fit. So c/e4
    // goes to disc 2 and the other three folders to disc 1.
    t.folder("b/e2/e3"); // its parent holds no file: disc 1
    t.folder("lonely");
    t.file("c/y", 3000);
    t.folder("c/e4"); // beside the file of disc 2
    // Many small files before the folders, so that the run is caught
    // before it comes to them.
    if (r.filled)
      for (int i = 0; i < 300; ++i)
        t.file("f/" + std::to_string(i), 1);
    const auto before = entries(t);
    ctx run(GetParam(), t);
    const fs::path dir = t.scratch / "copies";
    std::vector<std::string> args;
    for (const std::string &a : r.args)
      args.push_back(a == "DIR" ? run.native(dir) : a);
    for (const char *a : {"--empty-folders", "--size", "4K"})
      args.push_back(a);
    args.push_back(run.rootarg());
    launchopts opts;
    // The run is paused after its second output line, and a file is put into a/e1 while it waits.
    // This tests a folder that is no longer empty when its turn comes.
    if (r.filled) {
      opts.stopatlines = 2;
      opts.whilestopped = [&] { t.file("a/e1/new.txt", 5); };
    }
    launch(run, args, t.scratch, opts);
    // With --copy-to, the discs and their log are made in the copies' folder. Otherwise they are
    // made in the root.
    const fs::path discs = r.args.empty() || r.args[0] != "--copy-to" ? t.root : dir;
    const std::string log = slurp(discs / "discmix_log.txt");
    if (r.filled) {
      // The folder holds a file now: it stays, with it, and is named.
      EXPECT_EQ(run.status, 2) << run.out << run.err;
      EXPECT_NE(run.err.find("Not moved: " + run.path("a/e1") + " -> "), std::string::npos)
          << run.err;
      EXPECT_TRUE(fs::is_regular_file(t.root / "a" / "e1" / "new.txt"));
      EXPECT_FALSE(fs::exists(t.root / "Disc1" / "a" / "e1"));
    } else {
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      for (const char *rel : {"Disc1/a/e1", "Disc1/b/e2/e3", "Disc1/lonely", "Disc2/c/e4"}) {
        SCOPED_TRACE(rel);
        EXPECT_TRUE(fs::is_directory(discs / rel));
        EXPECT_TRUE(fs::is_empty(discs / rel));
      }
      EXPECT_NE(run.out.find(run.nl("empty folders taken along: 4\n")), std::string::npos)
          << run.out;
    }
    // Whatever the mode, the log names every empty folder it took. Their originals are gone only
    // when they were moved.
    for (const char *rel : {"b/e2/e3", "lonely", "c/e4"}) {
      SCOPED_TRACE(rel);
      EXPECT_EQ(fs::exists(t.root / rel), !r.move);
      EXPECT_NE(log.find(run.nl("empty folder: " + run.path(rel) + "\n")), std::string::npos)
          << log;
    }
    ctx undo(GetParam(), t);
    // Undo takes the folder that holds the discs, which for --copy-to is not the root.
    launch(undo, {"--undo", undo.native(discs)}, t.scratch);
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    auto after = entries(t);
    if (r.filled) {
      // The file put in during the pause was not there before, so it is dropped before the trees
      // are compared.
      after.erase("a/e1/new.txt");
    }
    // Equal maps mean every folder, empty ones too, and every file size is back where it was.
    EXPECT_EQ(after, before);
    EXPECT_FALSE(fs::exists(dir / "Disc1"));
  }
}

// Each runner's name becomes the suffix of the test names, so a failure shows which runner it came
// from.
INSTANTIATE_TEST_SUITE_P(Runners, Choices, ::testing::ValuesIn(runners),
                         [](const ::testing::TestParamInfo<runner> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
