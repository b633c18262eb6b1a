#include "log/movelog.h"

#include "plantest.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using movelog::kind;
using movelog::parselogline;

TEST(MoveLogTest, TellsEveryLineApart) {
  struct row {
    std::string line;
    kind k;
    int disc = 0;
    std::string path = "";
    double size = 0;
    long count = 0;
  };
  const row rows[] = {
      {"", kind::blank},
      {"\r", kind::blank},
      {"Disc 1:", kind::discheader, 1},
      {"Disc 12:\r", kind::discheader, 12},
      {"Disc 2147483647:", kind::discheader, 2147483647},
      {"Disc 2147483648:", kind::unknown}, // beyond an int: never trusted
      {"Disc 0:", kind::unknown},          // discs count from 1
      {"Disc -1:", kind::unknown},
      {"Disc 1", kind::unknown},
      {"Disc :", kind::unknown},
      {"Disc 1 Bytes= 3.00001e+09", kind::total},
      {"Disc 3 Bytes= 0", kind::total},
      {"Kbytes= 2929700", kind::total},
      {"Mbytes= 2861\r", kind::total},
      {"Gbytes= 2", kind::total},
      {"Discs used :1", kind::summary},
      {"left over (this is a problem if there is something...): 0", kind::summary},
      {"not moved (still in place): 3", kind::summary},
      {"skipped because of an error: 2", kind::summary},
      {"not moved: File exists", kind::notdone},
      // A folder kept from staying whole, named in the summary.
      {"split: /r/huge (6000000000 bytes)", kind::summary, 0, "/r/huge", 6e9},
      {"split: C:\\r\\a (b) (12 bytes)\r", kind::summary, 0, "C:\\r\\a (b)", 12},
      {"split: /r/x : 5 : 1 (0 bytes)", kind::summary, 0, "/r/x : 5 : 1", 0},
      {"split: /r/x (9007199254740992 bytes)", kind::summary, 0, "/r/x", 9007199254740992.0},
      {"split: /r/x (12345678901234567 bytes)", kind::unknown}, // beyond 2^53
      {"split: /r/x ( bytes)", kind::unknown},
      {"split: /r/x (1e9 bytes)", kind::unknown},
      {"split: /r/x (12 bytes", kind::unknown},
      {"split: (5 bytes)", kind::unknown}, // no folder
      {"split: /r/x", kind::unknown},
      {"/r/a.bin : 3e+09 : 1", kind::file, 0, "/r/a.bin", 3e9, 1},
      {"C:\\data\\b\\c.txt : 12345 : 2\r", kind::file, 0, "C:\\data\\b\\c.txt", 12345, 2},
      {"/r/x : y.txt : 0 : 3", kind::file, 0, "/r/x : y.txt", 0, 3}, // " : " in the path
      {"/r/ends in : : 5 : 4", kind::file, 0, "/r/ends in :", 5, 4},
      {"/r/a : 1.23457e+06 : 17", kind::file, 0, "/r/a", 1234570, 17},
      // A line cut by a killed run: whatever is left is not a file line.
      {"/r/a.bin : 3e+0", kind::unknown},
      {"/r/a.bin : 3e+09 : ", kind::unknown},
      {"/r/a.bin", kind::unknown},
      {" : 5 : 1", kind::unknown}, // no path
      {"/r/a : x : 1", kind::unknown},
      {"/r/a : 5 : -1", kind::unknown},
      {"/r/a : 5 : 1x", kind::unknown},
      {"hello", kind::unknown},
      // Link and copy logs: header, records, failures.
      {"discmix link log; plan: size 700 pack fewest; root: /r", kind::header},
      {"discmix copy log; plan: media cd pack largest-first; root: C:\\my; root: x\r",
       kind::header},
      {"discmix link log; plan: size 1; root: ", kind::unknown}, // no root
      {"discmix link log; size 1; root: /r", kind::unknown},     // no plan word
      {"linked: 2049 18446744073709551615", kind::linkrecord},
      {"linked: 2049 18446744073709551616", kind::unknown}, // beyond 64 bits
      {"linked: 2049", kind::unknown},
      {"linked: -1 5", kind::unknown},
      {"copied: 900000 1797407103657987001", kind::copyrecord},
      {"copied: 10 -5000000000\r", kind::copyrecord}, // a time before 1970
      {"copied: 10", kind::unknown},
      {"copied: 5000000000 1", kind::copyrecord}, // beyond 32 bits
      {"copied: -1 5", kind::unknown},
      {"copied: x 5", kind::unknown},
      {"not linked: Operation not permitted", kind::notdone},
      {"not copied: No space left on device", kind::notdone},
      // The set of a run with --manifest, and what a file cut by a move was.
      {"set: 3f9c0a6b2d7e41c8a5f0e9d1b4c7a2e6", kind::setrecord},
      {"set: ", kind::unknown},
      {"set: two words", kind::unknown},
      {"metadata: uid=0 gid=0 mode=4750 atime=1 mtime=-2 xattr=61:", kind::metarecord},
      {"metadata: attributes=0x23 created=5 atime=1 mtime=2\r", kind::metarecord},
      {"metadata: atime=1 mtime=2", kind::metarecord},
      {"metadata: uid=0 gid=0 atime=1 mtime=2", kind::unknown},        // no mode
      {"metadata: uid=0 gid=0 mode=8 atime=1 mtime=2", kind::unknown}, // not octal
      {"metadata: uid=0 gid=0 mode=17777 atime=1 mtime=2", kind::unknown},
      {"metadata: atime=1 mtime=2 xattr=6:61", kind::unknown},  // half a byte
      {"metadata: atime=1 mtime=2 xattr=61:61", kind::unknown}, // an attribute without an owner
      {"metadata: atime=1 mtime=2 colour=blue", kind::unknown},
      {"metadata: atime=1 atime=1 mtime=2", kind::unknown},
      {"metadata: mtime=2", kind::unknown},
  };
  for (const row &r : rows) {
    SCOPED_TRACE("line '" + r.line + "'");
    const movelog::entry e = parselogline(r.line);
    EXPECT_EQ(e.kind, r.k);
    if (r.k == kind::discheader) {
      EXPECT_EQ(e.disc, r.disc);
    }
    if (r.k == kind::file) {
      EXPECT_EQ(e.path, r.path);
      EXPECT_EQ(e.size, r.size);
      EXPECT_EQ(e.count, r.count);
    }
    if (r.k == kind::summary && !r.path.empty()) {
      EXPECT_EQ(e.path, r.path);
      EXPECT_EQ(e.size, r.size);
    }
  }
}

