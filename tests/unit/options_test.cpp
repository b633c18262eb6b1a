#include "cli/options.h"
#include "plan/media.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

options parse(std::vector<std::string> words) {
  words.insert(words.begin(), "discmix");
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  return parseoptions(static_cast<int>(words.size()), argv.data());
}

TEST(OptionsTest, ParsesEveryForm) {
  struct row {
    std::vector<std::string> words;
    std::string error; // a part of the message, empty when the line is fine
    std::string folder;
  };
  const row rows[] = {
      {{"--dry-run", "f"}, "", "f"},
      {{"-n", "--list", "f"}, "", "f"},
      {{"--size", "700M", "f"}, "", "f"},
      {{"--size=1G", "f"}, "", "f"},
      {{"--media", "bd", "f"}, "", "f"},
      {{"--pack", "fewest", "f"}, "", "f"},
      {{"--", "-strange-folder"}, "", "-strange-folder"},
      {{"--undo", "f"}, "", ""},
      {{"--help"}, "", ""},
      {{"-V"}, "", ""},
      {{"--bogus", "f"}, "unknown option '--bogus'", ""},
      {{"-x", "f"}, "unknown option '-x'", ""},
      {{"--UNDO", "f"}, "unknown option '--UNDO'; did you mean --undo?", ""},
      {{"--Size=7M", "f"}, "unknown option '--Size=7M'; did you mean --size?", ""},
      {{"--size"}, "option '--size' needs a value", ""},
      {{"--size", "0", "f"}, "invalid disc size '0'", ""},
      {{"--size", "-5", "f"}, "invalid disc size '-5'", ""},
      {{"--size", "12abc", "f"}, "invalid disc size '12abc'", ""},
      {{"--size", "99999999999999999999", "f"}, "invalid disc size", ""},
      {{"--media", "floppy", "f"}, "unknown medium 'floppy'", ""},
      {{"--pack", "best", "f"}, "unknown packer 'best'", ""},
      {{"--pack", "fewest", "--pack-effort", "50", "f"}, "", "f"},
      {{"--pack-effort=7", "--pack", "fewest", "f"}, "", "f"},
      {{"--pack-effort", "50", "f"}, "--pack-effort goes with --pack fewest", ""},
      {{"--pack", "largest-first", "--pack-effort", "50", "f"}, "goes with --pack fewest", ""},
      {{"--pack", "fewest", "--pack-effort", "0", "f"}, "invalid packing effort '0'", ""},
      {{"--pack", "fewest", "--pack-effort", "100001", "f"}, "invalid packing effort", ""},
      {{"--pack", "fewest", "--pack-effort", "lots", "f"}, "invalid packing effort 'lots'", ""},
      {{"--pack", "fewest", "--pack-effort"}, "option '--pack-effort' needs a value", ""},
      {{"--size", "1G", "--media", "cd", "f"}, "cannot be given together", ""},
      {{"--list", "f"}, "--list goes with --dry-run", ""},
      {{"-n"}, "no folder given", ""},
      {{"-n", "a", "b"}, "more than one folder given", ""},
      {{"-n", "f", "--size", "1G"}, "", "f"}, // options after the folder too
      {{"f", "-n", "--", "-g"}, "more than one folder given", ""},
      {{"-n", "My", "Photos"},
       "more than one folder given (a folder whose name holds a blank goes in quotes: \"My "
       "Photos\")",
       ""},
      {{"--", "-n"}, "", "-n"},
      {{"--undo", "f", "g"}, "--undo takes its folder", ""},
      {{"--whole-folders", "2", "f"}, "", "f"},
      {{"-q", "--jokes", "f"}, "", "f"},
      {{"f", "-v", "--empty-folders"}, "", "f"},
      {{"--verbose", "--quiet", "f"}, "--quiet and --verbose cannot be given together", ""},
      {{"-v", "--undo", "f"}, "", ""}, // undo names each file with -v
      {{"--undo", "f", "--empty-folders"}, "--undo takes its folder", ""},
      {{"--undo", "f", "--jokes"}, "--undo takes its folder", ""},
      {{"--whole-folders=1", "-n", "--lists-to", "out", "f"}, "", "f"},
      {{"--whole-folders", "0", "f"}, "invalid folder depth '0'", ""},
      {{"--whole-folders", "-1", "f"}, "invalid folder depth '-1'", ""},
      {{"--whole-folders", "two", "f"}, "invalid folder depth 'two'", ""},
      {{"--whole-folders", "4097", "f"}, "invalid folder depth '4097'", ""},
      {{"--whole-folders"}, "option '--whole-folders' needs a value", ""},
      {{"--lists-to", "out", "f"}, "--lists-to goes with --dry-run", ""},
      {{"-n", "--lists-to=", "f"}, "--lists-to needs a folder", ""},
      {{"--whole-folders", "1", "--undo", "f"}, "--undo takes its folder", ""},
      {{"--link", "f"}, "", "f"},
      {{"--link", "--discs", "2", "f"}, "", "f"},
      {{"--copy-to", "d", "--verify", "--discs", "2-5", "f"}, "", "f"},
      {{"-n", "--copy-to", "d", "f"}, "", "f"},
      {{"--discs", "2", "f"}, "--discs goes with --link or --copy-to", ""},
      {{"--verify", "f"}, "--verify goes with --copy-to", ""},
      {{"--link", "--verify", "f"}, "--verify goes with --copy-to", ""},
      {{"--link", "--copy-to", "d", "f"}, "cannot be given together", ""},
      {{"--copy-to", "", "f"}, "--copy-to needs a folder", ""},
      {{"--copy-to"}, "needs a value", ""},
      {{"--link", "--discs", "0", "f"}, "invalid disc range '0'", ""},
      {{"--link", "--discs", "3-2", "f"}, "invalid disc range '3-2'", ""},
      {{"--link", "--discs", "2-", "f"}, "invalid disc range", ""},
      {{"--link", "--discs", "-2", "f"}, "invalid disc range", ""},
      {{"--link", "--discs", "x", "f"}, "invalid disc range", ""},
      {{"--link", "--undo", "f"}, "--undo takes its folder", ""},
      {{"--media", "list"}, "", ""},
      {{"--media", "cd74", "f"}, "", "f"},
      {{"--media", "usb-fat32", "--size", "64GB", "f"}, "", "f"},
      {{"--media", "usb-fat32", "f"}, "takes the drive's capacity from --size", ""},
      {{"--media", "bd-xl", "--size", "1G", "f"}, "cannot be given together", ""},
      {{"--reserve", "100MB", "f"}, "", "f"},
      {{"--reserve", "0", "f"}, "", "f"},
      {{"--reserve", "lots", "f"}, "invalid reserve 'lots'", ""},
      {{"--exclude", "*.tmp", "--exclude=cache/", "--exclude-junk", "f"}, "", "f"},
      {{"--exclude", "", "f"}, "needs a pattern or file", ""},
      {{"--exclude-from", "pats.txt", "f"}, "", "f"},
      {{"--order", "path", "f"}, "", "f"},
      // The words an option takes, in any case.
      {{"--order", "PATH", "f"}, "", "f"},
      {{"--media", "Dvd+r", "f"}, "", "f"},
      {{"--media", "LIST"}, "", ""},
      {{"--pack", "Fewest", "f"}, "", "f"},
      {{"-n", "--plan-format", "JSON", "f"}, "", "f"},
      {{"--size", "700mb", "f"}, "", "f"},
      {{"--size", "7XB", "f"}, "KB, MB, GB, TB (powers of 1000), in any case", ""},
      {{"--order", "name", "f"}, "unknown order 'name'", ""},
      {{"--order", "path", "--pack", "fewest", "f"}, "cannot be given together", ""},
      {{"-n", "--plan-format", "json", "f"}, "", "f"},
      {{"-n", "--plan-format", "xml", "f"}, "unknown plan format 'xml'", ""},
      {{"--plan-format", "csv", "f"}, "--plan-format goes with --dry-run", ""},
      {{"-n", "--list", "--plan-format", "csv", "f"}, "prints the plan alone", ""},
      {{"--after-disc", "true", "f"}, "", "f"},
      {{"-n", "--after-disc", "true", "f"}, "--after-disc goes with a run", ""},
      {{"--exclude", "x", "--undo", "f"}, "--undo takes its folder", ""},
      {{"--manifest", "--media", "cd", "f"}, "", "f"},
      {{"--manifest", "--undo", "f"}, "--undo takes its folder", ""},
      {{"--check", "d1", "d2"}, "", ""},
      {{"--check"}, "no disc given", ""},
      {{"--check", "--media", "cd", "d1"}, "takes discs alone", ""},
      {{"--restore-to", "back", "d1", "d2"}, "", ""},
      {{"--restore-to", "back", "--from", "/mnt"}, "", ""},
      {{"--restore-to", "back", "--from", "/mnt", "d1"}, "takes no DISC besides", ""},
      {{"--restore-to", "back"}, "no disc given", ""},
      {{"--from", "/mnt", "d1"}, "--from goes with --restore-to", ""},
      {{"--check", "--restore-to", "back", "d1"}, "cannot be given together", ""},
      {{"--restore-to", "", "d1"}, "needs a folder", ""},
      {{"--restore-to", "back", "--manifest", "d1"}, "takes discs alone", ""},
  };
  for (const row &r : rows) {
    std::string line;
    for (const std::string &w : r.words)
      line += w + " ";
    SCOPED_TRACE(line);
    options o = parse(r.words);
    if (r.error.empty()) {
      EXPECT_EQ(o.error, "");
      EXPECT_EQ(o.folder, r.folder);
    } else {
      EXPECT_NE(o.error.find(r.error), std::string::npos) << o.error;
    }
  }
}

