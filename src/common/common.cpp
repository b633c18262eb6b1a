#include "common/common.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

std::string curdir;
std::vector<files> v;
patharena paths;
files temp;
int stuff = 0;
int stuffcount = 0;

void resetglobals() {
  curdir.clear();
  v.clear();
  paths.clear();
  temp = files{};
  stuff = 0;
  stuffcount = 0;
}

std::string escaped(std::string_view s) {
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

pathview patharena::keep(std::string_view s) {
  if (used + s.size() > room) {
    // Blocks of 1 MiB, or one of its own for a path longer than that.
    room = std::max<std::size_t>(std::size_t{1} << 20, s.size());
    blocks.emplace_back(new char[room]);
    used = 0;
  }
  char *at = blocks.back().get() + used;
  std::copy(s.begin(), s.end(), at);
  used += s.size();
  return pathview(at, s.size());
}

pathview patharena::keep(std::string_view dir, char sep, std::string_view name) {
  const std::size_t n = dir.size() + 1 + name.size();
  if (used + n > room) {
    room = std::max<std::size_t>(std::size_t{1} << 20, n);
    blocks.emplace_back(new char[room]);
    used = 0;
  }
  char *at = blocks.back().get() + used;
  std::memcpy(at, dir.data(), dir.size());
  at[dir.size()] = sep;
  std::memcpy(at + dir.size() + 1, name.data(), name.size());
  used += n;
  return pathview(at, n);
}

void patharena::clear() {
  blocks.clear();
  used = 0;
  room = 0;
}