TEST(MoveLogTest, NotMovedLineKeepsItsReason) {
  const movelog::entry e = parselogline("not moved: cannot create folder /r/Disc1/: No space\r");
  EXPECT_EQ(e.kind, kind::notdone);
  EXPECT_EQ(e.reason, "cannot create folder /r/Disc1/: No space");
}

TEST(MoveLogTest, ReadsBackEveryLineTheWriterWrites) {
  // Two discs, a file too big, a failed move: every kind of line the run writes.
  plantrace t = plan({{"/r/a", 3000000000.0},
                      {"/r/b : c", 2500000000.0},
                      {"/r/big", 5e9},
                      {"/r/d", 2000000000.0},
                      {"/r/e", 12345}},
                     fillall, [](const std::string &f) { return f == "/r/d"; });
  std::istringstream in(t.log);
  std::vector<std::string> files;
  int headers = 0, unknown = 0, notmoved = 0;
  for (std::string line; std::getline(in, line);) {
    const movelog::entry e = parselogline(line);
    headers += e.kind == kind::discheader;
    unknown += e.kind == kind::unknown;
    notmoved += e.kind == kind::notdone;
    if (e.kind == kind::file)
      files.push_back(e.path);
  }
  EXPECT_EQ(unknown, 0) << t.log;
  EXPECT_EQ(headers, 2);
  EXPECT_EQ(notmoved, 1);
  EXPECT_EQ(files, (std::vector<std::string>{"/r/a", "/r/e", "/r/b : c", "/r/d"}));
}

