#include "common/common.h"

std::string curdir;
std::vector<files> v;
files temp;
int stuff = 0;
int stuffcount = 0;

void resetglobals() {
  curdir.clear();
  v.clear();
  temp = files{};
  stuff = 0;
  stuffcount = 0;
}
