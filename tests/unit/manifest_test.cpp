// The manifest's digests and texts, and the log lines that record them.
#include "log/movelog.h"
#include "manifest/format.h"
#include "manifest/manifest.h"
#include "plan/plan.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds the text in pieces of `piece` bytes, so a digest built over many calls must equal the
// known one for the whole. For example, 1000000 bytes in pieces of 65536 give 15 full calls and
// one of 16960. Each platform call returns false on success.
std::string sha256of(const std::string &text, std::size_t piece) {
  platform::hashing h;
  EXPECT_FALSE(platform::hashstart(h));
  // For empty text the loop never runs, and the digest is that of nothing.
  for (std::size_t at = 0; at < text.size(); at += piece)
    EXPECT_FALSE(platform::hashadd(h, text.data() + at, std::min(piece, text.size() - at)));
  platform::digest d;
  EXPECT_FALSE(platform::hashend(h, d));
  return manifest::hex(d);
}

// The 56-byte vector goes in 7-byte pieces, eight calls. The million-byte vector crosses many
// block boundaries.
TEST(ManifestTest, DigestsAreThoseOfTheStandardVectors) {
  struct row {
    std::string text;
    std::size_t piece;
    const char *hex;
  };
  const row rows[] = {
      {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), 65536,
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.text.substr(0, 10));
    EXPECT_EQ(sha256of(r.text, r.piece), r.hex);
    platform::digest d;
    // Parsing the hex and printing it again must give the same 64 lowercase digits.
    ASSERT_TRUE(manifest::parsehex(r.hex, d));
    EXPECT_EQ(manifest::hex(d), r.hex);
  }
  // A computation ended is none: adding to it is refused, not undefined.
  platform::hashing h;
  platform::digest d;
  // h was never started, so both calls report failure by returning true.
  EXPECT_TRUE(platform::hashadd(h, "x", 1));
  EXPECT_TRUE(platform::hashend(h, d));
}

// A line is the digest, two blanks, the path, then '\n'. A path holding a backslash, CR or LF
// starts the line with a backslash and writes those as \\, \r and \n.
TEST(ManifestTest, LinesAreSha256sumsAndTheirRoomIsWhatTheyTake) {
  const std::string hex(64, 'a');
  struct row {
    std::string rel;  // below the disc folder, joined by '/'
    std::string line; // the digest line as sha256sum writes it
  };
  const row rows[] = {
      {"a.bin", hex + "  a.bin\n"},
      {"with blanks/and  two.txt", hex + "  with blanks/and  two.txt\n"},
      {"-rf", hex + "  -rf\n"},
      {"caf\xc3\xa9/\xe6\x97\xa5.jpg", hex + "  caf\xc3\xa9/\xe6\x97\xa5.jpg\n"},
      {"a\\b", "\\" + hex + "  a\\\\b\n"},
      {"c\rd\ne", "\\" + hex + "  c\\rd\\ne\n"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.rel);
    EXPECT_EQ(manifest::sumline(hex, r.rel), r.line);
    platform::digest d;
    std::string back;
    // The parsers take a line without its end, so the '\n' is cut first.
    const std::string line = r.line.substr(0, r.line.size() - 1);
    ASSERT_TRUE(manifest::parsesumline(line, d, back));
    EXPECT_EQ(back, r.rel);
    std::int64_t bytes = 0;
    ASSERT_TRUE(manifest::parsesizeline(
        manifest::sizeline(123456, r.rel).substr(0, manifest::sizeline(123456, r.rel).size() - 1),
        bytes, back));
    EXPECT_EQ(bytes, 123456);
    EXPECT_EQ(back, r.rel);
    // lineroom must equal exactly the bytes of the digest line plus the size line for 123456.
    const double room = static_cast<double>(manifest::sumline(hex, r.rel).size() +
                                            manifest::sizeline(123456, r.rel).size());
    EXPECT_EQ(manifest::lineroom(r.rel, '/', 123456), room);
    // Windows joins the names by its own separator, which is no backslash
    // of a name: the room is the same.
    if (r.rel.find('\\') == std::string::npos) {
      // Rows that already hold a backslash are skipped, since turning '/' into '\' would mix
      // separators with characters of the name.
      std::string windows = r.rel;
      for (char &c : windows)
        if (c == '/')
          c = '\\';
      EXPECT_EQ(manifest::lineroom(windows, '\\', 123456), room);
    }
  }
  // Rejected lines: an empty one, a short digest, no digest at all, and an escaped line with a
  // short digest and an unknown escape.
  for (const char *bad : {"", "abc  x", "  x", "\\aaaa  x\\q"}) {
    platform::digest d;
    std::string rel;
    EXPECT_FALSE(manifest::parsesumline(bad, d, rel)) << bad;
  }
}