TEST(OptionsTest, UndoFindsItsFolderAfterOptions) {
  struct row {
    std::vector<std::string> words;
    std::string folder; // empty: refused
  };
  const row rows[] = {
      {{"--undo", "f"}, "f"},       {{"--undo", "-v", "f"}, "f"},
      {{"--undo", "-q", "f"}, "f"}, {{"--undo", "--", "-x"}, "-x"},
      {{"--undo=-x"}, "-x"},        {{"--undo", "-"}, "-"},
      {{"--undo", "-v"}, ""},       {{"--undo", "-v", "f", "g"}, ""},
      {{"--undo", "--"}, ""},
  };
  for (const row &r : rows) {
    std::string line;
    for (const std::string &w : r.words)
      line += w + " ";
    SCOPED_TRACE(line);
    options o = parse(r.words);
    EXPECT_TRUE(o.undo);
    if (r.folder.empty()) {
      EXPECT_NE(o.error, "");
    } else {
      EXPECT_EQ(o.error, "");
      EXPECT_EQ(o.undofolder, r.folder);
    }
  }
}

TEST(OptionsTest, SizesCountInTheUnitsOfTheSystemsOwnTools) {
  struct row {
    const char *text;
    bool ok;
    double bytes;
  };
  const row rows[] = {{"4693641820", true, 4693641820.0},
                      {"1", true, 1},
                      {"700M", true, 700.0 * 1024 * 1024},
                      {"700MB", true, 700000000.0},
                      {"700MiB", true, 700.0 * 1024 * 1024},
                      {"4.7GB", true, 4700000000.0},
                      {"4.7GiB", true, 5046586572.0},
                      {"1.5G", true, 1.5 * 1024 * 1024 * 1024},
                      {"25GB", true, 25000000000.0},
                      {"1TB", true, 1e12},
                      {"2T", true, 2.0 * 1024 * 1024 * 1024 * 1024},
                      {"0.5K", true, 512},
                      {"0.0001K", false, 0},
                      {"1.5", false, 0},
                      {"1.G", false, 0},
                      // Units in any case: "mb" is MB, "m" is M, "mib" is MiB.
                      {"7Mb", true, 7000000.0},
                      {"700mb", true, 700000000.0},
                      {"4.7gb", true, 4700000000.0},
                      {"700m", true, 700.0 * 1024 * 1024},
                      {"700mib", true, 700.0 * 1024 * 1024},
                      {"1tIb", true, 1024.0 * 1024 * 1024 * 1024},
                      {"7mbb", false, 0},
                      {"7mi", false, 0},
                      {"7XB", false, 0},
                      {"25G", true, 25.0 * 1024 * 1024 * 1024},
                      {"4k", true, 4096},
                      {"9007199254740992", true, 9007199254740992.0},
                      {"9007199254740993", false, 0},
                      {"8388609G", false, 0},
                      {"0", false, 0},
                      {"0K", false, 0},
                      {"", false, 0},
                      {"K", false, 0},
                      {" 5", false, 0},
                      {"8193T", false, 0}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.text);
    double bytes = 0;
    EXPECT_EQ(parsesize(r.text, bytes), r.ok);
    if (r.ok) {
      EXPECT_EQ(bytes, r.bytes);
    }
  }
}

