#include "planner/run.h"

#include "catalogue/walk.h"
#include "lists/lists.h"
#include "plan/preview.h"
#include "planner/output.h"
#include "planner/state.h"
#include "planner/sweep.h"
#include "platform/platform.h"
#include "relocation/move.h"
#include "units/planrun.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

bool cmp(const files &a, const files &b) {
  if (a.size != b.size)
    return a.size > b.size;
  // Equal sizes go by path, the separator counted as '/', so that one tree
  // gives one plan on every platform and in every run. Every path begins
  // with the root, so this is the order of the paths below it.
  const std::size_t n = std::min(a.file.size(), b.file.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a.file[i]);
    unsigned char y = static_cast<unsigned char>(b.file[i]);
    if (x == y)
      continue;
    if (x == static_cast<unsigned char>(platform::sep))
      x = '/';
    if (y == static_cast<unsigned char>(platform::sep))
      y = '/';
    return x < y;
  }
  return a.file.size() < b.file.size();
}

void sortcatalogue() {
  // Through a lambda, so that the comparison is inlined into the sort.
  std::sort(v.begin(), v.end(), [](const files &a, const files &b) { return cmp(a, b); });
}

int split(const char *given, const std::error_code &rootec, const runrequest &req) {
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
  st.root = curdir;
  if (req.media) {
    st.media = true;
    st.dvd = static_cast<double>(req.media->sectors) * sectorbytes;
  } else {
    st.dvd = req.dvd;
  }

  // A dry run walks the same, but its heckles would run into the plan.
  walkstate walk;
  walk.heckles = !req.dryrun;
  doit(".", walk);

  if (req.dryrun) {
    sortcatalogue();
    st.sizey = static_cast<int>(v.size());
    // With --list the plan's file lines go out as the move log would hold them.
    st.myfile = req.list ? &std::cout : nullptr;
    // The files a real run would move, in its order, for the disc lists.
    std::vector<placed> plan;
    const planview view = planrun(st, v, req.pack, req.wholefolders, recordplan(plan), true);
    if (req.list) {
      finalsummary(st);
      std::cout << std::endl;
    }
    writeplan(std::cout, st, view.bound, req.media);
    writeunits(std::cout, st, view);
    if (!req.liststo.empty())
      return writelists(std::cout, std::cerr, req.liststo, st.root, st.disc, plan);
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
  planrun(st, v, req.pack, req.wholefolders, movefilezomg, false);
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

int classic(int argc, char **argv, bool &paused) {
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
  return split(argv[1], rootec, runrequest{});
}
