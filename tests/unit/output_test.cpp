#include "planner/output.h"

#include "plantest.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(OutputTest, DiscTotalsRoundKbytesAndTruncateTheRest) {
  struct row {
    double bytes;
    int kbyte, mbyte, gbyte;
  };
  const row rows[] = {{0, 0, 0, 0},
                      {511, 0, 0, 0},
                      {512, 1, 0, 0},
                      {1535, 1, 0, 0},
                      {1536, 2, 0, 0},
                      {1572864, 1536, 1, 0},
                      {4693641820.0, 4583635, 4476, 4}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.bytes);
    std::ostringstream console, log;
    runstate st;
    st.console = &console;
    st.myfile = &log;
    st.disc = 2;
    st.size = r.bytes;
    disctotals(st);
    EXPECT_EQ(st.kbyte, r.kbyte);
    EXPECT_EQ(st.mbyte, r.mbyte);
    EXPECT_EQ(st.gbyte, r.gbyte);
    std::ostringstream lines;
    lines << "\n\nDisc 2 Bytes= " << r.bytes << "\nKbytes= " << r.kbyte << "\nMbytes= " << r.mbyte
          << "\nGbytes= " << r.gbyte << "\n";
    EXPECT_EQ(log.str(), lines.str());
    std::ostringstream extra;
    extra << r.bytes;
    EXPECT_EQ(console.str(), lines.str() + extra.str());
  }
}

TEST(OutputTest, RefreshComesAtTheFiftySecondFileThenEveryFiftyFirst) {
  std::vector<files> catalogue;
  for (int i = 0; i < 1100; ++i)
    catalogue.push_back({paths.keep("f" + std::to_string(i)), 1.0});
  plantrace t = plan(catalogue, fillall, neverfails);
  // Every progress count in order, and what stood right above it.
  std::vector<int> counts;
  std::istringstream lines(t.console);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);)
    all.push_back(line);
  const std::vector<std::string> jokes = {"I taste like caramel",
                                          "Baby dragons live in my hair",
                                          "I made Washington DC out of tooth picks",
                                          "Airplanes  are made of sausage",
                                          "The color silver was made to mimick me",
                                          "Eye Liner is sexy on men",
                                          "Lasiks screws up your night vision"};
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string tail = " of 1100 files moved";
    if (all[i].size() <= tail.size() ||
        all[i].compare(all[i].size() - tail.size(), tail.size(), tail) != 0)
      continue;
    int n = std::atoi(all[i].c_str());
    counts.push_back(n);
    SCOPED_TRACE(n);
    if (n < 511) {
      EXPECT_TRUE(i == 0 || all[i - 1].find(" of 1100 files moved") != std::string::npos ||
                  all[i - 1] == "Disc 1:");
    } else {
      // From the tenth refresh on: disc, joke, percentage, count.
      ASSERT_GE(i, 3u);
      EXPECT_EQ(all[i - 3], "Disc 1:");
      EXPECT_NE(std::find(jokes.begin(), jokes.end(), all[i - 2]), jokes.end()) << all[i - 2];
      std::ostringstream pct;
      pct << static_cast<float>(static_cast<double>(n) / 1100 * 100);
      EXPECT_EQ(all[i - 1], pct.str());
    }
  }
  std::vector<int> expected;
  for (int n = 52; n <= 1100; n += 51)
    expected.push_back(n);
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(t.st.counter, 1100);
}

TEST(OutputTest, ExampleRunWritesTheExactLogAndConsole) {
  plantrace t = plan(
      {{"C:\\data\\b\\c.txt", 12345}, {"C:\\data\\a.bin", 3000000000.0}, {"C:\\data\\d.txt", 0}},
      fillall, neverfails);
  EXPECT_EQ(t.log, "Disc 1:\n"
                   "C:\\data\\a.bin : 3e+09 : 1\n"
                   "C:\\data\\b\\c.txt : 12345 : 2\n"
                   "C:\\data\\d.txt : 0 : 3\n"
                   "\n\n"
                   "Disc 1 Bytes= 3.00001e+09\n"
                   "Kbytes= 2929700\n"
                   "Mbytes= 2861\n"
                   "Gbytes= 2\n"
                   "\n"
                   "Discs used :1\n"
                   "left over (this is a problem if there is something...): 0\n");
  EXPECT_EQ(t.console, "\n\n\nDisc 1:\n"
                       "\n\n"
                       "Disc 1 Bytes= 3.00001e+09\n"
                       "Kbytes= 2929700\n"
                       "Mbytes= 2861\n"
                       "Gbytes= 2\n"
                       "3.00001e+09\n"
                       "Discs used :1\n"
                       "left over (this is a problem if there is something...): 0\n");
}

TEST(OutputTest, FailedMoveIsLoggedLeftOutOfTheTotalAndCounted) {
  plantrace t = plan({{"/r/a", 100}, {"/r/b", 10}}, fillall,
                     [](const std::string &f) { return f == "/r/a"; });
  EXPECT_EQ(t.log, "Disc 1:\n"
                   "/r/a : 100 : 1\n"
                   "not moved: " +
                       std::make_error_code(std::errc::file_exists).message() +
                       "\n"
                       "/r/b : 10 : 2\n"
                       "\n\n"
                       "Disc 1 Bytes= 10\n"
                       "Kbytes= 0\n"
                       "Mbytes= 0\n"
                       "Gbytes= 0\n"
                       "\n"
                       "Discs used :1\n"
                       "left over (this is a problem if there is something...): 0\n"
                       "not moved (still in place): 1\n");
  EXPECT_EQ(t.st.notmoved, 1);
}

} // namespace

namespace {

TEST(OutputTest, APreviewLineFitsAnEightyColumnConsole) {
  // The widest line a real plan gives: a full disc of a quad-layer medium's
  // bytes, millions of files, a disc number of five digits.
  discplan plan;
  for (int d = 1; d <= 10000; ++d)
    plan.discs.push_back({d, 9999999, 127999999999.0, 128000000000.0, 0});
  const capacity c{128000000000.0, false, "/r"};
  std::ostringstream out;
  writeplan(out, c, plan, {}, bounds{}, nullptr);
  std::istringstream in(out.str());
  int disclines = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Disc ", 0) != 0)
      continue;
    ++disclines;
    EXPECT_LE(line.size(), 79u) << line;
  }
  EXPECT_EQ(disclines, 10000);
}

} // namespace
