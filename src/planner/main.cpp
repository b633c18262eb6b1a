// Program entry: the command line decides which run it is.
#include "cli/cli.h"

int main(int argc, char **argv) {
  return dispatch(argc, argv);
}
