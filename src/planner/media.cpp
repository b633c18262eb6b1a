/*
 * Keeps the fixed table of media that --media names, finds one by its exact name, lists the names
 * for messages, and gives the room a file takes once mastered.
 */
#include "planner/media.h"

#include <cmath>

namespace {

const medium media[] = {
    {"cd", 360000},        {"dvd+r", 2295104}, {"dvd-r", 2298496},  {"dvd+r-dl", 4173824},
    {"dvd-r-dl", 4171712}, {"bd", 12219392},   {"bd-dl", 24438784},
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
  // Rounds up to whole sectors, then adds the records: 3000 bytes take 2 sectors, 4096 + 1024 =
  // 5120; an empty file still takes 1024.
  return std::ceil(size / sectorbytes) * sectorbytes + mediarecord;
}
