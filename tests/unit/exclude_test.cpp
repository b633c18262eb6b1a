#include "exclude/exclude.h"

#include <gtest/gtest.h>

namespace {

TEST(ExcludeTest, PatternsMatchAsTheShellMatchesNames) {
  struct row {
    const char *pattern;
    const char *text;
    bool fold;
    bool match;
  };
  const row rows[] = {
      {"*.tmp", "a.tmp", false, true},
      {"*.tmp", "a.tmp.keep", false, false},
      {"*.tmp", ".tmp", false, true},
      {"*.TMP", "a.tmp", false, false},
      {"*.TMP", "a.tmp", true, true},
      {"IMG_????.jpg", "IMG_1234.jpg", false, true},
      {"IMG_????.jpg", "IMG_123.jpg", false, false},
      {"[abc]*", "beta", false, true},
      {"[!abc]*", "beta", false, false},
      {"[^abc]*", "delta", false, true},
      {"f[0-9]", "f7", false, true},
      {"f[0-9]", "fx", false, false},
      {"f[A-C]", "fb", true, true},
      {"[]]x", "]x", false, true},
      {"a[[]", "a[", false, true}, // a '[' as itself
      {"\\*", "*", false, true},
      {"\\*", "x", false, false},
      {"photos/*.raw", "photos/a.raw", false, true},
      {"photos/*.raw", "photos/sub/a.raw", false, false}, // '*' stays in one folder
      {"photos/**.raw", "photos/sub/a.raw", false, true},
      {"**/cache", "a/b/cache", false, true},
      // "**/" stands for no folder too, as gitignore and rsync take it.
      {"**/*.tmp", "4.tmp", false, true},
      {"**/*.tmp", "a/b/4.tmp", false, true},
      {"a/**/*.tmp", "a/1.tmp", false, true},
      {"a/**/*.tmp", "a/b/c/1.tmp", false, true},
      {"a/**/*.tmp", "b/1.tmp", false, false},
      {"a/**/*.tmp", "a1.tmp", false, false},
      {"a/**", "a", false, false},
      // Folded, letters of every script match in either case, by character.
      {"папка", "Папка", true, true},
      {"папка", "Папка", false, false},
      {"ÄRGER*", "ärger.txt", true, true},
      {"straße", "STRASSE", true, false}, // one letter folds to one
      {"*.ΣΣ", "a.σς", true, true},
      {"[а-я]*", "Ж", true, true},
      {"[!а-я]*", "Ж", true, false},
      {"?", "Ж", true, false},        // '?' is one byte
      {"i", "\xc4\xb1", true, false}, // no letter beyond ASCII folds onto one of it
      {"k", "\xe2\x84\xaa", true, false},
      {"\xff", "\xff", true, true}, // bytes that are no character equal themselves
      {"\xff", "\xfe", true, false},
      {"a?b", "a/b", false, false},
      {"", "", false, true},
      {"*", "", false, true},
      {"**********************************************************************x", "y", false,
       false}, // deep patterns end, not take the stack
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.pattern) + " ~ " + r.text);
    EXPECT_EQ(globmatch(r.pattern, r.text, r.fold), r.match);
  }
}

TEST(ExcludeTest, APatternThatCanMatchNothingIsRefused) {
  struct row {
    const char *pattern;
    bool windows;
    bool refused;
  };
  const row rows[] = {
      {"[", false, true},     {"a[b", false, true},    {"[!]", false, true},  {"a\\", false, true},
      {"[a\\]", false, true}, {"a\\\\", false, false}, {"\\[", false, false}, {"[[]", false, false},
      {"[]]", false, false},  {"a\\", true, false}, // a separator on Windows, dropped at the end
      {"[", true, true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.pattern) + (r.windows ? " (windows)" : ""));
    exclusions x;
    const std::string fault = addexclusion(x, r.pattern, r.windows);
    EXPECT_EQ(!fault.empty(), r.refused) << fault;
    EXPECT_EQ(x.none(), r.refused);
  }
  exclusions x;
  EXPECT_EQ(addexclusions(x, "*.tmp\n# a[\n\nb[\n", false).substr(0, 8), "line 4: ");
}

TEST(ExcludeTest, APatternWithASeparatorNamesAPathBelowTheRoot) {
  struct row {
    std::vector<std::string> patterns;
    bool windows;
    const char *rel;
    const char *name;
    bool out;
  };
  const row rows[] = {
      {{"cache"}, false, "a/cache", "cache", true},      // a name anywhere
      {{"cache/"}, false, "a/cache", "cache", true},     // a folder's trailing '/' dropped
      {{"a/cache"}, false, "a/cache", "cache", true},    // a path below the root
      {{"/a/cache"}, false, "a/cache", "cache", true},   // anchored at the root anyway
      {{"a/cache"}, false, "b/a/cache", "cache", false}, // paths match whole
      {{"A\\Cache"}, true, "a/cache", "cache", true},    // Windows: '\' and any case
      {{"A/Cache"}, false, "a/cache", "cache", false},   // elsewhere the case counts
      {{"*.tmp", "keep/*"}, false, "keep/x", "x", true},
      {{"*.tmp", "keep/*"}, false, "other/x", "x", false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.rel) + (r.windows ? " (windows)" : ""));
    exclusions x;
    for (const std::string &p : r.patterns)
      addexclusion(x, p, r.windows);
    EXPECT_EQ(excluded(x, r.rel, r.name), r.out);
  }
}

TEST(ExcludeTest, APatternFileAndTheJunkAddTheirPatterns) {
  exclusions x;
  addexclusions(x, "# caches\r\n*.tmp\r\n\r\nbuild/out\nlast", false);
  addjunk(x, false);
  EXPECT_TRUE(excluded(x, "a/b.tmp", "b.tmp"));
  EXPECT_TRUE(excluded(x, "build/out", "out"));
  EXPECT_TRUE(excluded(x, "last", "last"));
  EXPECT_FALSE(excluded(x, "# caches", "# caches"));
  EXPECT_TRUE(excluded(x, "x/Thumbs.db", "Thumbs.db"));
  EXPECT_TRUE(excluded(x, ".DS_Store", ".DS_Store"));
  EXPECT_FALSE(excluded(x, "thumbs.db", "thumbs.db"));
  exclusions w;
  addjunk(w, true);
  EXPECT_TRUE(excluded(w, "thumbs.db", "thumbs.db"));
  // The identity of a plan: the same patterns, the same tag; others, another.
  exclusions y;
  addexclusions(y, "*.tmp\nbuild/out\nlast", false);
  addjunk(y, false);
  EXPECT_EQ(exclusiontag(x), exclusiontag(y));
  EXPECT_NE(exclusiontag(x), exclusiontag(w));
  EXPECT_EQ(exclusiontag(x).size(), 16u);
  // The rules a plan depends on name themselves; the patterns of before
  // add nothing, so that their logs go on.
  struct row {
    const char *pattern;
    bool windows;
    const char *words;
  };
  const row rows[] = {
      {"*.tmp", false, ""},
      {"photos/**.raw", false, ""},
      {"**/*.tmp", false, " exclude-any-folders"},
      {"a/**/b", false, " exclude-any-folders"},
      {"папка", false, ""},
      {"папка", true, " exclude-fold-letters"},
      {"**/папка", true, " exclude-any-folders exclude-fold-letters"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.pattern);
    exclusions z;
    addexclusion(z, r.pattern, r.windows);
    EXPECT_EQ(exclusionrules(z), r.words);
  }
}

} // namespace