TEST(MoveLogTest, HeaderAndRecordsCarryTheirFields) {
  const movelog::entry h = parselogline(
      movelog::headerline(movelog::logmode::copy, "size 9 pack fewest", "/r; root: s"));
  EXPECT_EQ(h.kind, kind::header);
  EXPECT_EQ(h.mode, movelog::logmode::copy);
  EXPECT_EQ(h.plan, "size 9 pack fewest");
  EXPECT_EQ(h.root, "/r; root: s"); // the first "; root: " ends the plan
  const movelog::entry l = parselogline(movelog::linkedline(18446744073709551615ULL, 7));
  EXPECT_EQ(l.kind, kind::linkrecord);
  EXPECT_EQ(l.device, 18446744073709551615ULL);
  EXPECT_EQ(l.id, 7u);
  const movelog::entry c = parselogline(
      movelog::copiedline(12, platform::filetime{-1, 999999997}, 9, 18446744073709551615ULL));
  EXPECT_EQ(c.kind, kind::copyrecord);
  EXPECT_EQ(c.bytes, 12);
  EXPECT_EQ(c.mtime, (platform::filetime{-1, 999999997}));
  // A time after 2262 (or before 1678) goes out as seconds and nanoseconds.
  const platform::filetime far{11000000000, 42};
  EXPECT_EQ(movelog::copiedline(1, far, 2, 3), "copied: 1 11000000000.000000042 2 3");
  EXPECT_EQ(parselogline(movelog::copiedline(1, far, 2, 3)).mtime, far);
  EXPECT_EQ(parselogline(movelog::copiedline(1, platform::filetime{1700000000, 5}, 2, 3)).mtime,
            (platform::filetime{1700000000, 5}));
  EXPECT_TRUE(c.origin);
  EXPECT_EQ(c.origindevice, 9u);
  EXPECT_EQ(c.originid, 18446744073709551615ULL);
  // Nanoseconds near the smallest number a log can hold, edited in by hand.
  EXPECT_EQ(parselogline("copied: 48 -9223372036854765477").mtime,
            (platform::filetime{-9223372037, 145234523}));
  const movelog::entry older = parselogline("copied: 12 -3");
  EXPECT_EQ(older.kind, kind::copyrecord);
  EXPECT_FALSE(older.origin);
  const movelog::entry t = parselogline(movelog::templine(".discmix-3-1.part"));
  EXPECT_EQ(t.kind, kind::temprecord);
  EXPECT_EQ(t.path, ".discmix-3-1.part");
  EXPECT_EQ(parselogline("temporary: ../x").kind, kind::unknown);
}

TEST(MoveLogTest, AMetadataLineGivesBackWhatItWasWrittenFrom) {
  platform::filemeta m;
  m.posix = true;
  m.uid = 4294967295u;
  m.gid = 7;
  m.mode = 06755;
  m.accessed = {1500000000, 123456700};
  m.modified = {11000000000, 42}; // after 2262
  m.xattrs = {{"user.a b=c:d", std::string("\0\xff\n", 3)}, {"security.x", ""}};
  const std::string line = movelog::metaline(m);
  EXPECT_EQ(line.find(" : "), std::string::npos) << line; // never a file line
  const movelog::entry e = parselogline(line);
  ASSERT_EQ(e.kind, kind::metarecord) << line;
  platform::filemeta back;
  ASSERT_TRUE(movelog::parsemeta(e.reason, back));
  EXPECT_TRUE(back.posix);
  EXPECT_FALSE(back.windows);
  EXPECT_EQ(back.uid, m.uid);
  EXPECT_EQ(back.gid, m.gid);
  EXPECT_EQ(back.mode, m.mode);
  EXPECT_EQ(back.accessed, m.accessed);
  EXPECT_EQ(back.modified, m.modified);
  EXPECT_EQ(back.xattrs, m.xattrs);
  platform::filemeta w;
  w.windows = true;
  w.attributes = 0x2023;
  w.created = {-5, 100};
  const std::string wline = movelog::metaline(w);
  EXPECT_EQ(wline, "metadata: attributes=0x2023 created=-4999999900 atime=0 mtime=0");
  ASSERT_TRUE(movelog::parsemeta(parselogline(wline).reason, back));
  EXPECT_TRUE(back.windows);
  EXPECT_FALSE(back.posix);
  EXPECT_EQ(back.attributes, 0x2023u);
  EXPECT_EQ(back.created, w.created);
}