// Every field is near its largest, yet the header must stay within headroom and still read back.
TEST(ManifestTest, TheDescriptionSaysWhichDiscOfHowManyWithinItsRoom) {
  manifest::discinfo info;
  info.disc = 999999998;
  info.discs = 999999999;
  info.plan = std::string(5000, 'p');
  info.made = manifest::now();
  info.set = std::string(500, 's');
  info.setfiles = 999999999999999999;
  info.setbytes = 999999999999999999;
  const std::string head = manifest::infohead(info, 2000000000, 9e15);
  EXPECT_LE(static_cast<double>(head.size()), manifest::headroom);
  manifest::discinfo back;
  ASSERT_TRUE(manifest::parseinfo(head, back));
  EXPECT_EQ(back.disc, 999999998);
  EXPECT_EQ(back.discs, 999999999);
  EXPECT_EQ(back.setfiles, 999999999999999999);
  int disc = 0;
  // Only a plain disc number is taken. A missing number, a leading zero, another extension or
  // trailing text is refused.
  EXPECT_TRUE(manifest::issumsname(manifest::sumsname(12), disc));
  EXPECT_EQ(disc, 12);
  for (const char *other : {"discmix-Disc.sha256", "discmix-Disc01.sha256", "discmix-Disc1.txt",
                            "discmix-Disc1x.sha256"})
    EXPECT_FALSE(manifest::issumsname(other, disc)) << other;
}

