#include "planner/run.h"

#include "catalogue/walk.h"
#include "planner/media.h"
#include "planner/options.h"
#include "planner/output.h"
#include "planner/packer.h"
#include "planner/preview.h"
#include "planner/state.h"
#include "planner/sweep.h"
#include "planner/undo.h"
#include "platform/platform.h"
#include "relocation/move.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

bool cmp(const files &a, const files &b) {
  return a.size > b.size;
}

void sortcatalogue() {
  // Through a lambda, so that the comparison is inlined into the sort.
  std::sort(v.begin(), v.end(), [](const files &a, const files &b) { return cmp(a, b); });
}

namespace {

// True once the run has waited for a key, so that it never waits twice.
bool paused = false;

// Fills the discs with the packer that the options ask for. The search for
// fewer discs only replaces the sweep's plan when it found a better one.
void plandiscs(runstate &st, const options &o, const mover &move) {
  if (o.pack != "fewest") {
    fillall(st, move);
    return;
  }
  const double room = st.media ? st.dvd - mediafixed : st.dvd;
  std::vector<std::uint64_t> w;
  w.reserve(v.size());
  for (const files &f : v) {
    // On a medium every file is weighed with all its folders, as if none were
    // shared: a plan made so always fits.
    const double need = st.media ? mediaalone(f) : f.size;
    w.push_back(need > room ? static_cast<std::uint64_t>(room) + 1
                            : static_cast<std::uint64_t>(need));
  }
  packresult p = packfewest(w, static_cast<std::uint64_t>(room));
  const int sweep = st.media ? countdiscs(st) : p.largestfirst;
  if (p.discs < sweep)
    fillplanned(st, p.discof, move);
  else
    fillall(st, move);
}

// Plans (and unless it is a dry run, carries out) the split of the root.
int split(const char *given, const std::error_code &rootec, const options &o) {
  // A root that cannot be entered must never turn into a walk of whatever
  // folder the program was started in.
  if (rootec) {
    std::cerr << "Cannot enter the folder " << given << ": " << rootec.message() << std::endl;
    return 1;
  }
  // The root as the system reports it: relative roots, trailing separators and
  // links in the path then match the start of every catalogued path.
  if (std::error_code ec = platform::currentdir(curdir)) {
    std::cerr << "Cannot tell the full path of the folder " << given << ": " << ec.message()
              << std::endl;
    return 1;
  }

  runstate st;
  if (const medium *m = findmedium(o.media)) {
    st.media = true;
    st.dvd = static_cast<double>(m->sectors) * sectorbytes;
  } else {
    st.dvd = o.size;
  }

  // A dry run walks the same, but its heckles would run into the plan.
  showheckles = !o.dryrun;
  doit(".");

  if (o.dryrun) {
    sortcatalogue();
    st.sizey = static_cast<int>(v.size());
    const bounds bound = lowerbound(st);
    // With --list the plan's file lines go out as the move log would hold them.
    st.myfile = o.list ? &std::cout : nullptr;
    plandiscs(st, o, [](std::string, int) { return moveresult{}; });
    if (o.list) {
      finalsummary(st);
      std::cout << std::endl;
    }
    writeplan(std::cout, st, bound, curdir, o.media);
    return 0;
  }

  std::ofstream myfile(logname);
  if (!myfile) {
    // No move may happen unrecorded, so nothing moves at all.
    std::cerr << "Cannot create the move log " << curdir << platform::sep << logname << ": "
              << std::strerror(errno) << "; nothing was moved" << std::endl;
    return 1;
  }
  sortcatalogue();

  st.console = &std::cout;
  st.myfile = &myfile;
  st.sizey = static_cast<int>(v.size());
  plandiscs(st, o, movefilezomg);
  if (st.logfailed) {
    std::cerr << "Cannot write the move log " << curdir << platform::sep << logname
              << "; stopped before the next move" << std::endl;
    return 2;
  }
  finalsummary(st);
  myfile.close();
  if (!myfile) {
    std::cerr << "Cannot write the move log " << curdir << platform::sep << logname << std::endl;
    return 2;
  }
  return st.notmoved > 0 ? 2 : 0;
}

// The run with one folder and no option, exactly as it always was.
int classic(int argc, char **argv) {
  // The change into the root comes before the argument count is looked at;
  // its outcome is looked at once the count is right.
  std::error_code rootec;
  if (argc >= 2)
    rootec = platform::changedir(argv[1]);
  if (argc != 2) {
    std::printf("%s", usagetext);
    platform::pausekey();
    paused = true;
    return 1;
  }
  return split(argv[1], rootec, options{});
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
  if (!o.undo.empty())
    return undo(o.undo);
  return split(o.folder.c_str(), platform::changedir(o.folder), o);
}

} // namespace

int run(int argc, char **argv) {
  int status = hasoptions(argc, argv) ? withoptions(argc, argv) : classic(argc, argv);
  std::cout << std::flush;
  // Started from its icon, the program's window would close with the summary.
  if (!paused && platform::ownsconsole())
    platform::pausekey();
  return status;
}