TEST(OptionsTest, PackEffortArrivesTypedWithItsDefault) {
  EXPECT_EQ(parse({"--pack", "fewest", "--pack-effort", "1234", "f"}).packeffort, 1234);
  EXPECT_EQ(parse({"--pack", "fewest", "--pack-effort", "100000", "f"}).packeffort, 100000);
  EXPECT_EQ(parse({"--pack", "fewest", "f"}).packeffort, packeffortdefault);
}

TEST(OptionsTest, WholeFoldersAndListsArriveTyped) {
  options o = parse({"-n", "--whole-folders", "3", "--lists-to", "some dir", "f"});
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.wholefolders, 3);
  EXPECT_EQ(o.liststo, "some dir");
  EXPECT_EQ(parse({"f", "-n"}).wholefolders, 0);
  struct row {
    const char *text;
    bool ok;
    int depth;
  };
  const row rows[] = {{"1", true, 1},     {"4096", true, 4096}, {"007", true, 7},
                      {"4097", false, 0}, {"0", false, 0},      {"", false, 0},
                      {"1.5", false, 0},  {" 2", false, 0},     {"99999", false, 0}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.text);
    int depth = 0;
    EXPECT_EQ(parsedepth(r.text, depth), r.ok);
    if (r.ok) {
      EXPECT_EQ(depth, r.depth);
    }
  }
}

