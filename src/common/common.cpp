#include "common/common.h"

#include <cstdio>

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

std::string escaped(const std::string &s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c < 0x20 || c == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else
      out += static_cast<char>(c);
  }
  return out;
}