TEST(MoveLogTest, ReadsTheSetAndTheMetadataWhereTheyBelong) {
  const std::string ch = movelog::headerline(movelog::logmode::copy, "size 5 manifest", "/r");
  const std::string meta = "metadata: uid=1 gid=2 mode=0644 atime=1 mtime=2";
  const std::string part = "part: 2 2 4096 10 4106 " + std::string(64, 'a');
  struct row {
    const char *name;
    std::string text;
    std::string problem; // a part of it, empty when the log is fine
    std::string set;
    std::string meta; // of the last file
  };
  const row rows[] = {
      {"a set after the totals",
       ch + "\nDisc 1:\n/r/a : 5 : 1\ncopied: 5 9\nDisc 1 Bytes= 5\nset: abc\nmanifest: " +
           std::string(64, 'b') + " discmix-Disc1.sha256\n",
       "", "abc", ""},
      {"a set of its own before the first disc", ch + "\nset: abc\nDisc 1:\n", "first line", "",
       ""},
      {"two sets", ch + "\nDisc 1:\nset: abc\nset: abd\n", "second set", "", ""},
      {"a move's last part",
       "Disc 1:\n/r/big.part02 : 10 : 1\n" + part + "\n" + meta +
           "\ntemporary: .discmix-1.part\nsha256: " + std::string(64, 'c') + "\n",
       "", "", meta.substr(10)},
      {"metadata without a part", "Disc 1:\n/r/big : 10 : 1\n" + meta + "\n", "follows no part", "",
       ""},
      {"two metadata lines",
       "Disc 1:\n/r/big.part02 : 10 : 1\n" + part + "\n" + meta + "\n" + meta + "\n",
       "follows no part", "", ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    const movelog::logread got = movelog::readmoves(r.text);
    if (!r.problem.empty()) {
      EXPECT_NE(got.problem.find(r.problem), std::string::npos) << got.problem;
      continue;
    }
    EXPECT_EQ(got.problem, "");
    EXPECT_EQ(got.set, r.set);
    ASSERT_FALSE(got.moves.empty());
    EXPECT_EQ(got.moves.back().meta, r.meta);
  }
}

TEST(MoveLogTest, ReadsLinkAndCopyLogs) {
  struct row {
    const char *name;
    std::string text;
    std::string problem; // a part of it, empty when the log is fine
    movelog::logmode mode;
    std::vector<std::string> files; // the files made
    std::vector<bool> recorded;
  };
  const std::string lh = movelog::headerline(movelog::logmode::link, "size 5 pack fewest", "/r");
  const std::string ch = movelog::headerline(movelog::logmode::copy, "size 5 pack fewest", "/r");
  const row rows[] = {
      {"link log",
       lh + "\nDisc 1:\n/r/a : 5 : 1\nlinked: 1 2\n/r/b : 4 : 2\nnot linked: no\n"
            "/r/c : 3 : 3\nlinked: 1 3\nDisc 1 Bytes= 8\n\nDiscs used :1\n",
       "",
       movelog::logmode::link,
       {"/r/a", "/r/c"},
       {true, true}},
      {"copy log cut by a kill",
       ch + "\r\nDisc 2:\r\n/r/a : 5 : 1\r\ncopied: 5 99\r\n/r/b : 4 : 2\r\n/r/c",
       "",
       movelog::logmode::copy,
       {"/r/a", "/r/b"},
       {true, false}},
      {"copy log naming its temporaries",
       ch + "\nDisc 1:\n/r/a : 5 : 1\ntemporary: .discmix-1.part\ntemporary: .discmix-1-1.part\n"
            "copied: 5 99 1 2\n/r/b : 4 : 2\ntemporary: .discmix-2.part\nnot copied: full\n",
       "",
       movelog::logmode::copy,
       {"/r/a"},
       {true}},
      {"temporary after a record",
       ch + "\nDisc 1:\n/r/a : 5 : 1\ncopied: 5 99\ntemporary: .discmix-1.part\n",
       "line 5",
       movelog::logmode::copy,
       {},
       {}},
      {"header alone", lh + "\n", "", movelog::logmode::link, {}, {}},
      {"continued log",
       lh + "\nDisc 1:\n/r/a : 5 : 1\nDisc 1:\n/r/a : 5 : 1\nlinked: 1 2\n",
       "",
       movelog::logmode::link,
       {"/r/a", "/r/a"},
       {false, true}},
      {"move log", "Disc 1:\n/r/a : 5 : 1\n", "", movelog::logmode::move, {"/r/a"}, {false}},
      {"move log with files that stayed, the last one too",
       "Disc 1:\n/r/a : 5 : 1\nnot moved: busy\n/r/b : c : 4 : 2\n/r/c : 3 : 3\nnot moved: gone\n",
       "",
       movelog::logmode::move,
       {"/r/b : c"},
       {false}},
      {"record in a move log",
       "Disc 1:\n/r/a : 5 : 1\nlinked: 1 2\n",
       "line 3",
       movelog::logmode::move,
       {},
       {}},
      {"copy record in a link log",
       lh + "\nDisc 1:\n/r/a : 5 : 1\ncopied: 5 1\n",
       "line 4",
       movelog::logmode::link,
       {},
       {}},
      {"record after no file line",
       lh + "\nDisc 1:\nlinked: 1 2\n",
       "follows no file line",
       movelog::logmode::link,
       {},
       {}},
      {"two records",
       lh + "\nDisc 1:\n/r/a : 5 : 1\nlinked: 1 2\nlinked: 1 2\n",
       "follows no file line",
       movelog::logmode::link,
       {},
       {}},
      {"header later", "Disc 1:\n" + lh + "\n", "line 2", movelog::logmode::move, {}, {}},
      {"two headers", lh + "\n" + lh + "\n", "first line", movelog::logmode::link, {}, {}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    const movelog::logread got = movelog::readmoves(r.text);
    if (!r.problem.empty()) {
      EXPECT_NE(got.problem.find(r.problem), std::string::npos) << got.problem;
      continue;
    }
    EXPECT_EQ(got.problem, "");
    EXPECT_EQ(got.mode, r.mode);
    std::vector<std::string> files;
    std::vector<bool> recorded;
    for (const movelog::moved &m : got.moves) {
      files.push_back(m.file);
      recorded.push_back(m.recorded);
    }
    EXPECT_EQ(files, r.files);
    EXPECT_EQ(recorded, r.recorded);
    // Read without keeping the moves: the same moves, handed on in order,
    // each path the log's own bytes, and the same rest.
    std::vector<std::string> kept;
    std::vector<bool> keptrecorded;
    const movelog::logread alone =
        movelog::readmoves(r.text, [&](const movelog::moved &m, std::string_view file) {
          EXPECT_EQ(file, m.file);
          EXPECT_TRUE(file.data() >= r.text.data() &&
                      file.data() + file.size() <= r.text.data() + r.text.size());
          kept.push_back(m.file);
          keptrecorded.push_back(m.recorded);
        });
    EXPECT_TRUE(alone.moves.empty());
    EXPECT_EQ(kept, r.files);
    EXPECT_EQ(keptrecorded, r.recorded);
    EXPECT_EQ(alone.problem, got.problem);
    EXPECT_EQ(alone.temps.size(), got.temps.size());
    EXPECT_EQ(alone.mode, got.mode);
    if (r.mode != movelog::logmode::move) {
      EXPECT_EQ(got.root, "/r");
      EXPECT_EQ(got.plan, "size 5 pack fewest");
    }
  }
}

} // namespace

TEST(MoveLogTest, TheConsoleMayNameWhatWasNotDoneInItsOwnWords) {
  struct row {
    const char *words;
    std::string line;
  };
  const row rows[] = {{nullptr, "not moved (still in place): 2\n"},
                      {"not linked (the originals stay in place): ",
                       "not linked (the originals stay in place): 2\n"}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.line);
    movelog::summary s;
    s.discs = 1;
    s.notdone = 2;
    s.notdonecount = r.words;
    std::ostringstream out;
    movelog::writesummary(out, s, true);
    EXPECT_NE(out.str().find(r.line), std::string::npos) << out.str();
  }
}