TEST(OptionsTest, OnlyWordsStartingWithADashAreOptions) {
  std::string a = "discmix", b = "/some/folder", c = "-", d = "-n";
  char *plain[] = {a.data(), b.data(), nullptr};
  char *dash[] = {a.data(), c.data(), nullptr};
  char *opt[] = {a.data(), d.data(), b.data(), nullptr};
  EXPECT_FALSE(hasoptions(2, plain));
  EXPECT_FALSE(hasoptions(2, dash));
  EXPECT_TRUE(hasoptions(3, opt));
}

// A size a little above a medium's is taken for that medium in the wrong
// unit, unless another medium holds it with little to spare.
TEST(MediaTest, ASizeJustAboveAMediumIsNamedUnlessAnotherHoldsIt) {
  struct row {
    double bytes;
    const char *near; // null: no word
  };
  const row rows[] = {
      {700e6, nullptr},                    // an 80-minute CD holds it, above a 74-minute one
      {700.0 * 1024 * 1024, nullptr},      // the same in MiB
      {740e6, "cd"},                       // just above an 80-minute CD
      {4.7 * 1024 * 1024 * 1024, "dvd+r"}, // 4.7 GiB for a DVD
      {4.7e9, nullptr},                    // a DVD+R holds it
      {4693641820.0, nullptr},
      {1e9, nullptr},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::to_string(r.bytes));
    const medium *m = justabove(r.bytes);
    if (r.near == nullptr) {
      EXPECT_EQ(m, nullptr) << m->name;
    } else {
      ASSERT_NE(m, nullptr) << "expected " << r.near;
      EXPECT_STREQ(m->name, r.near);
    }
  }
}

} // namespace
