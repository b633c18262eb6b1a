#include "planner/run.h"

#include "catalogue/walk.h"
#include "planner/output.h"
#include "planner/state.h"
#include "planner/sweep.h"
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

int run(int argc, char **argv) {
  // The change into the root comes before the argument count is looked at;
  // its outcome is looked at once the count is right.
  std::error_code rootec;
  if (argc >= 2)
    rootec = platform::changedir(argv[1]);
  if (argc != 2) {
    std::printf("usage: program <PATH> \n(or drag and drop the folder u want onto me)\n");
    platform::pausekey();
    return 1;
  }
  // A root that cannot be entered must never turn into a walk of whatever
  // folder the program was started in.
  if (rootec) {
    std::cerr << "Cannot enter the folder " << argv[1] << ": " << rootec.message() << std::endl;
    return 1;
  }
  // The root as the system reports it: relative roots, trailing separators and
  // links in the path then match the start of every catalogued path.
  if (std::error_code ec = platform::currentdir(curdir)) {
    std::cerr << "Cannot tell the full path of the folder " << argv[1] << ": " << ec.message()
              << std::endl;
    return 1;
  }

  doit(".");

  std::ofstream myfile(logname);
  if (!myfile) {
    // No move may happen unrecorded, so nothing moves at all.
    std::cerr << "Cannot create the move log " << curdir << platform::sep << logname << ": "
              << std::strerror(errno) << "; nothing was moved" << std::endl;
    return 1;
  }
  // Through a lambda, so that the comparison is inlined into the sort.
  std::sort(v.begin(), v.end(), [](const files &a, const files &b) { return cmp(a, b); });

  runstate st;
  st.console = &std::cout;
  st.myfile = &myfile;
  st.sizey = static_cast<int>(v.size());
  fillall(st, movefilezomg);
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
