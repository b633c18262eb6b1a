// Program entry: the command line decides which run it is.
#include "check/check.h"
#include "cli/options.h"
#include "common/common.h"
#include "lists/lists.h"
#include "plan/media.h"
#include "planner/run.h"
#include "platform/platform.h"
#include "restore/restore.h"
#include "undo/undo.h"

#include <cstdint>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The full path of --copy-to's DIR, found before the run changes into its
// root (DIR may be relative to where the program started). Nothing is made
// here: DIR is made once the run is sure to go ahead.
bool copytarget(const std::string &given, std::string &full) {
  std::error_code ec;
  full = absolutefolder(given, ec);
  if (ec) {
    std::cerr << "Cannot open the folder " << shown(given) << ": " << ec.message()
              << "; nothing was copied" << std::endl;
    return false;
  }
  return true;
}

// Reads the pattern file `given` (relative to where the program started)
// whole into `out`; says why not on standard error. "-" is standard input,
// and a pipe (/dev/stdin, a process substitution) is read as it flows: it
// is named by a link, but is no file of a tree.
bool readpatterns(const std::string &given, std::string &out) {
  if (given == "-") {
    out.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      std::cerr << "discmix: cannot read the patterns of standard input" << std::endl;
      return false;
    }
    return true;
  }
  bool stream = false;
  std::error_code ec = platform::readstream(given, out, stream);
  if (stream && ec) {
    std::cerr << "discmix: cannot read the patterns of " << shown(given) << ": " << ec.message()
              << std::endl;
    return false;
  }
  if (stream)
    return true;
  const std::string full = absolutefolder(given, ec);
  const std::size_t cut = full.find_last_of(platform::sep == '/' ? "/" : "/\\");
  platform::folder dir;
  platform::openfile f;
  platform::entryinfo info;
  if (!ec && cut != std::string::npos)
    ec = platform::holdfolder(full.substr(0, cut == 0 || full[cut - 1] == ':' ? cut + 1 : cut), dir,
                              false);
  if (!ec)
    ec = platform::openread(dir, full.substr(cut + 1), f, info);
  char buf[65536];
  for (std::int64_t at = 0; !ec;) {
    std::size_t got = 0;
    if ((ec = platform::readat(f, at, buf, sizeof buf, got)) || got == 0)
      break;
    out.append(buf, got);
    at += static_cast<std::int64_t>(got);
  }
  if (ec) {
    std::cerr << "discmix: cannot read the patterns of " << shown(given) << ": " << ec.message()
              << std::endl;
    return false;
  }
  return true;
}

int withoptions(int argc, char **argv) {
  options o = parseoptions(argc, argv);
  if (!o.error.empty()) {
    std::cerr << "discmix: " << o.error << std::endl
              << usagetext << "Try 'discmix --help' for more information." << std::endl;
    return 1;
  }
  if (o.help) {
    writehelp(std::cout);
    return 0;
  }
  if (o.version) {
    std::cout << versiontext() << std::endl;
    return 0;
  }
  if (o.medialist) {
    writemedia(std::cout);
    return 0;
  }
  // A line per file taken back only when asked: a tree of ten thousand
  // files would scroll its summary and its errors out of sight.
  if (o.undo)
    return undo(o.undofolder, o.verbosity > 0);
  if (o.check)
    return checkdiscs(o.discs, std::cout, std::cerr, platform::outputisconsole());
  if (o.restore) {
    restorerequest rq;
    rq.dest = o.restoreto;
    rq.discs = o.discs;
    rq.from = o.from;
    return restore(rq, std::cin, std::cout, std::cerr);
  }
  // A size a little above a real medium's is that medium counted in the
  // wrong unit, most likely (4.7GiB for a DVD): its discs would not burn.
  if (!o.media || o.media->sectors == 0)
    if (const medium *near = justabove(o.size))
      std::cerr << "discmix: discs of " << static_cast<std::uint64_t>(o.size)
                << " bytes are above the "
                << static_cast<std::uint64_t>(static_cast<double>(near->sectors) * sectorbytes)
                << " bytes a " << near->name << " holds, and would not fit one; --media "
                << near->name << " plans for it" << std::endl;
  runrequest req;
  req.dvd = o.size;
  req.media = o.media;
  req.pack = o.pack;
  req.packeffort = o.packeffort;
  req.options = true;
  req.dryrun = o.dryrun;
  req.list = o.list;
  req.wholefolders = o.wholefolders;
  if (!o.liststo.empty()) {
    // Made absolute now: the run looks at it once it stands in the root.
    std::error_code ec;
    req.liststo = absolutefolder(o.liststo, ec);
    if (ec) {
      std::cerr << "discmix: cannot tell the full path of " << o.liststo << ": " << ec.message()
                << std::endl;
      return 1;
    }
  }
  req.mode = o.link ? runmode::link : o.copy ? runmode::copy : runmode::move;
  req.verify = o.verify;
  req.firstdisc = o.firstdisc;
  req.lastdisc = o.lastdisc;
  req.sizegiven = o.sizegiven;
  const double room = o.media && o.media->sectors > 0
                          ? static_cast<double>(o.media->sectors) * sectorbytes
                          : o.size;
  if (o.reserve >= room) {
    std::cerr << "discmix: --reserve keeps " << static_cast<std::uint64_t>(o.reserve)
              << " bytes free on discs of " << static_cast<std::uint64_t>(room)
              << ", which leaves no room for files" << std::endl;
    return 1;
  }
  req.reserve = o.reserve;
  const bool windows = platform::sep == '\\';
  // A pattern that can match nothing is a mistake, never a plan.
  for (const std::string &p : o.excludes) {
    const std::string fault = addexclusion(req.exclude, p, windows);
    if (!fault.empty()) {
      std::cerr << "discmix: --exclude " << shown(p) << " can match no name: " << fault
                << "; nothing was touched" << std::endl;
      return 1;
    }
  }
  for (const std::string &from : o.excludefrom) {
    std::string text;
    if (!readpatterns(from, text))
      return 1;
    const std::string fault = addexclusions(req.exclude, text, windows);
    if (!fault.empty()) {
      std::cerr << "discmix: a pattern of "
                << (from == "-" ? std::string("standard input") : escaped(from))
                << " can match no name: " << fault << "; nothing was touched" << std::endl;
      return 1;
    }
  }
  if (o.excludejunk)
    addjunk(req.exclude, windows);
  req.pathorder = o.pathorder;
  req.planformat = o.planformat;
  req.afterdisc = o.afterdisc;
  // The run changes into its root: the command runs where the user started it.
  if (!o.afterdisc.empty()) {
    std::error_code ec = platform::currentdir(req.startdir);
    if (ec) {
      std::cerr << "discmix: cannot tell the folder where --after-disc would run: " << ec.message()
                << std::endl;
      return 1;
    }
  }
  req.verbosity = o.verbosity;
  req.jokes = o.jokes;
  req.emptyfolders = o.emptyfolders;
  req.manifest = o.manifest;
  req.span = o.span;
  if (o.copy && !copytarget(o.copyto, req.copyto))
    return 1;
  return split(o.folder.c_str(), platform::changedir(o.folder), req);
}

