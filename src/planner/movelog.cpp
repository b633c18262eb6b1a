#include "planner/movelog.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iomanip>
#include <sstream>

namespace movelog {

namespace {

bool startswith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// A whole number of digits alone (no sign, no blank) that fits `max`.
bool wholenumber(std::string_view s, long max, long &out) {
  if (s.empty() || s.size() > 19)
    return false;
  long value = 0;
  for (char c : s) {
    if (c < '0' || c > '9')
      return false;
    const int digit = c - '0';
    if (value > (max - digit) / 10)
      return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

// A number as the streams write a double ("12345", "3e+09", "1.23457e+06").
bool decimalnumber(std::string_view s, double &out) {
  if (s.empty() || s.size() > 40 || !((s[0] >= '0' && s[0] <= '9') || s[0] == '-'))
    return false;
  const std::string text(s);
  char *end = nullptr;
  errno = 0;
  out = std::strtod(text.c_str(), &end);
  return errno == 0 && end == text.c_str() + text.size();
}

// The byte count of a "split:" line: digits alone, exact below 2^53.
bool bytecount(std::string_view s, double &out) {
  if (s.empty() || s.size() > 16)
    return false;
  double value = 0;
  for (char c : s) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

bool aftercount(std::string_view line, std::string_view prefix) {
  long n;
  return startswith(line, prefix) && wholenumber(line.substr(prefix.size()), LONG_MAX, n);
}

} // namespace

std::string splitline(const std::string &folder, double bytes) {
  std::ostringstream s;
  s << split << folder << " (" << std::fixed << std::setprecision(0) << bytes << splitend;
  return s.str();
}

entry parselogline(std::string_view line) {
  entry e;
  if (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  if (line.empty()) {
    e.kind = kind::blank;
    return e;
  }
  const std::string_view disc = discword;
  if (startswith(line, disc)) {
    const std::string_view rest = line.substr(disc.size());
    long n;
    if (rest.size() > 1 && rest.back() == ':' &&
        wholenumber(rest.substr(0, rest.size() - 1), INT_MAX, n) && n > 0) {
      e.kind = kind::discheader;
      e.disc = static_cast<int>(n);
      return e;
    }
    const std::size_t at = rest.find(bytes);
    double x;
    if (at != std::string_view::npos && wholenumber(rest.substr(0, at), INT_MAX, n) &&
        decimalnumber(rest.substr(at + std::string_view(bytes).size()), x)) {
      e.kind = kind::total;
      return e;
    }
  }
  if (aftercount(line, kbytes) || aftercount(line, mbytes) || aftercount(line, gbytes)) {
    e.kind = kind::total;
    return e;
  }
  if (aftercount(line, discsused) || aftercount(line, leftover) ||
      aftercount(line, notmovedcount) || aftercount(line, skippedcount)) {
    e.kind = kind::summary;
    return e;
  }
  // "split: FOLDER (N bytes)", split from the right: the folder may hold " (".
  if (startswith(line, split) && line.size() > std::string_view(splitend).size() &&
      line.substr(line.size() - std::string_view(splitend).size()) == splitend) {
    const std::string_view rest =
        line.substr(std::string_view(split).size(), line.size() - std::string_view(split).size() -
                                                        std::string_view(splitend).size());
    const std::size_t open = rest.rfind(" (");
    if (open != std::string_view::npos && open > 0 && bytecount(rest.substr(open + 2), e.size)) {
      e.kind = kind::summary;
      e.path = std::string(rest.substr(0, open));
      return e;
    }
  }
  if (startswith(line, notmoved)) {
    e.kind = kind::notmoved;
    e.reason = std::string(line.substr(std::string_view(notmoved).size()));
    return e;
  }
  // "PATH : SIZE : COUNT", split from the right: the path may hold " : ".
  const std::string_view sep = fieldsep;
  const std::size_t last = line.rfind(sep);
  if (last == std::string_view::npos || last == 0)
    return e;
  const std::size_t mid = line.rfind(sep, last - 1);
  if (mid == std::string_view::npos || mid == 0)
    return e;
  if (!wholenumber(line.substr(last + sep.size()), LONG_MAX, e.count) ||
      !decimalnumber(line.substr(mid + sep.size(), last - mid - sep.size()), e.size))
    return e;
  e.kind = kind::file;
  e.path = std::string(line.substr(0, mid));
  return e;
}

logread readmoves(const std::string &text) {
  logread r;
  int disc = 0, number = 0;
  bool first = true;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without its line end was being written when the run stopped.
    const bool complete = end != std::string::npos;
    if (!complete)
      end = text.size();
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    ++number;
    // A run that was stopped while writing this line never made its move,
    // whatever the line was to be.
    if (!complete)
      break;
    const entry e = parselogline(line);
    if (e.kind == kind::blank)
      continue;
    if (e.kind == kind::discheader) {
      disc = e.disc;
    } else if (e.kind == kind::total || e.kind == kind::summary) {
      // Totals and summary: nothing moved.
    } else if (e.kind == kind::notmoved) {
      if (!r.moves.empty() && r.moves.back().line == number - 1)
        r.moves.pop_back();
    } else if (first) {
      r.problem = "its first line is not a disc header";
    } else if (e.kind == kind::file && disc > 0) {
      r.moves.push_back({e.path, disc, number});
    } else {
      r.problem = "line " + std::to_string(number) + " is not a line of a move log";
    }
    if (!r.problem.empty())
      return r;
    first = false;
  }
  // An empty log is that of a run stopped before its first line: it records
  // nothing, and there is nothing to take back.
  return r;
}

logbuf::int_type logbuf::overflow(int_type c) {
  if (c != traits_type::eof())
    pending_ += traits_type::to_char_type(c);
  return traits_type::not_eof(c);
}

std::streamsize logbuf::xsputn(const char *s, std::streamsize n) {
  pending_.append(s, static_cast<std::size_t>(n));
  return n;
}

int logbuf::sync() {
  if (pending_.empty())
    return 0;
  std::error_code ec = platform::writelog(log_, pending_.data(), pending_.size());
  pending_.clear();
  return ec ? -1 : 0;
}

} // namespace movelog
