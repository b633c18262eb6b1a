/*
 * Tests the writing of disc lists from a plan: how names are escaped for graft lines, how paths
 * below the root are joined with '/', the per-disc .txt and .graft files, and the plan exported as
 * JSON and CSV. It also tests refusing a folder that cannot be made, and leaving a folder
 * untouched when a list's place holds a user's file, a folder or a link. The ListsFiles fixture
 * turns (path, disc) pairs into a catalogue and a plan through planof. A test must call planof
 * before writelists or plandata, since both read the fixture's plan and cat together. The local
 * utf8text check validates the JSON output byte by byte.
 */
#include "lists/lists.h"

#include "platform/platform.h"
#include "testtree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace {

// Every '=' and every backslash gains a backslash before it, and nothing else changes. For
// example, the two bytes backslash and '=' become backslash, backslash, backslash, '='. A leading
// '-', trailing blanks and non-ASCII bytes pass through as they are.
TEST(ListsTest, GraftPathsEscapeEqualSignsAndBackslashes) {
  struct row {
    std::string path, escaped;
  };
  const row rows[] = {
      {"plain/name.txt", "plain/name.txt"},
      {"a=b", "a\\=b"},
      {"back\\slash", "back\\\\slash"},
      {"\\=", "\\\\\\="},
      {"==", "\\=\\="},
      {"-rf lead ", "-rf lead "},
      {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff"}, // bytes pass unchanged
  };
  for (const row &r : rows) {
    // Names the row's path in the failure output, so a failing row can be told from the others.
    SCOPED_TRACE(r.path);
    EXPECT_EQ(graftescape(r.path), r.escaped);
  }
}

// Paths are built with the platform separator, so the test holds on Windows too. Tracing the
// second check: the root /top/r and the file /top/r/x=y/z give the escaped relative path, then
// '=', then the escaped absolute path written with '/'.
TEST(ListsTest, LinesUseSlashesAndPathsBelowTheRoot) {
  const std::string s(1, platform::sep);
  const std::string root = s + "top" + s + "r";
  const std::string file = root + s + "x=y" + s + "z";
  EXPECT_EQ(listpath(root, file), "x=y/z");
  EXPECT_EQ(graftline(root, file), "x\\=y/z=/top/r/x\\=y/z");
  // The root at the file system's top ends in its separator already.
  EXPECT_EQ(listpath(s, s + "a" + s + "b"), "a/b");
}

// Keeps the catalogue and the plan made from it side by side, so both can be handed to writelists
// and plandata.
class ListsFiles : public treetest {
protected:
  // The plan that puts each catalogued file on its disc, in this order.
  void planof(const std::vector<std::pair<std::string, int>> &files_) {
    // Each call replaces the earlier catalogue and plan, so a test can plan twice against the same
    // folder.
    cat.clear();
    std::vector<std::uint32_t> order;
    std::vector<int> discof;
    for (const auto &f : files_) {
      // The order is the identity: the i-th pair given is placed i-th, so lists come out in the
      // order the test wrote them and are not sorted.
      order.push_back(static_cast<std::uint32_t>(cat.size()));
      // Every file counts as one byte, which is why the JSON and CSV rows below expect a size of
      // 1.
      cat.push_back({paths.keep(f.first), 1.0});
      discof.push_back(f.second);
    }
    plan = planbydisc(capacity{}, cat, order, discof);
  }
  std::vector<files> cat;
  discplan plan;
};

// Disc 2 receives no file but still gets two empty lists, because the count of discs follows the
// highest disc number, 3. Within Disc1 the order is b/-rf before "a b", as planned. The target
// folder is two levels below rootdir.
TEST_F(ListsFiles, EveryDiscGetsItsListsInLogOrder) {
  const std::string s(1, platform::sep);
  planof({{P("b/-rf"), 1}, {P("a b"), 1}, {P("c/d=e"), 3}});
  std::ostringstream out, err;
  const std::string dir = rootdir + s + "lists" + s + "deeper";
  ASSERT_EQ(writelists(out, err, dir, rootdir, plan, cat), 0) << err.str();
  EXPECT_NE(out.str().find("Disc lists for 3 discs written to " + dir), std::string::npos);
  // Graft lines always name the source with '/', so the expected root is converted the same way.
  std::string source = rootdir;
  for (char &c : source)
    if (c == platform::sep)
      c = '/';
  struct row {
    std::string name, text;
  };
  const row rows[] = {
      {"Disc1.txt", "b/-rf\na b\n"},
      {"Disc1.graft", "b/-rf=" + source + "/b/-rf\na b=" + source + "/a b\n"},
      {"Disc2.txt", ""},
      {"Disc2.graft", ""},
      {"Disc3.txt", "c/d=e\n"},
      {"Disc3.graft", "c/d\\=e=" + source + "/c/d\\=e\n"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    // Binary mode keeps Windows from translating line ends, since the expected texts hold only
    // '\n'.
    std::ifstream in(dir + s + r.name, std::ios::binary);
    ASSERT_TRUE(in);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), r.text);
  }
  // No list is written past the last disc of the plan.
  EXPECT_FALSE(exists("lists/deeper/Disc4.txt"));
}

