#include "span/span.h"

#include "lists/lists.h"
#include "log/movelog.h"
#include "manifest/format.h"
#include "order/order.h"
#include "plan/media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A catalogued path below the root "/r" (or "\r") for `rel` ('/' between names).
pathview at(const std::string &rel) {
  std::string p = std::string(1, platform::sep) + "r" + platform::sep + rel;
  for (char &c : p)
    if (c == '/')
      c = platform::sep;
  return paths.keep(p);
}

std::string root() {
  return std::string(1, platform::sep) + "r";
}

TEST(SpanTest, PartNamesArePaddedSoThatTheirOrderIsTheirNamesOrder) {
  struct row {
    int index, count;
    const char *suffix;
  };
  const row rows[] = {
      {1, 2, ".part01"},  {2, 2, ".part02"},    {9, 10, ".part09"},     {10, 10, ".part10"},
      {1, 99, ".part01"}, {1, 100, ".part001"}, {100, 100, ".part100"}, {7, 1000, ".part0007"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.suffix);
    EXPECT_EQ(span::partname("x/big.iso", r.index, r.count), std::string("x/big.iso") + r.suffix);
  }
}

TEST(SpanTest, AFileTooBigForADiscBecomesPartsThatEachFitAWholeDisc) {
  struct row {
    const char *name;
    bool media;    // sectors and records counted
    bool manifest; // the description's lines counted
    double dvd;
    double size;
  };
  const row rows[] = {
      {"raw", false, false, 100000, 300000},
      {"raw, a multiple of the part", false, false, 100000, 3 * 98304},
      {"raw with manifests", false, true, 100000, 300000},
      {"medium", true, false, 2000 * 2048.0, 10000000},
      {"medium with manifests", true, true, 2000 * 2048.0, 10000000},
      {"a hundred parts and more", false, false, 100000, 12000000},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    capacity c;
    c.dvd = r.dvd - (r.manifest ? manifestfixed(r.media) : 0.0);
    c.media = r.media;
    c.manifest = r.manifest ? manifest::planroom() : nullptr;
    c.root = root();
    std::vector<files> cat = {{at("deep/er/big.iso"), r.size}, {at("small"), 1000}};
    span::cuts k = span::cutcatalogue(c, 0.0, cat, paths);
    if (r.manifest)
      c.spanroom = &k.room;
    ASSERT_EQ(k.files.size(), 1u);
    EXPECT_TRUE(k.refused.empty());
    const span::cutfile &f = k.files[0];
    EXPECT_EQ(cat.size(), f.parts.size() + 1);
    std::int64_t next = 0;
    for (std::size_t i = 0; i < f.parts.size(); ++i) {
      const span::part &p = k.parts.at(f.parts[i]);
      EXPECT_EQ(f.parts[i], span::partname(f.original, static_cast<int>(i + 1),
                                           static_cast<int>(f.parts.size())));
      EXPECT_EQ(p.offset, next);
      next += p.length;
      // Every part but the last is cut at the grain, and each fits a disc
      // alone, its room and its file's description counted.
      if (i + 1 < f.parts.size()) {
        EXPECT_EQ(p.length % span::grain, 0);
      }
      const files rec{pathview(std::string_view(f.parts[i])), static_cast<double>(p.length)};
      EXPECT_FALSE(span::toobig(c, 0.0, rec));
      // ... and no larger part would.
      if (i == 0) {
        const files more{rec.file, static_cast<double>(p.length + span::grain)};
        EXPECT_TRUE(span::toobig(c, 0.0, more));
      }
    }
    EXPECT_EQ(next, static_cast<std::int64_t>(r.size));
    // With manifests every part's disc keeps the room of its file's description.
    EXPECT_EQ(k.room.size(), r.manifest ? f.parts.size() : 0u);
    for (const auto &e : k.room)
      EXPECT_GT(e.second, 0.0);
  }
}

TEST(SpanTest, InPathOrderTheFirstPartTakesTheRoomLeftOnTheDiscItComesTo) {
  struct row {
    const char *name;
    bool media, manifest;
  };
  const row rows[] = {{"raw", false, false},
                      {"raw with manifests", false, true},
                      {"medium with manifests", true, true}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    capacity c;
    c.media = r.media;
    c.manifest = r.manifest ? manifest::planroom() : nullptr;
    c.dvd = (r.media ? 1000 * 2048.0 : 400000.0) - (r.manifest ? manifestfixed(r.media) : 0.0);
    c.root = root();
    std::vector<files> cat = {{at("b/big"), r.media ? 5000000.0 : 1000000.0},
                              {at("c/after"), 70000},
                              {at("a/before"), 150000}};
    span::cuts k = span::cutcatalogue(c, 0.0, cat, paths, true);
    if (r.manifest)
      c.spanroom = &k.room;
    ASSERT_EQ(k.files.size(), 1u);
    std::sort(cat.begin(), cat.end(), [](const files &x, const files &y) { return cmp(x, y); });
    const discplan plan = pathdiscs(c, cat);
    const auto on = span::discsof(k, plan, cat);
    const std::vector<std::string> &parts = k.files[0].parts;
    // The first part fills the disc of the file before it, the next ones
    // whole discs, the last one the rest, and the file after it follows.
    EXPECT_EQ(on.at(parts.front()), 1);
    for (std::size_t i = 1; i < parts.size(); ++i)
      EXPECT_EQ(on.at(parts[i]), static_cast<int>(i + 1));
    EXPECT_LE(plan.discs.size(), parts.size() + 1);
    const span::part &first = k.parts.at(parts.front());
    EXPECT_EQ(first.length % span::grain, 0);
    EXPECT_LT(first.length, k.parts.at(parts[1]).length);
    // Not one grain more would have fitted there.
    EXPECT_GT(plan.discs[0].room + span::grain, c.dvd);
  }
}

