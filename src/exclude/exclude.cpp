#include "exclude/exclude.h"

#include <cstdint>
#include <cstdio>

namespace {

char lower(char c, bool fold) {
  return fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Matches the set at `p` (just after its '[') against `c`; sets `end` to
// just after its ']'. Returns false with `end` npos for an unclosed set.
bool inset(std::string_view p, std::size_t at, char c, bool fold, std::size_t &end) {
  bool negate = false;
  if (at < p.size() && (p[at] == '!' || p[at] == '^')) {
    negate = true;
    ++at;
  }
  bool found = false;
  bool first = true;
  c = lower(c, fold);
  for (; at < p.size() && (first || p[at] != ']'); first = false) {
    char lo = p[at];
    if (lo == '\\' && at + 1 < p.size())
      lo = p[++at];
    ++at;
    char hi = lo;
    if (at + 1 < p.size() && p[at] == '-' && p[at + 1] != ']') {
      hi = p[at + 1];
      if (hi == '\\' && at + 2 < p.size())
        hi = p[++at + 1];
      at += 2;
    }
    lo = lower(lo, fold);
    hi = lower(hi, fold);
    if (lo <= c && c <= hi)
      found = true;
  }
  if (at >= p.size()) {
    end = std::string_view::npos;
    return false;
  }
  end = at + 1;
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
      const bool any = pi + 1 < p.size() && p[pi + 1] == '*';
      while (pi < p.size() && p[pi] == '*')
        ++pi;
      if (pi == p.size())
        return any || t.find('/', ti) == std::string_view::npos;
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
      std::size_t end = 0;
      const bool in = t[ti] != '/' && inset(p, pi + 1, t[ti], fold, end);
      if (end == std::string_view::npos) {
        // An unclosed '[' is a character of its own.
        if (t[ti] != '[')
          return false;
        ++pi;
        ++ti;
        continue;
      }
      if (!in)
        return false;
      pi = end;
      ++ti;
      continue;
    }
    char want = c;
    if (c == '\\' && pi + 1 < p.size())
      want = p[++pi];
    if (lower(want, fold) != lower(t[ti], fold))
      return false;
    ++pi;
    ++ti;
  }
  return ti == t.size();
}

} // namespace

bool globmatch(std::string_view pattern, std::string_view text, bool fold) {
  return match(pattern, 0, text, 0, fold, 0);
}

void addexclusion(exclusions &x, const std::string &pattern, bool windows) {
  x.fold = x.fold || windows;
  std::string p = pattern;
  // On Windows a '\' is a separator like '/', not an escape.
  if (windows)
    for (char &c : p)
      if (c == '\\')
        c = '/';
  while (!p.empty() && p.back() == '/')
    p.pop_back();
  std::size_t start = 0;
  while (start < p.size() && p[start] == '/')
    ++start;
  p.erase(0, start);
  if (p.empty())
    return;
  (p.find('/') != std::string::npos ? x.paths : x.names).push_back(p);
}

void addexclusions(exclusions &x, const std::string &text, bool windows) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.empty() && line[0] != '#')
      addexclusion(x, line, windows);
    at = end + 1;
  }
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
