#include "exclude/exclude.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr std::size_t npos = std::string_view::npos;

struct foldrun {
  char32_t first;
  char32_t last;
  int step;
  int delta;
};

constexpr foldrun foldruns[] = {
#include "exclude/casefold.inc"
};

// The character at `at`: a whole UTF-8 sequence, or a byte that starts none
// (given a value no character has, so that it equals only itself). Sets
// `len` to the bytes it takes.
char32_t decode(std::string_view s, std::size_t at, std::size_t &len) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b = byte(at);
  len = 1;
  if (b < 0x80)
    return b;
  const std::size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (n == 0 || at + n > s.size())
    return 0x110000 + b;
  char32_t c = b & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80)
      return 0x110000 + b;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms and surrogates are bytes, not characters.
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF))
    return 0x110000 + b;
  len = n;
  return c;
}

// The character at `at` for a comparison: with `fold` a whole character in
// its upper case, otherwise one byte.
char32_t charat(std::string_view s, std::size_t at, bool fold, std::size_t &len) {
  if (!fold) {
    len = 1;
    return static_cast<unsigned char>(s[at]);
  }
  return foldletter(decode(s, at, len));
}

// Returns the position just after the ']' that closes the set whose '[' is
// at `open`, or npos when none does: a ']' just after the '[' (or its '!'
// or '^') is a member, and a '\' takes the next character as it is.
std::size_t setend(std::string_view p, std::size_t open) {
  std::size_t at = open + 1;
  if (at < p.size() && (p[at] == '!' || p[at] == '^'))
    ++at;
  for (bool first = true; at < p.size(); first = false) {
    if (p[at] == ']' && !first)
      return at + 1;
    at += p[at] == '\\' && at + 1 < p.size() ? 2 : 1;
  }
  return npos;
}

// Matches the set whose '[' is at `open` (closed at `end`) against the
// character at `ti`; sets `took` to its bytes.
bool inset(std::string_view p, std::size_t open, std::size_t end, std::string_view t,
           std::size_t ti, bool fold, std::size_t &took) {
  std::size_t at = open + 1;
  bool negate = false;
  if (p[at] == '!' || p[at] == '^') {
    negate = true;
    ++at;
  }
  const char32_t c = charat(t, ti, fold, took);
  bool found = false;
  const std::size_t close = end - 1;
  while (at < close) {
    std::size_t len = 0;
    if (p[at] == '\\' && at + 1 < close)
      ++at;
    const char32_t lo = charat(p, at, fold, len);
    at += len;
    char32_t hi = lo;
    if (at + 1 < close && p[at] == '-') {
      ++at;
      if (p[at] == '\\' && at + 1 < close)
        ++at;
      hi = charat(p, at, fold, len);
      at += len;
    }
    if (lo <= c && c <= hi)
      found = true;
  }
  return found != negate;
}

bool match(std::string_view p, std::size_t pi, std::string_view t, std::size_t ti, bool fold,
           int depth) {
  // Patterns come from people: a hostile one must not take the stack.
  if (depth > 64)
    return false;
  while (pi < p.size()) {
    const char c = p[pi];
    if (c == '*') {
      const std::size_t star = pi;
      const bool any = pi + 1 < p.size() && p[pi + 1] == '*';
      while (pi < p.size() && p[pi] == '*')
        ++pi;
      if (pi == p.size())
        return any || t.find('/', ti) == npos;
      // A "**/" that stands for whole folder names stands for none too, as
      // gitignore and rsync take it: "**/*.tmp" takes a "4.tmp" at the top,
      // "a/**/*.tmp" an "a/1.tmp".
      if (any && p[pi] == '/' && (star == 0 || p[star - 1] == '/') &&
          match(p, pi + 1, t, ti, fold, depth + 1))
        return true;
      for (std::size_t k = ti; k <= t.size(); ++k) {
        if (match(p, pi, t, k, fold, depth + 1))
          return true;
        if (k < t.size() && t[k] == '/' && !any)
          return false;
      }
      return false;
    }
    if (ti >= t.size())
      return false;
    if (c == '?') {
      if (t[ti] == '/')
        return false;
      ++pi;
      ++ti;
      continue;
    }
    if (c == '[') {
      const std::size_t end = setend(p, pi);
      // A set that nothing closes matches nothing (such a pattern is refused
      // before it gets here).
      std::size_t took = 0;
      if (end == npos || t[ti] == '/' || !inset(p, pi, end, t, ti, fold, took))
        return false;
      pi = end;
      ti += took;
      continue;
    }
    if (c == '\\' && pi + 1 < p.size())
      ++pi;
    std::size_t plen = 0;
    std::size_t tlen = 0;
    if (charat(p, pi, fold, plen) != charat(t, ti, fold, tlen))
      return false;
    pi += plen;
    ti += tlen;
  }
  return ti == t.size();
}

