// Text files as editors save them: the one reader's decoding, and each kind
// of file the program reads (logs, manifests, descriptions, pattern files)
// written in every form and read back as the plain one.
#include "exclude/exclude.h"
#include "log/movelog.h"
#include "manifest/format.h"
#include "manifest/manifest.h"
#include "platform/platform.h"
#include "testtree.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using platform::textform;

TEST(TextFileTest, DecodesWhatEditorsSave) {
  struct row {
    const char *name;
    std::string bytes;
    std::string text;
    textform form;
    std::size_t whole;
  };
  using namespace std::string_literals;
  const row rows[] = {
      {"plain", "a\nb\n", "a\nb\n", textform::utf8, 4},
      {"empty", "", "", textform::utf8, 0},
      {"a last line cut short", "a\nb", "a\nb", textform::utf8, 2},
      {"CR LF", "a\r\nb\r\n", "a\nb\n", textform::utf8, 6},
      {"a CR alone stays", "a\rb\r\r\n", "a\rb\r\n", textform::utf8, 6},
      {"a byte order mark",
       "\xEF\xBB\xBF"
       "a\r\nb",
       "a\nb", textform::utf8bom, 6},
      {"a mark alone", "\xEF\xBB\xBF", "", textform::utf8bom, 3},
      {"a mark inside is text", "a\xEF\xBB\xBF\n", "a\xEF\xBB\xBF\n", textform::utf8, 5},
      {"UTF-16 LE",
       "\xFF\xFE"
       "a\0\r\0\n\0\xE9\0=\xD8\0\xDE"s,
       "a\n\xC3\xA9\xF0\x9F\x98\x80", textform::utf16le, 0},
      {"UTF-16 BE", "\xFE\xFF\0a\0\r\0\n\0\xE9"s, "a\n\xC3\xA9", textform::utf16be, 0},
      {"UTF-16 with an odd last byte",
       "\xFF\xFE"
       "a\0b"s,
       "a", textform::utf16le, 0},
      {"a lone surrogate", "\xFF\xFE\x00\xD8"s, "\xED\xA0\x80", textform::utf16le, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    std::string s = r.bytes;
    const platform::textinfo info = platform::decodetext(s);
    EXPECT_EQ(s, r.text);
    EXPECT_EQ(info.form, r.form);
    EXPECT_EQ(info.whole, r.whole);
    EXPECT_EQ(info.appendable(), r.form == textform::utf8 || r.form == textform::utf8bom);
  }
}

// The UTF-8 text `text` (LF line ends) as an editor would save it.
struct saving {
  const char *name;
  std::function<std::string(const std::string &)> save;
};

std::string crlf(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

// UTF-16 of ASCII and two-byte UTF-8 alone, which the texts here hold.
std::string utf16(const std::string &text, bool le) {
  std::string out = le ? "\xFF\xFE" : "\xFE\xFF";
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned c = static_cast<unsigned char>(text[i]);
    if (c >= 0xC0)
      c = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F);
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += le ? lo : hi;
    out += le ? hi : lo;
  }
  return out;
}

const saving savings[] = {
    {"as written", [](const std::string &t) { return t; }},
    {"CR LF", [](const std::string &t) { return crlf(t); }},
    {"a byte order mark", [](const std::string &t) { return "\xEF\xBB\xBF" + t; }},
    {"a byte order mark and CR LF", [](const std::string &t) { return "\xEF\xBB\xBF" + crlf(t); }},
    {"UTF-16 LE and CR LF", [](const std::string &t) { return utf16(crlf(t), true); }},
    {"UTF-16 BE", [](const std::string &t) { return utf16(t, false); }},
};

class TextFiles : public treetest {
protected:
  void save(const std::string &name, const std::string &bytes) {
    std::ofstream(root / name, std::ios::binary) << bytes;
  }
  platform::folder here() {
    platform::folder f;
    EXPECT_FALSE(platform::holdfolder(rootdir, f, false));
    return f;
  }
};

