#include "common/common.h"

#include "platform/platform.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>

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

namespace {

// The length of the UTF-8 sequence that starts at `s[i]` when it is a whole
// and well-formed one (no overlong form, no surrogate, at most U+10FFFF);
// 0 otherwise. Its code point goes to `cp`.
std::size_t utf8at(std::string_view s, std::size_t i, std::uint32_t &cp) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
  if (n == 0 || c > 0xf4 || i + n > s.size())
    return 0;
  cp = c & (0x7f >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xc0) != 0x80)
      return 0;
    cp = cp << 6 | (d & 0x3f);
  }
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
    return 0;
  return n;
}

} // namespace

std::string escaped(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  char hex[8];
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else if (c == '\\' && platform::sep != '\\') {
      // Where it is no separator it is a name's own character: doubled, it
      // cannot pass for one of the escapes above.
      out += "\\\\";
    } else if (c >= 0x80) {
      // The C1 controls move a terminal's cursor as the C0 ones do, whether
      // written as characters (U+0080 to U+009F) or as bare bytes.
      std::uint32_t cp = 0;
      const std::size_t n = utf8at(s, i, cp);
      if (n == 0) {
        if (c <= 0x9f) {
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
      } else if (cp <= 0x9f) {
        std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(cp));
        out += hex;
        i += n - 1;
      } else {
        out.append(s.substr(i, n));
        i += n - 1;
      }
    } else {
      out += static_cast<char>(c);
    }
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

std::ostream &operator<<(std::ostream &out, const pathview &p) {
  return out << shown(p);
}

std::ostream &operator<<(std::ostream &out, const shown &s) {
  // Most names hold nothing to escape: they go out as they are, uncopied.
  for (unsigned char c : s.text)
    if (c < 0x20 || c == 0x7f || c >= 0x80 || c == '\\')
      return out << escaped(s.text);
  return out << s.text;
}

bool cmp(const files &a, const files &b) {
  if (a.size != b.size)
    return a.size > b.size;
  // Equal sizes go by path, the separator counted as '/', so that one tree
  // gives one plan on every platform and in every run. Every path begins
  // with the root, so this is the order of the paths below it.
  return pathless(a.file, b.file);
}

std::size_t piecesize(std::int64_t size, std::size_t most) {
  if (size < 0 || static_cast<std::uint64_t>(size) >= most)
    return most;
  return static_cast<std::size_t>(size) + 1;
}

bool pathless(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  // Paths of one folder share a long start: it is passed eight bytes at a
  // time, and only the first byte that differs is weighed.
  const char *x = a.data(), *y = b.data();
  std::size_t i = 0;
  for (std::uint64_t p, q; i + 8 <= n; i += 8) {
    std::memcpy(&p, x + i, 8);
    std::memcpy(&q, y + i, 8);
    if (p != q)
      break;
  }
  while (i < n && x[i] == y[i])
    ++i;
  if (i < n) {
    unsigned char c = static_cast<unsigned char>(x[i]);
    unsigned char d = static_cast<unsigned char>(y[i]);
    if (c == static_cast<unsigned char>(platform::sep))
      c = '/';
    if (d == static_cast<unsigned char>(platform::sep))
      d = '/';
    return c < d;
  }
  return a.size() < b.size();
}