// Returns true when `p` holds a "**/" that stands for whole folder names.
bool anyfolders(std::string_view p) {
  for (std::size_t at = p.find("**/"); at != npos; at = p.find("**/", at + 1))
    if (at == 0 || p[at - 1] == '/')
      return true;
  return false;
}

} // namespace

char32_t foldletter(char32_t c) {
  // The runs are in order of their first letter.
  std::size_t lo = 0;
  std::size_t hi = sizeof foldruns / sizeof foldruns[0];
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (foldruns[mid].last < c)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == sizeof foldruns / sizeof foldruns[0])
    return c;
  const foldrun &r = foldruns[lo];
  if (c < r.first || (c - r.first) % static_cast<char32_t>(r.step) != 0)
    return c;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + r.delta);
}

bool globmatch(std::string_view pattern, std::string_view text, bool fold) {
  return match(pattern, 0, text, 0, fold, 0);
}

std::string patternfault(std::string_view pattern) {
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    if (pattern[at] == '\\') {
      if (at + 1 == pattern.size())
        return "it ends in a '\\' that takes no character (write '\\\\' for a '\\')";
      ++at;
    } else if (pattern[at] == '[') {
      const std::size_t end = setend(pattern, at);
      if (end == npos)
        return "its '[' opens a set that no ']' closes (write '[[]' for a '[')";
      at = end - 1;
    }
  }
  return "";
}

std::string addexclusion(exclusions &x, const std::string &pattern, bool windows) {
  std::string p = pattern;
  // On Windows a '\' is a separator like '/', not an escape.
  if (windows)
    for (char &c : p)
      if (c == '\\')
        c = '/';
  const std::string fault = patternfault(p);
  if (!fault.empty())
    return fault;
  x.fold = x.fold || windows;
  while (!p.empty() && p.back() == '/')
    p.pop_back();
  std::size_t start = 0;
  while (start < p.size() && p[start] == '/')
    ++start;
  p.erase(0, start);
  if (p.empty())
    return "";
  (p.find('/') != std::string::npos ? x.paths : x.names).push_back(p);
  return "";
}

std::string addexclusions(exclusions &x, const std::string &text, bool windows) {
  std::size_t at = 0;
  for (int number = 1; at < text.size(); ++number) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.empty() && line[0] != '#') {
      const std::string fault = addexclusion(x, line, windows);
      if (!fault.empty())
        return "line " + std::to_string(number) + ": " + fault;
    }
    at = end + 1;
  }
  return "";
}

void addjunk(exclusions &x, bool windows) {
  for (const char *name : {"Thumbs.db", "desktop.ini", ".DS_Store"})
    addexclusion(x, name, windows);
}

bool excluded(const exclusions &x, std::string_view rel, std::string_view name) {
  for (const std::string &p : x.names)
    if (globmatch(p, name, x.fold))
      return true;
  for (const std::string &p : x.paths)
    if (globmatch(p, rel, x.fold))
      return true;
  return false;
}

std::string exclusiontag(const exclusions &x) {
  // FNV-1a over every pattern with its kind: the identity of a plan, not a
  // protection against anyone.
  std::uint64_t h = 1469598103934665603ULL;
  auto add = [&](char c) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  };
  for (const auto *list : {&x.names, &x.paths}) {
    for (const std::string &p : *list) {
      for (char c : p)
        add(c);
      add('\0');
    }
    add('\1');
  }
  add(x.fold ? 'f' : 'c');
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

std::string exclusionrules(const exclusions &x) {
  std::string words;
  bool folders = false;
  bool letters = false;
  for (const auto *list : {&x.names, &x.paths})
    for (const std::string &p : *list) {
      folders = folders || anyfolders(p);
      for (char c : p)
        letters = letters || static_cast<unsigned char>(c) >= 0x80;
    }
  if (folders)
    words += " exclude-any-folders";
  if (x.fold && letters)
    words += " exclude-fold-letters";
  return words;
}
