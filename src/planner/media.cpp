#include "planner/media.h"

#include <cmath>

namespace {

const medium media[] = {
    {"cd", 360000, "CD-R, 80 minutes"},           {"dvd+r", 2295104, "DVD+R, single layer"},
    {"dvd-r", 2298496, "DVD-R, single layer"},    {"dvd+r-dl", 4173824, "DVD+R, double layer"},
    {"dvd-r-dl", 4171712, "DVD-R, double layer"}, {"bd", 12219392, "BD-R, single layer"},
    {"bd-dl", 24438784, "BD-R, double layer"},
};

} // namespace

const medium *findmedium(const std::string &name) {
  for (const medium &m : media)
    if (name == m.name)
      return &m;
  return nullptr;
}

std::string medianames() {
  std::string out;
  for (const medium &m : media) {
    if (!out.empty())
      out += ", ";
    out += m.name;
  }
  return out;
}

double mediafilecost(double size) {
  return std::ceil(size / sectorbytes) * sectorbytes + mediarecord;
}
