/*
 * Turns the command line into one options value. parseoptions walks argv with getopt_long and
 * fills a field for each option, returning at the first bad value with o.error set. Only when
 * every option parses does it refuse the combinations that do not go together. It then sorts the
 * words left over into the discs of a check or restore, the folder of --undo, or the one folder of
 * a plan. parsesize, parsediscs, parsedepth and parseeffort check option values, and hasoptions,
 * versiontext and writehelp serve the dispatch; a caller must look at o.error before trusting any
 * other field.
 */
#include "cli/options.h"

#include <getopt.h>

#include <cstdint>
#include <cstring>

// Skips argv[0]; a word counts as an option when it starts with '-' and has at least one more
// character, so a lone "-" does not count, while "--" itself does.
bool hasoptions(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] != '\0')
      return true;
  return false;
}

// Reads the digits as `whole`, an optional '.' and fraction as frac/scale, then an optional unit,
// and sets `bytes` to whole*unit plus the fraction of a unit, rounded down. Example "4.7GB": whole
// 4, frac 7, scale 10, G is power 3 with base 1000, so unit is 10^9 and the value is 4000000000 +
// 7*10^9/10 = 4700000000. "1.5K" gives 1024 + 5*1024/10 = 1536. `bytes` is left untouched on
// failure.
bool parsesize(const std::string &text, double &bytes) {
  if (text.empty() || text.size() > 32)
    return false;
  // The whole number, then, with a unit, a decimal fraction of it.
  std::uint64_t whole = 0, frac = 0, scale = 1;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    whole = whole * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Stops as soon as `whole` passes 2^53, before another multiply by 10 could overflow 64 bits.
    if (whole > (std::uint64_t{1} << 53))
      return false;
  }
  // No digit before the point is refused: "", ".5", "K".
  if (i == 0)
    return false;
  const bool decimal = i < text.size() && text[i] == '.';
  if (decimal) {
    const std::size_t start = ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      if (scale < 1000000000000ULL) {
        frac = frac * 10 + static_cast<std::uint64_t>(text[i] - '0');
        scale *= 10;
      }
    // A point with no digit after it, as in "5.", is refused.
    if (i == start)
      return false;
  }
  // K, M, G, T (and KiB, ...) count in powers of 1024; KB, MB, GB, TB in
  // powers of 1000, as the system's own tools count them.
  std::uint64_t unit = 1;
  if (i < text.size()) {
    const char *const letters = "KMGT";
    // The unit letter is upper-cased and looked up in "KMGT", so its place gives the power: K is
    // 1, T is 4. A NUL byte inside the string would match the terminator, hence the check for
    // '\0'.
    const char *at = std::strchr(letters, text[i] >= 'a' ? text[i] - 'a' + 'A' : text[i]);
    if (at == nullptr || *at == '\0')
      return false;
    const int power = static_cast<int>(at - letters) + 1;
    ++i;
    // In any case, as people write them: "mb" is MB, "mib" is MiB.
    std::string rest = text.substr(i);
    for (char &c : rest)
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    // After the letter, nothing or "IB" keeps base 1024 and "B" gives 1000: "2G" and "2GiB" are
    // 2*1024^3, "2GB" is 2*10^9; any other tail is refused.
    std::uint64_t base = 1024;
    if (rest == "B")
      base = 1000;
    else if (!rest.empty() && rest != "IB")
      return false;
    for (int p = 0; p < power; ++p)
      unit *= base;
    // The unit has used up the rest of the text.
    i = text.size();
  } else if (decimal) {
    // "1.5" with no unit is refused, since a fraction would apply to single bytes.
    return false; // a fraction of a byte
  }
  // 2^53 / unit rounds down, so whole*unit cannot pass 2^53: with T, unit is 2^40 and whole may be
  // at most 8192, which gives exactly 2^53.
  if (i != text.size() || whole > ((std::uint64_t{1} << 53) / unit))
    return false;
  // Rounded down to a whole byte; below 2^53 every byte count is exact in a double.
  const std::uint64_t value =
      whole * unit +
      static_cast<std::uint64_t>(static_cast<unsigned __int128>(frac) * unit / scale);
  // The fraction can still push the sum past 2^53; zero is refused too, also when the fraction
  // rounds down to nothing, as "0.0001K" does: 1024/10000 is 0.
  if (value == 0 || value > (std::uint64_t{1} << 53))
    return false;
  bytes = static_cast<double>(value);
  return true;
}