// A file stands where the folder would go. writelists returns 1 and names the folder in err, and
// the file keeps its zero bytes.
TEST_F(ListsFiles, AFolderThatCannotBeMadeIsRefused) {
  makefile("taken");
  std::ostringstream out, err;
  planof({{P("x"), 1}});
  EXPECT_EQ(writelists(out, err, P("taken"), rootdir, plan, cat), 1);
  EXPECT_NE(err.str().find("Cannot create the folder for the disc lists " + P("taken")),
            std::string::npos)
      << err.str();
  EXPECT_TRUE(isfile("taken", 0));
}

TEST_F(ListsFiles, OnlyListsThatDiscmixWroteAreReplaced) {
  const std::string s(1, platform::sep);
  planof({{P("a"), 1}});
  std::ostringstream out, err;
  // An earlier --lists-to's lists are written again.
  ASSERT_EQ(writelists(out, err, P("lists"), rootdir, plan, cat), 0) << err.str();
  // Planning b and writing into the same folder succeeds, because the lists already there were
  // written by the first call. They are replaced, not refused.
  planof({{P("b"), 1}});
  ASSERT_EQ(writelists(out, err, P("lists"), rootdir, plan, cat), 0) << err.str();
  EXPECT_TRUE(isfile("lists/Disc1.txt", 2)); // "b\n"
  struct row {
    const char *name;
    std::function<bool()> make; // what stands at the list's place; false: cannot be made here
  };
  const row rows[] = {
      {"a file of the user's",
       [&] {
         // A seven-byte file of the user's sits at Disc1.txt, and no record file names it.
         makefile("mine/Disc1.txt", 7);
         return true;
       }},
      {"a second name of a list",
       [&] {
         makefolder("mine");
         fs::copy_file(root / "lists" / "Disc1.txt", root / "elsewhere");
         // The record names both lists, so only the link nature of Disc1.graft can stop the write.
         std::ofstream(root / "mine" / "discmix-lists.txt") << "Disc1.txt\nDisc1.graft\n";
         std::error_code ec;
         // Where hard links cannot be made, ec is set and the row is skipped.
         fs::create_hard_link(root / "elsewhere", root / "mine" / "Disc1.graft", ec);
         return !ec;
       }},
      {"a link to a file outside",
       [&] {
         makefolder("mine");
         makefile("victim", 3);
         std::ofstream(root / "mine" / "discmix-lists.txt") << "Disc1.txt\nDisc1.graft\n";
         std::error_code ec;
         // Where symbolic links cannot be made, ec is set and the row is skipped.
         fs::create_symlink(root / "victim", root / "mine" / "Disc1.graft", ec);
         return !ec;
       }},
      {"a folder",
       [&] {
         makefolder("mine/Disc1.graft");
         return true;
       }},
  };

  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    // Clears what the previous row left, so each row starts from only its own entries.
    fs::remove_all(root / "mine");
    fs::remove(root / "elsewhere");
    if (!r.make())
      continue; // no such entry on this system
    // victim is checked whenever it exists, so the link's target must keep its three bytes.
    const std::string victim = exists("victim") ? "3" : "";
    // The names before the call are compared with the names after it, so any entry added or
    // removed by the refused call shows up as a difference.
    const auto before = fs::directory_iterator(root / "mine");
    std::set<std::string> was;
    for (const auto &e : before)
      was.insert(e.path().filename().string());
    std::ostringstream o, e;
    // The whole set is refused with 1, even though other lists have free places.
    EXPECT_EQ(writelists(o, e, P("mine"), rootdir, plan, cat), 1);
    EXPECT_NE(e.str().find("Nothing was written"), std::string::npos) << e.str();
    std::set<std::string> now;
    for (const auto &entry : fs::directory_iterator(root / "mine"))
      now.insert(entry.path().filename().string());
    EXPECT_EQ(now, was); // nothing added, nothing replaced
    if (!victim.empty()) {
      EXPECT_TRUE(isfile("victim", 3)); // nothing written through the link
    }
  }
}

