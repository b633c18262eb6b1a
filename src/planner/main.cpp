// Program entry: everything happens in run().
#include "planner/run.h"

int main(int argc, char **argv) {
  return run(argc, argv);
}