TEST(ManifestTest, TheHeaderTellsItsSetAndPlanAndPassesOverLinesItDoesNotKnow) {
  struct row {
    const char *name;
    std::string text;
    bool header;
    std::string set, plan, made;
  };
  manifest::discinfo info;
  info.disc = 2;
  info.discs = 3;
  info.plan = "size 4700000000 pack largest-first manifest";
  info.made = "2026-12-17T19:00:00Z";
  info.set = "0123456789abcdef0123456789abcdef";
  const std::string written = manifest::infohead(info, 1, 10) + "10  a\n";
  // A set holding a line break reads back with a blank in the break's place.
  info.set = "bad\nset";
  const row rows[] = {
      {"as written", written, true, "0123456789abcdef0123456789abcdef", info.plan, info.made},
      {"one of an older build, without its set",
       "discmix disc 2 of 3\nplan: size 1\nmade: then\nfiles: 1, bytes: 10\n\n10  a\n", true, "",
       "size 1", "then"},
      {"a line of a later build", "discmix disc 2 of 3\r\nlater: x\r\nset: s\r\n\r\nset: no\n",
       true, "s", "", ""},
      {"a set given lines of its own", manifest::infohead(info, 0, 0), true, "bad set", info.plan,
       info.made},
      {"the set after the blank line", "discmix disc 2 of 3\n\nset: s\n", true, "", "", ""},
      {"no header", "set: s\n", false, "", "", ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    manifest::discinfo back;
    // Filled beforehand: parseinfo must clear set when the header has none, as the older-build row
    // expects "".
    back.set = "left from before";
    // The header ends at the first blank line, and lines after it are ignored. Unknown keys are
    // passed over and CRLF ends are accepted. A text not starting with the disc line is no header.
    ASSERT_EQ(manifest::parseinfo(r.text, back), r.header);
    if (!r.header)
      continue;
    EXPECT_EQ(back.disc, 2);
    EXPECT_EQ(back.discs, 3);
    EXPECT_EQ(back.set, r.set);
    EXPECT_EQ(back.plan, r.plan);
    EXPECT_EQ(back.made, r.made);
  }
}

TEST(ManifestTest, TheHeaderTellsTheDiscsFilesAndTheWholeSets) {
  struct row {
    const char *name;
    std::string text;
    std::int64_t files, bytes, setfiles, setbytes;
  };
  manifest::discinfo info;
  info.disc = 1;
  info.discs = 2;
  info.plan = "size 20000 pack largest-first manifest";
  info.setfiles = 18250;
  info.setbytes = 443000000;
  const row rows[] = {
      {"as written", manifest::infohead(info, 3, 4096), 3, 4096, 18250, 443000000},
      {"one of an older build, without the set's",
       "discmix disc 1 of 2\nplan: size 1\nmade: then\nfiles: 7, bytes: 10\n\n", 7, 10, -1, -1},
      {"with line ends of Windows",
       "discmix disc 1 of 2\r\nfiles: 7, bytes: 10\r\nset files: 9, bytes: 12\r\n\r\n", 7, 10, 9,
       12},
      {"numbers that are none",
       "discmix disc 1 of 2\nfiles: 7, bytes: -10\nset files: 9 bytes: 12\n\n", -1, -1, -1, -1},
      {"after the blank line", "discmix disc 1 of 2\n\nset files: 9, bytes: 12\n", -1, -1, -1, -1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    manifest::discinfo back;
    // Preset to 5: an absent or malformed count must come back as -1, not keep the old value.
    back.setfiles = 5;
    // A negative byte count or a missing comma makes both numbers of that line -1.
    ASSERT_TRUE(manifest::parseinfo(r.text, back));
    EXPECT_EQ(back.files, r.files);
    EXPECT_EQ(back.bytes, r.bytes);
    EXPECT_EQ(back.setfiles, r.setfiles);
    EXPECT_EQ(back.setbytes, r.setbytes);
  }
  // Not told, no line: a set's header stays as an older build wrote it.
  info.setfiles = -1;
  // A setfiles of -1 writes no set line, as the older-build row shows.
  EXPECT_EQ(manifest::infohead(info, 3, 4096).find("set files: "), std::string::npos);
}

// The three parts sit on discs 1, 3 and 2 at offsets 0, 4096 and 8192 with sizes 4096, 4096 and
// 1808, which add up to 10000. The name holds a backslash and a line break, so it needs escaping.
TEST(ManifestTest, AFileInPartsIsDescribedWholeAndReadBack) {
  manifest::spanned s;
  s.rel = "back ups/a\\b\nc.img";
  s.bytes = 10000;
  s.hex = std::string(64, 'a');
  s.parts = {{1, 0, 4096, "back ups/a\\b\nc.img.part1"},
             {3, 4096, 4096, "back ups/a\\b\nc.img.part2"},
             {2, 8192, 1808, "back ups/a\\b\nc.img.part3"}};
  const std::string lines = manifest::spanlines(s);
  // spanroom must equal the exact length of the lines spanlines writes.
  EXPECT_EQ(manifest::spanroom(s, '/'), static_cast<double>(lines.size()));
  // Read back among a description's other lines, and two files in a row.
  manifest::spanned t = s;
  t.rel = "x";
  t.parts = {{4, 0, 10000, "x.part1"}};
  int bad = -1;
  const std::vector<manifest::spanned> back =
      manifest::parsespans("10000  x.part1\n\n" + lines + manifest::spanlines(t), bad);
  EXPECT_EQ(bad, 0);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].rel, s.rel);
  EXPECT_EQ(back[0].hex, s.hex);
  EXPECT_EQ(back[0].bytes, 10000);
  ASSERT_EQ(back[0].parts.size(), 3u);
  EXPECT_EQ(back[0].parts[1].disc, 3);
  EXPECT_EQ(back[0].parts[2].offset, 8192);
  EXPECT_EQ(back[0].parts[2].rel, s.parts[2].rel);
  EXPECT_EQ(back[1].parts[0].disc, 4);

  // Files whose parts do not hold together are left out and counted.
  const std::string h(64, 'b');
  struct {
    const char *why;
    std::string text;
  } spoiled[] = {
      {"a part missing", "spanned " + h + " 8 2  f\npart 1 1 0 4  f.p1\n"},
      {"a gap", "spanned " + h + " 8 2  f\npart 1 1 0 4  f.p1\npart 2 2 5 3  f.p2\n"},
      {"short of the size", "spanned " + h + " 9 2  f\npart 1 1 0 4  f.p1\npart 2 2 4 4  f.p2\n"},
      {"out of order", "spanned " + h + " 8 2  f\npart 2 1 0 4  f.p1\npart 1 2 4 4  f.p2\n"},
      {"a bad digest", "spanned xyz 8 1  f\npart 1 1 0 8  f.p1\n"},
      {"a part of none", "part 1 1 0 8  f.p1\n"},
      {"disc 0", "spanned " + h + " 8 1  f\npart 1 0 0 8  f.p1\n"},
      {"an empty part", "spanned " + h + " 8 2  f\npart 1 1 0 8  f.p1\npart 2 1 8 0  f.p2\n"},
  };
  // The part lines read index, disc, offset, bytes. In the gap row the second part starts at 5
  // where the first ended at 4, and in the short row 4+4 falls short of 9. Each text holds one
  // file, so bad becomes 1 and nothing is returned.
  for (const auto &c : spoiled) {
    SCOPED_TRACE(c.why);
    EXPECT_TRUE(manifest::parsespans(c.text, bad).empty());
    EXPECT_EQ(bad, 1);
  }
}

