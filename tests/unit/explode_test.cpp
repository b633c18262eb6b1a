#include "relocation/explode.h"

#include <gtest/gtest.h>

namespace {

TEST(ExplodeTest, SplitsAtEverySeparatorAndDropsEmptyPieces) {
  struct row {
    std::string s;
    std::string e;
    std::vector<std::string> expected;
  };
  const row rows[] = {
      {"", "\\", {}},
      {"\\\\\\", "\\", {}},
      {"\\a\\b.txt", "\\", {"a", "b.txt"}},
      {"a\\b\\", "\\", {"a", "b"}},
      {"a\\\\b", "\\", {"a", "b"}},
      {"name.txt", "\\", {"name.txt"}},
      {"x::y:::z", "::", {"x", "y", ":z"}},
      {"::::", "::", {}},
      {"a/b", "\\", {"a/b"}},
      {"A\\a", "a", {"A\\"}},
      {"abc", "", {}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE("\"" + r.s + "\" at \"" + r.e + "\"");
    const std::string before = r.s;
    EXPECT_EQ(explode(r.s, r.e), r.expected);
    EXPECT_EQ(r.s, before);
  }
}

} // namespace
