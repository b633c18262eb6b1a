// The Windows layer's text, paths and working folder as plain code: run on
// every system, against tables, with a file system faked by its spellings.
#include "platform/errors.h"
#include "platform/wintext.h"
#include "platform/workdir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

using platform::win::unit;
using platform::win::wide;

wide units(std::initializer_list<unsigned> us) {
  wide w;
  for (unsigned u : us)
    w += static_cast<unit>(u);
  return w;
}

// The units as numbers, for messages.
std::string hex(const wide &w) {
  std::string out;
  char buf[8];
  for (unit u : w) {
    std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

wide ascii(const std::string &s) {
  wide w;
  for (char c : s)
    w += static_cast<unit>(static_cast<unsigned char>(c));
  return w;
}

TEST(WinText, Utf8AndUtf16ConvertBothWaysAndEveryListedNameComesBack) {
  struct row {
    std::string utf8;
    wide utf16;
  };
  const row rows[] = {
      {"a", units({0x61})},
      {"caf\xC3\xA9", units({0x63, 0x61, 0x66, 0xE9})},
      {"\xE6\x97\xA5", units({0x65E5})},
      {"\xEF\xBF\xBF", units({0xFFFF})},
      {"\xF0\x9F\x98\x80", units({0xD83D, 0xDE00})},
      {"\xF4\x8F\xBF\xBF", units({0xDBFF, 0xDFFF})},
      {std::string("a\0b", 3), units({0x61, 0, 0x62})},
      // Surrogates without their partner, as NTFS may hold them.
      {"\xED\xA0\x80", units({0xD800})},
      {"\xED\xB0\x80", units({0xDC00})},
      {"\xED\xA0\x80x", units({0xD800, 0x78})},
      {"\xED\xA0\x80\xED\xA0\x80", units({0xD800, 0xD800})},
      {"\xED\xB0\x80\xED\xA0\x80", units({0xDC00, 0xD800})},
      {"\xED\xA0\x80\xF0\x90\x80\x80", units({0xD800, 0xD800, 0xDC00})},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(hex(r.utf16));
    std::string back;
    platform::win::toutf8(r.utf16.data(), r.utf16.size(), back);
    EXPECT_EQ(back, r.utf8);
    wide w = ascii("pre");
    ASSERT_TRUE(platform::win::appendwide(r.utf8, w));
    EXPECT_EQ(w, ascii("pre") + r.utf16) << hex(w);
  }
  const wide terminated = units({0x41, 0x65E5, 0});
  EXPECT_EQ(platform::win::toutf8(terminated.c_str()), "A\xE6\x97\xA5");
}

TEST(WinText, OnlyUtf8ThatComesBackTheSameIsTaken) {
  const char *const refused[] = {
      "caf\xE9",                  // Latin-1
      "\x82\xA0",                 // Shift-JIS
      "\xC0\xAF",                 // an overlong '/'
      "\xE0\x80\xAF",             // the same in three bytes
      "\xF0\x80\x80\xAF",         // and in four
      "\xED\xA0\xBD\xED\xB8\x80", // a pair written as two surrogates
      "\xF4\x90\x80\x80",         // past U+10FFFF
      "\xF5\x80\x80\x80",         // no such lead byte
      "\xE6\x97",                 // cut short
      "\x80",                     // a continuation alone
      "\xE6\x41\xA5",             // a continuation missing
  };
  for (const char *s : refused) {
    SCOPED_TRACE(s);
    wide w;
    EXPECT_FALSE(platform::win::appendwide(s, w));
  }
}

TEST(WinText, EveryWayOfNamingAPathGivesItsPlainFullPath) {
  struct row {
    std::string path, cwd, full;
  };
  const row rows[] = {
      {"x", "C:\\work", "C:\\work\\x"},
      {"", "C:\\work", "C:\\work"},
      {".", "C:\\work", "C:\\work"},
      {"a//b/./c", "C:\\work", "C:\\work\\a\\b\\c"},
      {"..\\up", "C:\\work\\sub", "C:\\work\\up"},
      {"..\\..\\..\\x", "C:\\a", "C:\\x"}, // never above the top
      {"..", "C:\\", "C:\\"},
      {"x", "C:\\", "C:\\x"},
      {"trail.", "C:\\w", "C:\\w\\trail."}, // kept as named, never cut
      {"blank ", "C:\\w", "C:\\w\\blank "},
      {"\\top", "C:\\work", "C:\\top"},
      {"/top/a", "\\\\srv\\share\\w", "\\\\srv\\share\\top\\a"},
      {"x", "\\\\srv\\share", "\\\\srv\\share\\x"},
      {"..\\..", "\\\\srv\\share\\w", "\\\\srv\\share\\"},
      {"D:\\x\\.\\y", "C:\\w", "D:\\x\\y"},
      {"d:/x", "C:\\w", "D:\\x"},
      {"C:", "C:\\w", "C:\\"},
      {"C:rel", "C:\\work", "C:\\work\\rel"}, // relative to the drive's folder
      {"D:rel", "C:\\work", "D:\\rel"},       // no folder kept for another drive
      {"\\\\srv\\share", "C:\\w", "\\\\srv\\share\\"},
      {"//srv//share//a", "C:\\w", "\\\\srv\\share\\a"},
      {"\\\\?\\C:\\x\\..\\y", "D:\\w", "C:\\y"},
      {"\\\\?\\UNC\\srv\\share\\x", "C:\\w", "\\\\srv\\share\\x"},
      {"\\\\?\\Volume{1234}\\x\\..\\y", "C:\\w", "\\\\?\\Volume{1234}\\y"},
      {"\\\\.\\C:\\x", "D:\\w", "C:\\x"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.path + " in " + r.cwd);
    std::string full;
    platform::win::fullpath(r.path, r.cwd, full);
    platform::win::finishplain(full);
    EXPECT_EQ(full, r.full);
  }
}

TEST(WinText, TheSystemGetsTheExtendedFormOrAReason) {
  struct row {
    std::string full;
    std::string ext; // ASCII rows only
    std::error_code why;
  };
  const std::size_t room = 32766; // units below the system's 32767
  const row rows[] = {
      {"C:\\x", "\\\\?\\C:\\x", {}},
      {"C:\\", "\\\\?\\C:\\", {}},
      {"\\\\srv\\share\\x", "\\\\?\\UNC\\srv\\share\\x", {}},
      {"\\\\?\\Volume{1234}\\x", "\\\\?\\Volume{1234}\\x", {}},
      {"C:\\caf\xE9", "", discmixerr::not_unicode},
      {"\\\\srv\\caf\xE9", "", discmixerr::not_unicode},
      {"C:\\" + std::string(room - 7, 'a'), "\\\\?\\C:\\" + std::string(room - 7, 'a'), {}},
      {"C:\\" + std::string(room - 6, 'a'), "", std::make_error_code(std::errc::filename_too_long)},
      {"\\\\s\\" + std::string(room - 10, 'a'),
       "\\\\?\\UNC\\s\\" + std::string(room - 10, 'a'),
       {}},
      {"\\\\s\\" + std::string(room - 9, 'a'), "",
       std::make_error_code(std::errc::filename_too_long)},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.full.substr(0, 40) + " (" + std::to_string(r.full.size()) + " bytes)");
    wide w;
    EXPECT_EQ(platform::win::extended(r.full, w), r.why);
    if (!r.why) {
      EXPECT_EQ(w, ascii(r.ext));
    }
  }
  // Not ASCII: each name as its UTF-16 units.
  wide w;
  ASSERT_FALSE(platform::win::extended("C:\\\xE6\x97\xA5", w));
  EXPECT_EQ(w, ascii("\\\\?\\C:\\") + units({0x65E5}));
}

TEST(WinText, NamesJoinAndPathsLieWithinTheirFolders) {
  EXPECT_EQ(platform::win::joined("C:\\a", "b"), "C:\\a\\b");
  EXPECT_EQ(platform::win::joined("C:\\", "b"), "C:\\b");
  struct within {
    const char *inner, *outer;
    bool yes;
  };
  const within rows[] = {
      {"C:\\a\\b", "C:\\a", true}, {"C:\\a", "C:\\a", true},          {"C:\\a", "C:\\", true},
      {"C:\\ab", "C:\\a", false},  {"C:\\", "C:\\a", false},          {"D:\\a", "C:\\", false},
      {"C:\\a", "", false},        {"\\\\s\\h\\x", "\\\\s\\h", true},
  };
  for (const within &r : rows) {
    SCOPED_TRACE(std::string(r.inner) + " in " + r.outer);
    EXPECT_EQ(platform::win::within(r.inner, r.outer), r.yes);
  }
  struct name {
    const char *text;
    bool plain;
  };
  const name names[] = {{"a", true},   {"dot.", true}, {"...", true},   {"", false},
                        {".", false},  {"..", false},  {"a\\b", false}, {"a/b", false},
                        {"C:", false}, {"x:s", false}, {"\\", false}};
  for (const name &n : names) {
    SCOPED_TRACE(n.text);
    EXPECT_EQ(platform::win::plainname(n.text), n.plain);
  }
  EXPECT_TRUE(platform::win::replacedname("lat\xEF\xBF\xBDin"));
  EXPECT_FALSE(platform::win::replacedname("lat\xEF\xBFin"));
}

TEST(WinText, SpellingsOfOnePathShareOneFormForTheComparison) {
  struct row {
    const char *path, *form;
  };
  const row rows[] = {
      {"C:\\Photos", "C:\\Photos"},
      {"C:/Photos/", "C:\\Photos"},
      {"C:\\Photos\\\\x", "C:\\Photos\\x"},
      {"C:\\", "C:\\"},
      {"c:/", "c:\\"},
      {"\\\\srv\\share\\a", "\\\\srv\\share\\a"},
      {"//srv//share/", "\\\\srv\\share"},
      {"\\", "\\"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(platform::win::compareform(r.path), r.form);
  }
}

// A file system that knows only how it spells its names: the plain full
// path of each entry, any case, to its name as held. It counts what it is
// asked, which is what a spelling costs on Windows (one lookup a name).
struct fakespellings {
  std::map<std::string, std::string> names; // lower-case path -> name as held
  std::vector<std::string> asked;

  static std::string lower(std::string s) {
    for (char &c : s)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  platform::win::speller speller() {
    return [this](const std::string &path, std::string &name) {
      asked.push_back(path);
      auto it = names.find(lower(path));
      if (it == names.end())
        return false;
      name = it->second;
      return true;
    };
  }
};

fakespellings disk() {
  fakespellings fs;
  fs.names = {{"c:\\users", "Users"},          {"c:\\users\\me", "Me"},
              {"c:\\users\\me\\docs", "Docs"}, {"c:\\users\\me\\docs\\old", "Old"},
              {"c:\\users\\other", "Other"},   {"c:\\progra~1", "Program Files"}};
  return fs;
}

TEST(WinText, NamesWindowsCannotHoldAreKnown) {
  struct row {
    std::string name;
    bool foreign;
  };
  const row rows[] = {
      {"photo.jpg", false}, {"con.d", true},    {"CON", true},
      {"Con .txt", true},   {"console", false}, {"nul.txt", true},
      {"COM1.txt", true},   {"com0", false},    {"LPT9", true},
      {"a:b", true},        {"..\\root", true}, {"a/b", true},
      {"what?", true},      {"star*", true},    {"say\"hi\"", true},
      {"a<b>c", true},      {"pipe|", true},    {"tab\tname", true},
      {"ends.", false},     {"ends ", false},   {".hidden", false},
      {".", false},         {"..", false},      {"\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe", false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(platform::win::foreignname(r.name), r.foreign);
  }
}

TEST(WorkDir, StartsSpelledAsTheFileSystemHoldsEachName) {
  struct row {
    const char *process, *path;
  };
  const row rows[] = {
      {"c:\\users\\me", "C:\\Users\\Me"},
      {"C:\\PROGRA~1", "C:\\Program Files"},        // a short name expanded
      {"c:\\users\\gone\\x", "C:\\Users\\gone\\x"}, // what cannot be looked up stays
      {"c:\\", "C:\\"},
      {"\\\\srv\\share\\users", "\\\\srv\\share\\users"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.process);
    fakespellings fs = disk();
    platform::win::workdir wd;
    platform::win::startworkdir(wd, r.process, fs.speller());
    EXPECT_TRUE(wd.known);
    EXPECT_EQ(wd.path, r.path);
    EXPECT_EQ(wd.spelledto, wd.path.size());
  }
}

TEST(WorkDir, AMoveKeepsWhatIsSpelledAndSpellsOnlyTheRestWhenAsked) {
  struct row {
    const char *to;                 // plain full path, as a caller named it
    const char *spelled;            // what spellworkdir makes of it
    std::vector<std::string> asked; // the lookups that took
  };
  const row rows[] = {
      {"C:\\Users\\Me\\docs", "C:\\Users\\Me\\Docs", {"C:\\Users\\Me\\docs"}},
      {"C:\\Users\\Me\\docs\\old",
       "C:\\Users\\Me\\Docs\\Old",
       {"C:\\Users\\Me\\docs", "C:\\Users\\Me\\Docs\\old"}},
      {"C:\\Users\\other", "C:\\Users\\Other", {"C:\\Users\\other"}},
      {"C:\\users\\me", "C:\\Users\\Me", {"C:\\users", "C:\\Users\\me"}}, // another case: anew
      {"C:\\Users", "C:\\Users", {}},
      {"C:\\", "C:\\", {}},
      {"C:\\Users\\Me\\a*b", "C:\\Users\\Me\\a*b", {}}, // a pattern is never asked
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.to);
    fakespellings fs = disk();
    platform::win::workdir wd;
    platform::win::startworkdir(wd, "c:\\users\\me", fs.speller());
    fs.asked.clear();
    platform::win::moveworkdir(wd, r.to, false);
    EXPECT_EQ(wd.path, r.to);
    EXPECT_TRUE(fs.asked.empty()) << "a move alone asks nothing";
    platform::win::spellworkdir(wd, fs.speller());
    EXPECT_EQ(wd.path, r.spelled);
    EXPECT_EQ(wd.spelledto, wd.path.size());
    EXPECT_EQ(fs.asked, r.asked);
  }
  // Names from a listing are spelled already: nothing is asked for them.
  fakespellings fs = disk();
  platform::win::workdir wd;
  platform::win::startworkdir(wd, "c:\\users\\me", fs.speller());
  fs.asked.clear();
  platform::win::moveworkdir(wd, "C:\\Users\\Me\\Docs", true);
  platform::win::spellworkdir(wd, fs.speller());
  EXPECT_EQ(wd.path, "C:\\Users\\Me\\Docs");
  EXPECT_TRUE(fs.asked.empty());
}

platform::win::seenfolder listing(const std::string &folder, const std::string &name,
                                  std::int64_t size) {
  platform::win::seenfolder f;
  f.folder = folder;
  f.entries[name] = {0x20, size};
  return f;
}

TEST(WorkDir, ListingsServeTheirFolderWhileTheWalkStandsInOrBelowIt) {
  fakespellings fs = disk();
  platform::win::workdir wd;
  platform::win::startworkdir(wd, "C:\\Users", fs.speller());
  platform::win::keeplisting(wd, listing("C:\\Users", "top.txt", 1));
  ASSERT_NE(platform::win::lookup(wd, "top.txt"), nullptr);
  EXPECT_EQ(platform::win::lookup(wd, "top.txt")->size, 1);
  EXPECT_EQ(platform::win::lookup(wd, "missing.txt"), nullptr);

  // Into a folder: the one above is kept for the way back, but serves only
  // its own names.
  platform::win::moveworkdir(wd, "C:\\Users\\Me", true);
  EXPECT_EQ(platform::win::lookup(wd, "top.txt"), nullptr);
  platform::win::keeplisting(wd, listing("C:\\Users\\Me", "me.txt", 2));
  ASSERT_NE(platform::win::lookup(wd, "me.txt"), nullptr);
  // A second listing of one folder takes the first one's place.
  platform::win::keeplisting(wd, listing("C:\\Users\\Me", "me.txt", 3));
  EXPECT_EQ(wd.listed.size(), 2u);
  EXPECT_EQ(platform::win::lookup(wd, "me.txt")->size, 3);
  // A listing of a folder the walk does not stand in or below is not kept.
  platform::win::keeplisting(wd, listing("C:\\Users\\Other", "o.txt", 4));
  EXPECT_EQ(wd.listed.size(), 2u);

  // Back up: the folder left is forgotten, the one above serves again.
  platform::win::moveworkdir(wd, "C:\\Users", true);
  ASSERT_NE(platform::win::lookup(wd, "top.txt"), nullptr);
  EXPECT_EQ(wd.listed.size(), 1u);
  platform::win::moveworkdir(wd, "C:\\Users\\Me", true);
  EXPECT_EQ(platform::win::lookup(wd, "me.txt"), nullptr);

  // Elsewhere: nothing listed serves there.
  platform::win::moveworkdir(wd, "D:\\", false);
  EXPECT_TRUE(wd.listed.empty());
}

} // namespace