TEST(ManifestTest, TheLogRecordsEachDigestAndEachManifest) {
  const std::string hex(64, 'b');
  // Round trips: each record parses back as the kind that wrote it.
  EXPECT_EQ(movelog::parselogline(movelog::digestline(hex)).kind, movelog::kind::digestrecord);
  const movelog::entry m = movelog::parselogline(movelog::manifestline(hex, "discmix-Disc1.txt"));
  EXPECT_EQ(m.kind, movelog::kind::manifestrecord);
  EXPECT_EQ(m.path, "discmix-Disc1.txt");
  // Refused: a 63-digit digest, non-hex digits, a manifest without a name, a name with a slash,
  // and "..".
  for (const std::string &bad :
       {"sha256: " + hex.substr(1), "sha256: " + std::string(64, 'G'), "manifest: " + hex,
        "manifest: " + hex + " a/b", "manifest: " + hex + " .."})
    EXPECT_EQ(movelog::parselogline(bad).kind, movelog::kind::unknown) << bad;
  // A digest follows its file line, or that line's own record.
  const std::string text =
      "discmix copy log; plan: size 9 pack largest-first manifest; root: /r\n"
      "Disc 1:\n/r/a : 5 : 1\ncopied: 5 7 1 2\nsha256: " +
      hex + "\n/r/b : 4 : 2\nsha256: " + std::string(64, 'c') +
      "\n\n\nDisc 1 Bytes= 9\nKbytes= 0\nMbytes= 0\nGbytes= 0\nmanifest: " + hex +
      " discmix-Disc1.sha256\n";
  const movelog::logread r = movelog::readmoves(text);
  EXPECT_EQ(r.problem, "");
  ASSERT_EQ(r.moves.size(), 2u);
  EXPECT_EQ(r.moves[0].digest, hex);
  EXPECT_TRUE(r.moves[0].recorded);
  EXPECT_EQ(r.moves[1].digest, std::string(64, 'c'));
  ASSERT_EQ(r.manifests.size(), 1u);
  EXPECT_EQ(r.manifests[0].disc, 1);
  EXPECT_EQ(r.manifests[0].name, "discmix-Disc1.sha256");
  // A digest of nothing is a line out of place.
  EXPECT_NE(movelog::readmoves("Disc 1:\n/r/a : 5 : 1\nsha256: " + hex + "\nsha256: " + hex + "\n")
                .problem,
            "");
}

// With no manifest in the capacity a file takes no room. With one, the room is its digest line
// plus its size line, for the path below the root joined by '/' even on Windows. Any digest has
// the same 64 digits, so zeros stand for it.
TEST(ManifestTest, EachFileTakesItsLinesInThePlan) {
  capacity c;
  c.root = platform::sep == '/' ? "/r" : "C:\\r";
  const std::string file = c.root + platform::sep + "d" + platform::sep + "x.bin";
  const files r{std::string_view(file), 1000.0};
  EXPECT_EQ(manifestroom(c, r), 0.0);
  c.manifest = manifest::planroom();
  EXPECT_EQ(manifestroom(c, r),
            static_cast<double>(manifest::sumline(std::string(64, '0'), "d/x.bin").size() +
                                manifest::sizeline(1000, "d/x.bin").size()));
}

} // namespace