namespace {

// `text` with its ASCII letters in lower case: the words an option takes
// are understood in any case (--order PATH, --media Dvd+r).
std::string lowered(const char *text) {
  // Only ASCII A-Z are changed; every other byte, such as UTF-8, passes through as it is.
  std::string s = text;
  for (char &c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A whole number of digits alone, from 1 to `most`.
bool count(const std::string &text, int most, int &out) {
  // Digits only, at most nine, so std::stoi cannot overflow an int and never throws; leading zeros
  // are allowed ("007" is 7), and 0 is refused by the range.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int value = std::stoi(text);
  if (value < 1 || value > most)
    return false;
  out = value;
  return true;
}

} // namespace

// "3" sets both first and last to 3, and "2-5" gives 2 and 5. "5-2", "-3" and "3-" are refused (an
// empty side fails count), and so is "2-3-4", since "3-4" holds a non-digit.
bool parsediscs(const std::string &text, int &first, int &last) {
  const int most = 999999999;
  const std::size_t dash = text.find('-');
  if (dash == std::string::npos)
    return count(text, most, first) && count(text, most, last);
  return count(text.substr(0, dash), most, first) && count(text.substr(dash + 1), most, last) &&
         first <= last;
}

// A depth from 1 to maxdepth; 0 is refused and leaves `depth` unchanged.
bool parsedepth(const std::string &text, int &depth) {
  return count(text, maxdepth, depth);
}

bool parseeffort(const std::string &text, int &effort) {
  return count(text, packeffortmax, effort);
}

// Fields are set in the order the options come; a value error returns at once, so options after it
// are never read and the later checks never run.
options parseoptions(int argc, char **argv) {
  options o;
  enum {
    // The long-only options are numbered from 256 up, above any byte, so they never clash with the
    // letters getopt_long returns for -h, -V, -n, -v and -q.
    optsize = 256,
    optmedia,
    optlist,
    optundo,
    optpack,
    opteffort,
    optwhole,
    optlists,
    optlink,
    optcopyto,
    optverify,
    optdiscs,
    optreserve,
    optexclude,
    optexcludefrom,
    optjunk,
    optorder,
    optformat,
    optafter,
    optjokes,
    optempty,
    optmanifest,
    optspan,
    optcheck,
    optrestore,
    optfrom
  };
  static const struct option longopts[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {"dry-run", no_argument, nullptr, 'n'},
      {"list", no_argument, nullptr, optlist},
      {"size", required_argument, nullptr, optsize},
      {"media", required_argument, nullptr, optmedia},
      {"undo", required_argument, nullptr, optundo},
      {"pack", required_argument, nullptr, optpack},
      {"pack-effort", required_argument, nullptr, opteffort},
      {"whole-folders", required_argument, nullptr, optwhole},
      {"lists-to", required_argument, nullptr, optlists},
      {"link", no_argument, nullptr, optlink},
      {"copy-to", required_argument, nullptr, optcopyto},
      {"verify", no_argument, nullptr, optverify},
      {"discs", required_argument, nullptr, optdiscs},
      {"reserve", required_argument, nullptr, optreserve},
      {"exclude", required_argument, nullptr, optexclude},
      {"exclude-from", required_argument, nullptr, optexcludefrom},
      {"exclude-junk", no_argument, nullptr, optjunk},
      {"order", required_argument, nullptr, optorder},
      {"plan-format", required_argument, nullptr, optformat},
      {"after-disc", required_argument, nullptr, optafter},
      {"verbose", no_argument, nullptr, 'v'},
      {"quiet", no_argument, nullptr, 'q'},
      {"jokes", no_argument, nullptr, optjokes},
      {"empty-folders", no_argument, nullptr, optempty},
      {"manifest", no_argument, nullptr, optmanifest},
      {"span", no_argument, nullptr, optspan},
      {"check", no_argument, nullptr, optcheck},
      {"restore-to", required_argument, nullptr, optrestore},
      {"from", required_argument, nullptr, optfrom},
      {nullptr, 0, nullptr, 0},
  };
  // Options anywhere before "--", as GNU tools take them (a folder named
  // like an option comes after "--"); ':': a missing value is told apart.
  opterr = 0;
  // 0, not 1: both glibc's and mingw-w64's getopt then start over completely,
  // also when a process parses more than one command line.
  optind = 0;
  // -v and -q are tracked apart from o.verbosity, which only keeps the last one given, so that
  // giving both can be refused after the loop.
  bool sizegiven = false, effortgiven = false, verbose = false, quiet = false;
  int c;
  while ((c = getopt_long(argc, argv, ":hVnvq", longopts, nullptr)) != -1) {
    // The last word getopt_long consumed, kept to name the option in the messages below.
    const std::string given = argv[optind - 1];
    switch (c) {
    case 'h':
      o.help = true;
      break;
    case 'V':
      o.version = true;
      break;
    case 'n':
      o.dryrun = true;
      break;
    case 'v':
      verbose = true;
      o.verbosity = 1;
      break;
    case 'q':
      quiet = true;
      o.verbosity = -1;
      break;
    case optjokes:
      o.jokes = true;
      break;
    case optempty:
      o.emptyfolders = true;
      break;
    case optlist:
      o.list = true;
      break;
    case optsize:
      if (!parsesize(optarg, o.size)) {
        o.error = "invalid disc size '" + std::string(optarg) +
                  "': give a whole number of bytes from 1 to 2^53, optionally with a unit: K, "
                  "M, G, T or KiB, MiB, GiB, TiB (powers of 1024), KB, MB, GB, TB (powers of "
                  "1000), in any case";
        return o;
      }
      sizegiven = true;
      break;
    case optmedia:
      // "list" in any case asks for the table of media rather than choosing one, and it skips the
      // checks after the loop.
      if (lowered(optarg) == "list") {
        o.medialist = true;
        break;
      }
      // The name is looked up lowered, so "Dvd+r" finds the same medium as "dvd+r"; a null result
      // is reported along with every known name.
      o.media = findmedium(lowered(optarg));
      if (o.media == nullptr) {
        o.error = "unknown medium '" + std::string(optarg) + "' (one of: " + medianames() + ")";
        return o;
      }
      break;
    case optundo:
      o.undo = true;
      // `--undo -v DIR` and `--undo -- -x`: the word after --undo is an
      // option or the end of them, not the folder, which then follows as
      // the one folder given. A folder whose name starts with '-' is
      // given after "--", or as --undo=NAME.
      if (optarg[0] == '-' && optarg[1] != '\0' && optind > 1 && argv[optind - 1] == optarg) {
        --optind;
        o.undofolder.clear();
      } else {
        o.undofolder = optarg;
      }
      break;
    case optpack:
      if (lowered(optarg) == "largest-first") {
        o.pack = packer::largestfirst;
      } else if (lowered(optarg) == "fewest") {
        o.pack = packer::fewest;
      } else {
        o.error = "unknown packer '" + std::string(optarg) + "' (largest-first or fewest)";
        return o;
      }
      break;
    case opteffort:
      if (!parseeffort(optarg, o.packeffort)) {
        o.error = "invalid packing effort '" + std::string(optarg) +
                  "': give a whole number from 1 to " + std::to_string(packeffortmax);
        return o;
      }
      effortgiven = true;
      break;
    case optwhole:
      if (!parsedepth(optarg, o.wholefolders)) {
        o.error = "invalid folder depth '" + std::string(optarg) +
                  "': give a whole number from 1 to " + std::to_string(maxdepth);
        return o;
      }
      break;
    case optlists:
      // An empty folder name, as in --lists-to "", is refused rather than stored.
      if (*optarg == '\0') {
        o.error = "--lists-to needs a folder";
        return o;
      }
      o.liststo = optarg;
      break;
    case optlink:
      o.link = true;
      break;
    case optcopyto:
      if (*optarg == '\0') {
        o.error = "--copy-to needs a folder";
        return o;
      }
      o.copy = true;
      o.copyto = optarg;
      break;
    case optverify:
      o.verify = true;
      break;
    case optdiscs:
      if (!parsediscs(optarg, o.firstdisc, o.lastdisc)) {
        o.error = "invalid disc range '" + std::string(optarg) +
                  "': give K-M or K, discs counted from 1, K not above M";
        return o;
      }
      break;
    case optreserve:
      // No room kept is a reserve of 0, which the size parser refuses.
      if (std::strcmp(optarg, "0") != 0 && !parsesize(optarg, o.reserve)) {
        o.error = "invalid reserve '" + std::string(optarg) +
                  "': give a number of bytes, optionally with a unit as --size takes it";
        return o;
      }
      break;
    case optexclude:
    case optexcludefrom:
      // A pattern or file name must be non-empty and on one line; each is appended to its own list
      // in the order given, so repeated options add up.
      if (*optarg == '\0' || std::strpbrk(optarg, "\r\n") != nullptr) {
        o.error = "option '" + given + "' needs a pattern or file on one line";
        return o;
      }
      (c == optexclude ? o.excludes : o.excludefrom).push_back(optarg);
      break;
    case optjunk:
      o.excludejunk = true;
      break;
    case optorder:
      if (lowered(optarg) == "size") {
        o.pathorder = false;
      } else if (lowered(optarg) == "path") {
        o.pathorder = true;
      } else {
        o.error = "unknown order '" + std::string(optarg) + "' (size or path)";
        return o;
      }
      break;
    case optformat:
      // Stored lowered, so "JSON" passes this check and later code compares against lower case
      // alone.
      o.planformat = lowered(optarg);
      if (o.planformat != "json" && o.planformat != "csv") {
        o.error = "unknown plan format '" + std::string(optarg) + "' (json or csv)";
        return o;
      }
      break;
    case optafter:
      if (*optarg == '\0') {
        o.error = "--after-disc needs a command";
        return o;
      }
      o.afterdisc = optarg;
      break;
    case optmanifest:
      o.manifest = true;
      break;
    case optspan:
      o.span = true;
      break;
    case optcheck:
      o.check = true;
      break;
    case optrestore:
    case optfrom:
      if (*optarg == '\0') {
        o.error = "option '" + given + "' needs a folder";
        return o;
      }
      if (c == optrestore) {
        o.restore = true;
        o.restoreto = optarg;
      } else {
        o.from = optarg;
      }
      break;
    // The optstring starts with ':', so getopt_long returns ':' for an option whose value is
    // missing instead of '?', and opterr = 0 keeps it silent.
    case ':':
      o.error = "option '" + given + "' needs a value";
      return o;
    // Any other return, '?' included, is an unknown word. The part before '=' is lowered and
    // compared with every long name; a match that differs from what was typed means only the case
    // was wrong. "--Dry-Run" gets "did you mean --dry-run?", while an unknown word typed in lower
    // case gets no hint.
    default: {
      o.error = "unknown option '" + given + "'";
      // An option typed in another case, as Windows takes its own commands.
      std::string word = given.substr(0, given.find('='));
      for (char &ch : word)
        if (ch >= 'A' && ch <= 'Z')
          ch = static_cast<char>(ch - 'A' + 'a');
      for (const struct option *l = longopts; l->name != nullptr; ++l)
        if (word == std::string("--") + l->name && word != given.substr(0, word.size()))
          o.error += "; did you mean --" + std::string(l->name) + "?";
      return o;
    }
    }
  }
  // Copied into o so the difference between the default size and a given one survives the return.
  o.sizegiven = sizegiven;
  // --help, --version and --media list return before every combination check and folder count, so
  // other words given with them are not judged.
  if (o.help || o.version || o.medialist)
    return o;
  if (verbose && quiet) {
    o.error = "--quiet and --verbose cannot be given together";
    return o;
  }
  // One medium takes its capacity from --size: a drive, whose size is the user's.
  if (sizegiven && o.media && o.media->sectors > 0) {
    o.error = "--size and --media cannot be given together";
    return o;
  }
  if (!sizegiven && o.media && o.media->sectors == 0) {
    o.error = std::string("--media ") + o.media->name + " takes the drive's capacity from --size";
    return o;
  }
  // Each check from here on refuses an option given without the one it needs, or with one it
  // excludes; only the first that fails is reported, in this order.
  if (o.pathorder && o.pack == packer::fewest) {
    o.error = "--order path and --pack fewest cannot be given together";
    return o;
  }
  if (!o.planformat.empty() && !o.dryrun) {
    o.error = "--plan-format goes with --dry-run";
    return o;
  }
  if (!o.planformat.empty() && o.list && o.liststo.empty()) {
    o.error = "--plan-format without --lists-to prints the plan alone; --list goes without it";
    return o;
  }
  if (!o.afterdisc.empty() && o.dryrun) {
    o.error = "--after-disc goes with a run that makes discs, not --dry-run";
    return o;
  }
  if (effortgiven && o.pack != packer::fewest) {
    o.error = "--pack-effort goes with --pack fewest";
    return o;
  }
  if (o.list && !o.dryrun) {
    o.error = "--list goes with --dry-run";
    return o;
  }
  if (!o.liststo.empty() && !o.dryrun) {
    o.error = "--lists-to goes with --dry-run";
    return o;
  }
  if (o.link && o.copy) {
    o.error = "--link and --copy-to cannot be given together";
    return o;
  }
  if (o.firstdisc > 0 && !o.link && !o.copy) {
    o.error = "--discs goes with --link or --copy-to";
    return o;
  }
  if (o.verify && !o.copy) {
    o.error = "--verify goes with --copy-to";
    return o;
  }
  // getopt_long has moved every non-option word behind the options, so argv[optind] to the end are
  // the folders or discs given.
  int folders = argc - optind;
  // Checking and restoring read discs: no plan is made, so no option of one goes with them.
  if (o.check || o.restore || !o.from.empty()) {
    // Any plan option counts here; --jokes, --empty-folders, -v and -q are not in the list, so
    // they may be given with a check or a restore.
    const bool planning = o.dryrun || sizegiven || o.media || o.wholefolders > 0 || o.link ||
                          o.copy || o.firstdisc > 0 || o.reserve > 0 || !o.excludes.empty() ||
                          !o.excludefrom.empty() || o.excludejunk || o.pathorder ||
                          !o.afterdisc.empty() || o.manifest || o.span || o.undo || o.verify ||
                          !o.liststo.empty() || !o.planformat.empty() || o.list ||
                          o.pack != packer::largestfirst;
    // Only the first matching error is kept, and the disc words are copied into o.discs whether or
    // not an error was set.
    if (o.check && o.restore)
      o.error = "--check and --restore-to cannot be given together";
    else if (!o.from.empty() && !o.restore)
      o.error = "--from goes with --restore-to";
    else if (planning)
      o.error = std::string(o.check ? "--check" : "--restore-to") +
                " takes discs alone, no option of a plan";
    else if (!o.from.empty() && folders != 0)
      o.error = "--from MOUNTPOINT takes no DISC besides";
    else if (o.from.empty() && folders == 0)
      o.error = "no disc given";
    for (int i = optind; i < argc; ++i)
      o.discs.push_back(argv[i]);
    return o;
  }
  if (o.undo) {
    // The folder that the optind step above handed back, as in "--undo -v DIR", arrives here as
    // the one word left; it becomes the undo folder and is no longer counted.
    if (o.undofolder.empty() && folders == 1) {
      o.undofolder = argv[optind];
      folders = 0;
    } else if (o.undofolder.empty()) {
      o.error = folders == 0 ? "no folder given"
                             : "--undo takes its folder and no other folder or option";
      return o;
    }
    // With the folder settled, any word left over or any option of a plan gives the same one
    // error.
    if (folders != 0 || o.dryrun || sizegiven || o.media || o.wholefolders > 0 || o.link ||
        o.copy || o.firstdisc > 0 || o.reserve > 0 || !o.excludes.empty() ||
        !o.excludefrom.empty() || o.excludejunk || o.pathorder || !o.afterdisc.empty() || o.jokes ||
        o.emptyfolders || o.manifest || o.span)
      o.error = "--undo takes its folder and no other folder or option";
    return o;
  }
  // Everything else is a plan run and needs exactly one folder.
  if (folders != 1) {
    o.error = folders == 0 ? "no folder given" : "more than one folder given";
    // The shell cuts an unquoted path at its blanks: "D:\My Photos" comes as
    // two words, which together are most likely the one folder meant.
    if (folders > 1) {
      std::string joined;
      // The words are joined with single blanks in the order given, so two blanks in a row in the
      // real name cannot come back.
      for (int i = optind; i < argc; ++i)
        joined += (i > optind ? " " : "") + std::string(argv[i]);
      o.error += " (a folder whose name holds a blank goes in quotes: \"" + joined + "\")";
    }
    return o;
  }
  o.folder = argv[optind];
  return o;
}

const char *versiontext() {
  // DISCMIX_VERSION must be a string literal, joined to "discmix " at compile time.
  return "discmix " DISCMIX_VERSION;
}

// medianames() is cut at each ", " with the comma kept on the name before it: "a, b, c" becomes
// "a,", "b,", "c". A name that would carry its line past 58 characters starts a new line indented
// to the help's column; the first name of a line is never moved, so one very long name can
// overrun.
void writehelp(std::ostream &out) {
  // The media's names, wrapped within the help's width.
  std::string media;
  std::size_t line = 0;
  for (std::string rest = medianames(); !rest.empty();) {
    const std::size_t cut = rest.find(", ");
    std::string name = rest.substr(0, cut == std::string::npos ? rest.size() : cut + 1);
    rest = cut == std::string::npos ? std::string() : rest.substr(cut + 2);
    if (line > 0 && line + 1 + name.size() > 58) {
      // The 21 spaces line up with the column where the option descriptions start.
      media += "\n                     ";
      line = 0;
    } else if (line > 0) {
      media += ' ';
      ++line;
    }
    media += name;
    line += name.size();
  }
  // The --pack-effort range and default are printed from packeffortmax and packeffortdefault, so
  // the help follows those constants.
  out << "Usage: discmix [OPTION]... FOLDER\n"
         "       discmix --link [--discs K-M] [OPTION]... FOLDER\n"
         "       discmix --copy-to DIR [--verify] [--discs K-M] [OPTION]... FOLDER\n"
         "       discmix --undo FOLDER | DIR\n"
         "       discmix --check DISC...\n"
         "       discmix --restore-to DEST DISC... | --restore-to DEST --from MOUNTPOINT\n"
         "Split the files below FOLDER into disc-sized groups: fill Disc1, Disc2, ...\n"
         "inside FOLDER, largest file first, by moving each file under its own relative\n"
         "path. Every move is written to FOLDER/discmix_log.txt before it is made; files\n"
         "larger than a disc stay where they are. With --link or --copy-to the files\n"
         "stay where they are and the disc folders get hard links or copies instead.\n"
         "\n"
         "  -n, --dry-run      walk and plan as a run would, then show the plan;\n"
         "                     move nothing, create no folder and no log\n"
         "      --list         with --dry-run: also list every file of every disc,\n"
         "                     in the move log's format\n"
         "      --size BYTES   capacity of one disc: bytes of files (default 4693641820);\n"
         "                     K, M, G, T and KiB, MiB, GiB, TiB count in powers of\n"
         "                     1024, KB, MB, GB, TB in powers of 1000 (4.7GB is\n"
         "                     4700000000); for discs that master, use --media\n"
         "      --media NAME   plan so that every disc folder fits NAME once mastered\n"
         "                     (ISO 9660 with Rock Ridge and Joliet): files count in\n"
         "                     whole 2048-byte sectors plus room for their directory\n"
         "                     records, folders and the file system itself; one of\n"
         "                     "
      << media
      << "\n"
         "                     (usb-fat32: a drive of --size bytes); --media list\n"
         "                     shows every medium with its capacity\n"
         "      --reserve BYTES\n"
         "                     keep BYTES free on every disc (units as --size)\n"
         "      --exclude PATTERN\n"
         "                     leave out every file or folder whose name matches the\n"
         "                     shell PATTERN (*, ?, [...]), or whose path below FOLDER\n"
         "                     does when PATTERN holds a '/'; may be repeated\n"
         "      --exclude-from FILE\n"
         "                     the same for each line of FILE ('#' lines passed over;\n"
         "                     - for standard input)\n"
         "      --exclude-junk leave out Thumbs.db, desktop.ini and .DS_Store\n"
         "      --empty-folders\n"
         "                     take every empty folder along, onto the disc of the\n"
         "                     first file of its parent folder (or disc 1)\n"
         "      --order NAME   size (default): largest first; path: discs follow the\n"
         "                     folder's path order, each a stretch of the tree\n"
         "      --link         make a hard link in FOLDER's disc folders for every file\n"
         "                     instead of moving it (same plan, texts and log)\n"
         "      --copy-to DIR  copy the files into DIR/Disc1, DIR/Disc2, ... instead;\n"
         "                     the log is DIR/discmix_log.txt; each copy is written to\n"
         "                     a temporary name, flushed and checked, then renamed; a\n"
         "                     DIR that cannot hold the plan is refused\n"
         "      --verify       with --copy-to: read every copy back and compare\n"
         "      --discs K-M    with --link or --copy-to: make only discs K to M (or K)\n"
         "                     of the plan; a run over its own log continues it\n"
         "      --pack NAME    largest-first (default): each disc takes every file\n"
         "                     that still fits, largest first; fewest: search for a\n"
         "                     plan with fewer discs (never more than largest-first)\n"
         "      --pack-effort N\n"
         "                     with --pack fewest: how long it searches, from 1 to\n"
         "                     "
      << packeffortmax << " (default " << packeffortdefault
      << "), in steps, never time: the same\n"
         "                     folder always gets the same plan\n"
         "      --whole-folders DEPTH\n"
         "                     keep every folder DEPTH levels below FOLDER whole:\n"
         "                     all its files on one disc (a folder too big for one\n"
         "                     disc is split, and named); files above that depth\n"
         "                     are placed on their own\n"
         "      --lists-to DIR with --dry-run: write DIR/DiscN.txt (paths below\n"
         "                     FOLDER, one a line) and DIR/DiscN.graft\n"
         "                     (PATH_ON_DISC=SOURCE, for -graft-points -path-list)\n"
         "                     for every disc of the plan, and DIR/DiscN.lst0 (the\n"
         "                     paths, each ended by a NUL, for tar --null -T)\n"
         "      --plan-format FORMAT\n"
         "                     with --dry-run: json or csv: print the plan as data\n"
         "                     (disc, path, bytes, sectors with --media) instead of\n"
         "                     the chart; with --lists-to, write it there as\n"
         "                     discmix-plan.json or discmix-plan.csv\n"
         "      --after-disc CMD\n"
         "                     run CMD through the shell after each disc is made,\n"
         "                     with DISCMIX_DISC, DISCMIX_FOLDER and DISCMIX_LIST (the\n"
         "                     disc's file list) set, in the folder where discmix was\n"
         "                     started; a failing CMD stops the run\n"
         "      --manifest     give every disc discmix-DiscN.sha256 (its files' SHA-256\n"
         "                     digests, as sha256sum -c reads them) and discmix-DiscN.txt\n"
         "                     (disc N of M, the plan, the date, every file's size);\n"
         "                     their room is counted in the plan\n"
         "      --span         cut a file larger than a disc into parts NAME.part01,\n"
         "                     NAME.part02, ... (cat NAME.part* joins them), each on\n"
         "                     a disc of its own; --undo joins them back\n"
         "      --check DISC...\n"
         "                     read every file that each DISC's manifest names (a\n"
         "                     mounted disc or a disc folder) and name every file\n"
         "                     missing, extra, short or different; exit 0 only when\n"
         "                     every disc is exactly what its manifest says\n"
         "      --restore-to DEST DISC...\n"
         "                     copy every file of the DISCs into DEST under its path,\n"
         "                     each checked against its digest; a file in DEST is\n"
         "                     never replaced (an identical one counts as restored);\n"
         "                     a file cut into parts is joined once all its parts\n"
         "                     are read, the parts kept meanwhile in DEST's\n"
         "                     .discmix-waiting; exit 3 while discs are to come\n"
         "      --from MOUNTPOINT\n"
         "                     with --restore-to: read the discs one after another\n"
         "                     from MOUNTPOINT, asking for each on the terminal\n"

         "      --undo FOLDER  move every file that FOLDER's move log shows as moved\n"
         "                     back where it came from, then remove the disc folders\n"
         "                     left empty; nothing is ever replaced. For a link log,\n"
         "                     remove each link still to its original; for a copy log\n"
         "                     (--undo DIR), each copy still as it was made\n"
         "  -v, --verbose      name every entry left out by design (links, devices)\n"
         "                     and, with --undo, every file taken back\n"
         "  -q, --quiet        print only errors and the summary\n"
         "      --jokes        the heckles and jokes of the classic run, in a run\n"
         "                     with options too\n"
         "  -h, --help         show this help and exit\n"
         "  -V, --version      show the version and exit\n"
         "\n"
         "Options may come before or after FOLDER; \"--\" ends them. With exactly one\n"
         "FOLDER and no option the run is the classic one (also when a folder is\n"
         "dropped on the program's icon).\n"
         "\n"
         "Exit status:\n"
         "  0  every file that was to move moved (or was restored)\n"
         "  1  bad command line, a folder that cannot be entered, a move log that\n"
         "     cannot be made or read; nothing was touched\n"
         "  2  some files could not be moved or restored (each is named, and stays\n"
         "     where it was), or the move log could not be written\n"
         "  3  --restore-to: every file of the discs given was restored, but files\n"
         "     of the set wait for discs not given yet\n"
         "\n"
         "Examples:\n"
         "  discmix --dry-run --media dvd+r ~/photos    # see the plan\n"
         "  discmix --media dvd+r ~/photos              # move: then do it\n"
         "  discmix --undo ~/photos                     # and take it back\n"
         "  discmix --link --media dvd+r ~/photos       # link: originals stay\n"
         "  discmix --undo ~/photos                     # remove the links\n"
         "  discmix --copy-to /media/usb --verify ~/photos     # copy: originals stay\n"
         "  discmix --copy-to /media/usb --discs 3 ~/photos    # make disc 3 again\n"
         "  discmix --undo /media/usb                   # remove the copies\n"
         "  discmix --manifest --media dvd+r ~/photos   # discs that say what they hold\n"
         "  discmix --check /media/cdrom                # did it burn right?\n"
         "  discmix --restore-to ~/back /media/cdrom    # the files back from a disc\n"
         "  discmix -n --whole-folders 1 --lists-to ~/lists ~/music\n"
         "                       # albums kept whole, lists to burn from\n";
}