// "lists" resolves against the working directory, which here is rootdir. An absolute folder comes
// back unchanged, and ec stays clear in both cases.
TEST_F(ListsFiles, ARelativeFolderIsTakenFromTheWorkingDirectory) {
  std::error_code ec;
  EXPECT_EQ(absolutefolder("lists", ec), P("lists"));
  EXPECT_FALSE(ec);
  EXPECT_EQ(absolutefolder(P("elsewhere"), ec), P("elsewhere"));
  EXPECT_FALSE(ec);
}

} // namespace

namespace {

// Returns true when all of `s` is UTF-8 text (what a strict JSON reader takes).
bool utf8text(const std::string &s) {
  // The lead byte fixes the sequence length. Below 0x80 means one byte, C2–DF two, E0–EF three,
  // and F0–F4 four. C0, C1, stray continuation bytes and F5–FF give 0 and fail.
  std::size_t at = 0;
  while (at < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[at]);
    const std::size_t n = b < 0x80                 ? 1
                          : b >= 0xC2 && b < 0xE0  ? 2
                          : b >= 0xE0 && b < 0xF0  ? 3
                          : b >= 0xF0 && b <= 0xF4 ? 4
                                                   : 0;
    // A sequence cut by the end fails. For example, "\xc3" alone needs 2 bytes where only 1
    // remains.
    if (n == 0 || at + n > s.size())
      return false;
    // Every byte after the lead must have the form 10xxxxxx.
    for (std::size_t i = 1; i < n; ++i)
      if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80)
        return false;
    // Surrogates' codes (ED A0..BF) and overlong three-byte forms are no text.
    if (n == 3 && ((b == 0xED && static_cast<unsigned char>(s[at + 1]) >= 0xA0) ||
                   (b == 0xE0 && static_cast<unsigned char>(s[at + 1]) < 0xA0)))
      return false;
    at += n;
  }
  return true;
}

} // namespace

// A UTF-8 name shows as it is, with no path_hex. For a stray byte, a cut sequence or a surrogate's
// code, path holds a substitute for each bad byte (three in the surrogate row), and path_hex gives
// every raw byte as two hex digits: 6 bytes give 12 digits. CSV keeps the raw bytes and quotes a
// field holding a quote, doubling that quote.
TEST_F(ListsFiles, ThePlanAsJsonIsUtf8AndNamesItsBytesWhereANameIsNot) {
  struct row {
    const char *name;
    std::string file;
    std::string json; // a part of the JSON
    std::string csv;  // the CSV record
  };
  const row rows[] = {
      {"text", "caf\xc3\xa9.txt", "\"path\": \"caf\xc3\xa9.txt\", \"bytes\": 1}",
       "1,caf\xc3\xa9.txt,1\n"},
      {"stray byte", "x\xff.txt",
       "\"path\": \"x\xef\xbf\xbd.txt\", \"path_hex\": \"78ff2e747874\", \"bytes\": 1}",
       "1,x\xff.txt,1\n"},
      {"cut sequence", "\xc3", "\"path\": \"\xef\xbf\xbd\", \"path_hex\": \"c3\", \"bytes\": 1}",
       "1,\xc3,1\n"},
      {"lone surrogate", "a\xed\xa0\x80",
       "\"path\": \"a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\", \"path_hex\": \"61eda080\"",
       "1,a\xed\xa0\x80,1\n"},
      {"quote", "q\"", "\"path\": \"q\\\"\", \"bytes\": 1}", "1,\"q\"\"\",1\n"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    planof({{rootdir + platform::sep + r.file, 1}});
    // The JSON must stay strict UTF-8 whatever bytes the name holds.
    const std::string json = plandata("json", rootdir, plan, cat, 1000, nullptr);
    EXPECT_TRUE(utf8text(json)) << json;
    EXPECT_NE(json.find(r.json), std::string::npos) << json;
    // The field is there only for a name that is no text.
    EXPECT_EQ(json.find("path_hex") != std::string::npos,
              r.json.find("path_hex") != std::string::npos);
    EXPECT_EQ(json.find("root_hex"), std::string::npos) << json;
    // A header, then one record of disc, relative path and bytes.
    EXPECT_EQ(plandata("csv", rootdir, plan, cat, 1000, nullptr), "disc,path,bytes\n" + r.csv);
  }
}