TEST(SpanTest, AFileWhosePartNamesAreTakenOrTooLongStaysWhole) {
  capacity c;
  c.dvd = 100000;
  c.root = root();
  const std::string longname(platform::longestname - 5, 'n');
  std::vector<files> cat = {
      {at("big"), 300000}, {at(longname), 250000}, {at("fits"), 1000}, {at("big.part02"), 10}};
  span::cuts k = span::cutcatalogue(c, 0.0, cat, paths);
  EXPECT_TRUE(k.files.empty());
  ASSERT_EQ(k.refused.size(), 2u);
  EXPECT_NE(k.refused[0].second.find("is taken by a file of the tree"), std::string::npos);
  EXPECT_NE(k.refused[1].second.find("too long"), std::string::npos);
  EXPECT_EQ(cat.size(), 4u);
}

TEST(SpanTest, AMediumsLargestFileBoundsEveryPart) {
  capacity c;
  c.dvd = 100000000;
  c.root = root();
  std::vector<files> cat = {{at("big"), 10000000}};
  span::cuts k = span::cutcatalogue(c, 3000000, cat, paths);
  ASSERT_EQ(k.files.size(), 1u);
  for (const auto &p : k.parts)
    EXPECT_LE(p.second.length, 3000000);
  EXPECT_EQ(k.files[0].parts.size(), 4u);
}

TEST(SpanTest, APartsLogLineIsReadBackAndOnlyWhole) {
  movelog::partof p;
  p.index = 2;
  p.count = 3;
  p.offset = 98304;
  p.length = 98304;
  p.whole = 300000;
  p.hex = std::string(64, 'a');
  const std::string line = movelog::partline(p);
  EXPECT_EQ(line, "part: 2 3 98304 98304 300000 " + p.hex);
  const movelog::entry e = movelog::parselogline(line + "\r");
  ASSERT_EQ(e.kind, movelog::kind::partrecord);
  EXPECT_EQ(e.part.index, 2);
  EXPECT_EQ(e.part.count, 3);
  EXPECT_EQ(e.part.offset, 98304);
  EXPECT_EQ(e.part.length, 98304);
  EXPECT_EQ(e.part.whole, 300000);
  EXPECT_EQ(e.part.hex, p.hex);
  const std::string hex(64, 'a');
  for (const std::string &bad : std::vector<std::string>{
           "part: 2 3 98304 98304 300000", "part: 4 3 0 1 10 " + hex, "part: 1 1 0 10 10 " + hex,
           "part: 1 2 0 0 10 " + hex, "part: 2 2 8 5 10 " + hex, "part: 1 2 -1 5 10 " + hex,
           "part: 1 2 0 5 10 " + std::string(64, 'A'), "part:  1 2 0 5 10 " + hex}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(movelog::parselogline(bad).kind, movelog::kind::unknown);
  }
}

TEST(SpanTest, AMoveLogGivesEachPartItsLineAndTemporary) {
  const std::string hex(64, 'b');
  const std::string log = "Disc 1:\n/r/big.part1 : 5 : 1\n/r/big.part01 : 6 : 2\n"
                          "part: 1 2 0 6 10 " +
                          hex +
                          "\ntemporary: .discmix-2.part\n"
                          "Disc 2:\n/r/big.part02 : 4 : 3\npart: 2 2 6 4 10 " +
                          hex + "\n";
  const movelog::logread r = movelog::readmoves(log);
  EXPECT_TRUE(r.problem.empty()) << r.problem;
  ASSERT_EQ(r.moves.size(), 3u);
  EXPECT_EQ(r.moves[0].part.count, 0);
  EXPECT_EQ(r.moves[1].part.index, 1);
  EXPECT_EQ(r.moves[2].part.offset, 6);
  ASSERT_EQ(r.temps.size(), 1u);
  EXPECT_EQ(r.temps[0].file, "/r/big.part01");
  // A part's line follows its file line, or it is no line of the log.
  const movelog::logread lone =
      movelog::readmoves("Disc 1:\n/r/a : 5 : 1\nnot moved: x\npart: 1 2 0 6 10 " + hex + "\n");
  EXPECT_FALSE(lone.problem.empty());
}

TEST(SpanTest, RangeLinesEscapeBlanksAndBackslashesAsReadTakesThem) {
  const std::string r = root();
  const std::string s(1, platform::sep);
  const listrange range{r + s + "my dir" + s + "big file", 4096, 8192};
  const std::string line = rangeline(r, r + s + "my dir" + s + "big file.part02", range);
  EXPECT_EQ(line, "my\\ dir/big\\ file.part02 4096 8192 /r/my\\ dir/big\\ file");
}

} // namespace
