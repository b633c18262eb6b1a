// Benchmark binary: the program's own walk, sort and disc sweep over a tree,
// with the moves and the texts left out, for timing walk and plan alone.
#include "catalogue/walk.h"
#include "common/common.h"
#include "planner/run.h"
#include "planner/state.h"
#include "planner/sweep.h"
#include "platform/platform.h"

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 2 || platform::changedir(argv[1]) || platform::currentdir(curdir)) {
    std::fprintf(stderr, "usage: discmix_walkplan FOLDER\n");
    return 1;
  }
  doit(".");
  sortcatalogue();
  runstate st; // no console and no log: the plan without its texts
  st.sizey = static_cast<int>(v.size());
  fillall(st, v, [](std::string_view, int, double) { return moveresult{}; });
  std::printf("%d files, %d discs, %d too big\n", st.sizey, st.disc, st.toobig);
  return 0;
}