TEST_F(TextFiles, EveryKindOfFileIsReadInEveryFormAsItWasWritten) {
  // A move log, a link log, each with a note above it, and a pattern file.
  const std::string s = std::string(1, platform::sep);
  const std::string move = "Disc 1:\n" + rootdir + s + "caf\xC3\xA9 : 10 : 1\n" + rootdir + s +
                           "b : 5 : 2\nnot moved: busy\n\n\nDisc 1 Bytes= 10\n";
  const std::string link = movelog::headerline(movelog::logmode::link, "size 9", rootdir) +
                           "\nDisc 1:\n" + rootdir + s + "a : 3 : 1\n" + movelog::linkedline(7, 8) +
                           "\n";
  const std::string patterns = "# mine\n*.tmp\n\nphotos/caf\xC3\xA9\n";
  manifest::discinfo info;
  info.disc = 1;
  info.discs = 2;
  info.plan = "size 9";
  info.made = "2026-12-18T00:00:00Z";
  const manifest::disctext disc =
      manifest::maketexts(info, {{"caf\xC3\xA9/a", 3, std::string(64, 'a')}});
  for (const saving &how : savings) {
    SCOPED_TRACE(how.name);
    for (const char *note : {"", "saved in Notepad\n"}) {
      SCOPED_TRACE(*note ? "with a note" : "without a note");
      for (const std::string *log : {&move, &link}) {
        save(logname, how.save(note + *log));
        platform::logfile f;
        ASSERT_FALSE(platform::openlog(here(), logname, false, f));
        std::string text;
        platform::textinfo form;
        ASSERT_FALSE(platform::readlogtext(f, text, form));
        EXPECT_EQ(text, note + *log);
        const movelog::logread r = movelog::readmoves(text);
        EXPECT_TRUE(r.ours);
        EXPECT_EQ(movelog::headedlog(text), log == &link);
        EXPECT_EQ(r.problem, *note ? "line 1 is not a line of a move log" : "");
        EXPECT_EQ(r.unreadable, *note ? std::vector<int>{1} : std::vector<int>{});
        ASSERT_EQ(r.moves.size(), 1u);
        EXPECT_EQ(r.moves[0].file, rootdir + s + (log == &link ? "a" : "caf\xC3\xA9"));
        EXPECT_EQ(r.mode, log == &link ? movelog::logmode::link : movelog::logmode::move);
        EXPECT_EQ(r.moves[0].device, log == &link ? 7u : 0u);
      }
    }
    save("patterns.txt", how.save(patterns));
    std::string text;
    ASSERT_FALSE(platform::readtextat(here(), "patterns.txt", text));
    exclusions x;
    addexclusions(x, text, false);
    EXPECT_EQ(x.names, std::vector<std::string>{"*.tmp"});
    EXPECT_EQ(x.paths, std::vector<std::string>{"photos/caf\xC3\xA9"});
    save(manifest::sumsname(1), how.save(disc.sums));
    save(manifest::infoname(1), how.save(disc.info));
    manifest::discread back;
    ASSERT_FALSE(manifest::readdisc(here(), back));
    EXPECT_TRUE(back.badlines.empty());
    EXPECT_TRUE(back.hasinfo);
    EXPECT_EQ(back.info.discs, 2);
    ASSERT_EQ(back.files.size(), 1u);
    EXPECT_EQ(back.files[0].rel, "caf\xC3\xA9/a");
    EXPECT_EQ(back.files[0].bytes, 3);
    EXPECT_EQ(back.sized, std::vector<bool>{true});
    EXPECT_TRUE(back.unsummed.empty());
  }
}

TEST(TextFileTest, ANoteAboveALogIsOnlyThatWhereALogFollows) {
  struct row {
    const char *name;
    std::string text;
    bool ours;
    std::string problem;
  };
  const row rows[] = {
      {"a note, then a disc header", "my note\n\nDisc 1:\n", true,
       "line 1 is not a line of a move log"},
      {"a shopping list", "shopping list\nmilk\n", false, "its first line is not a disc header"},
      {"a note alone", "an earlier run\n", false, "its first line is not a disc header"},
      {"two notes", "one\ntwo\nDisc 1:\n", false, "its first line is not a disc header"},
      {"a note, then a header cut short", "note\ndiscmix link log; plan: x; root: /r", false,
       "its first line is not a disc header"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    const movelog::logread got = movelog::readmoves(r.text);
    EXPECT_EQ(got.ours, r.ours);
    EXPECT_EQ(got.problem, r.problem);
  }
}

} // namespace