// Runs the program for the command line `argv` and returns the exit status:
// the classic run for one folder and no option, otherwise the options' run
// (--help, --version, --undo, a dry run, a planned split). Started from its
// icon on Windows, it waits for a key before its window closes.
int dispatch(int argc, char **argv) {
  platform::startup();
  if (platform::sep == '\\') {
    // cmd hands `"D:\My Photos\"` over as D:\My Photos" (a backslash before a
    // quote keeps the quote): a folder that is not there, but is without it.
    for (int i = 1; i < argc; ++i) {
      const std::string given = argv[i];
      platform::folder f;
      if (given.size() < 2 || given.back() != '"' || !platform::holdfolder(given, f, false))
        continue;
      const std::string cut = given.substr(0, given.size() - 1);
      if (platform::holdfolder(cut, f, false))
        continue;
      std::cerr << "discmix: taking " << shown(cut) << " for " << shown(given)
                << " (a backslash before a closing quote kept the quote)" << std::endl;
      argv[i][given.size() - 1] = '\0';
    }
    // "/?", "/h", "/help" and "-?" ask for the help, and "/undo" for --undo,
    // as Windows' own commands take them, unless a folder of that name is
    // there (on the current drive: "\\help").
    const auto word = [](const char *arg) {
      std::string w = arg;
      for (char &c : w)
        if (c >= 'A' && c <= 'Z')
          c = static_cast<char>(c - 'A' + 'a');
      return w;
    };
    platform::folder f;
    if (argc == 2) {
      const std::string w = word(argv[1]);
      if ((w == "/?" || w == "/h" || w == "/help" || w == "-?") &&
          platform::holdfolder(argv[1], f, false)) {
        writehelp(std::cout);
        std::cout << std::flush;
        return 0;
      }
    }
    static char undo[] = "--undo";
    for (int i = 1; i < argc; ++i)
      if (word(argv[i]) == "/undo" && platform::holdfolder(argv[i], f, false))
        argv[i] = undo;
  }
  bool paused = false;
  int status = hasoptions(argc, argv) ? withoptions(argc, argv) : classic(argc, argv, paused);
  std::cout << std::flush;
  // Started from its icon, the program's window would close with the summary.
  if (!paused && platform::ownsconsole())
    platform::pausekey();
  return status;
}

} // namespace

int main(int argc, char **argv) {
  return dispatch(argc, argv);
}

#ifdef _WIN32
// The start-up code expands wildcards in the command line before wmain runs.
int _dowildcard = -1;

// The program's entry on Windows (linked with -municode): the wide command
// line, wildcards already expanded, becomes UTF-8 for the rest of the program.
extern "C" int wmain(int argc, wchar_t **argv) {
  std::vector<std::string> args = platform::utf8args(argc, argv);
  std::vector<char *> ptrs;
  for (std::string &a : args)
    ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  return dispatch(argc, ptrs.data());
}
#endif
