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
      {"a[", "a[", false, true}, // an unclosed set is a character
      {"\\*", "*", false, true},
      {"\\*", "x", false, false},
      {"photos/*.raw", "photos/a.raw", false, true},
      {"photos/*.raw", "photos/sub/a.raw", false, false}, // '*' stays in one folder
      {"photos/**.raw", "photos/sub/a.raw", false, true},
      {"**/cache", "a/b/cache", false, true},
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
}

} // namespace
