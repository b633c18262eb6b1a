#include "log/movelog.h"

#include "common/common.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <utility>

namespace movelog {

std::string logpath(const std::string &dir) {
  return dir + (!dir.empty() && dir.back() == platform::sep ? "" : std::string(1, platform::sep)) +
         logname;
}

int heldopen(const char *what, const std::string &logpath) {
  std::cerr << "discmix: the " << what << " " << shown(logpath)
            << " is open in another program; close it and try again" << std::endl;
  return 1;
}

int anotherdiscmix(const std::string &where) {
  std::cerr << "discmix: another discmix is working on " << shown(where) << "; nothing was touched"
            << std::endl;
  return 1;
}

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

// A whole number of digits alone that fits 64 bits unsigned (file identities).
bool unsignednumber(std::string_view s, std::uint64_t &out) {
  if (s.empty() || s.size() > 20)
    return false;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9')
      return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10)
      return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

// Two such numbers separated by one blank: "A B".
bool twonumbers(std::string_view s, std::uint64_t &a, std::uint64_t &b) {
  const std::size_t blank = s.find(' ');
  return blank != std::string_view::npos && unsignednumber(s.substr(0, blank), a) &&
         unsignednumber(s.substr(blank + 1), b);
}

// A SHA-256 digest as the log writes it: 64 lower-case hex digits.
bool hexdigits(std::string_view s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A modification time may lie before 1970; 64 bits on every platform.
bool signednumber(std::string_view s, std::int64_t &out) {
  const bool minus = !s.empty() && s[0] == '-';
  std::uint64_t u = 0;
  if (!unsignednumber(minus ? s.substr(1) : s, u) || u > static_cast<std::uint64_t>(INT64_MAX))
    return false;
  out = minus ? -static_cast<std::int64_t>(u) : static_cast<std::int64_t>(u);
  return true;
}

// A time as a copy line writes it: nanoseconds since 1970 where they fit
// 64 bits (every time of some 292 years either way), else SECONDS.NNNNNNNNN.
std::string timetext(const platform::filetime &t) {
  const std::int64_t most = INT64_MAX / 1000000000 - 1;
  if (t.sec > -most && t.sec < most)
    return std::to_string(t.sec * 1000000000 + t.nsec);
  char frac[16];
  std::snprintf(frac, sizeof frac, ".%09d", static_cast<int>(t.nsec));
  return std::to_string(t.sec) + frac;
}

// Reads a time as timetext writes it.
bool timenumber(std::string_view s, platform::filetime &out) {
  const std::size_t dot = s.find('.');
  if (dot == std::string_view::npos) {
    std::int64_t ns = 0;
    if (!signednumber(s, ns))
      return false;
    // Whole seconds toward the past, nanoseconds never negative; divided
    // first, so that a time near the smallest number does not overflow.
    std::int64_t sec = ns / 1000000000, rest = ns % 1000000000;
    if (rest < 0) {
      rest += 1000000000;
      --sec;
    }
    out.sec = sec;
    out.nsec = static_cast<std::int32_t>(rest);
    return true;
  }
  const std::string_view frac = s.substr(dot + 1);
  std::int64_t sec = 0, nsec = 0;
  if (frac.size() != 9 || !signednumber(s.substr(0, dot), sec) || frac[0] == '-' ||
      !signednumber(frac, nsec))
    return false;
  out.sec = sec;
  out.nsec = static_cast<std::int32_t>(nsec);
  return true;
}

} // namespace

void writeheader(std::ostream &out, int disc) {
  out << discword << disc << discend << std::endl;
}

void writefile(std::ostream &out, std::string_view path, double size, int count) {
  out << path << fieldsep << size << fieldsep << count << std::endl;
}

void writenotdone(std::ostream &out, const char *line, const std::string &reason) {
  out << (line ? line : notmoved) << reason << std::endl;
}

void writetotals(std::ostream &out, int disc, double size, long long kbyte, long long mbyte,
                 long long gbyte) {
  out << std::endl << std::endl;
  out << discword << disc << bytes << size << std::endl;
  out << kbytes << kbyte << std::endl;
  out << mbytes << mbyte << std::endl;
  out << gbytes << gbyte << std::endl;
}

void writesummary(std::ostream &out, const summary &s, bool forconsole) {
  out << std::endl;
  out << discsused << s.discs << std::endl;
  out << leftover << s.toobig << std::endl;
  if (s.notdone > 0)
    out << (s.notdonecount ? s.notdonecount : notmovedcount) << s.notdone << std::endl;
  if (s.skipped > 0)
    out << skippedcount << s.skipped << std::endl;
  if (s.splits)
    for (const splitfolder &f : *s.splits)
      out << splitline(forconsole ? escaped(f.folder) : f.folder, f.bytes) << std::endl;
}

std::string splitline(const std::string &folder, double size) {
  std::ostringstream s;
  s << split << folder << " (" << std::fixed << std::setprecision(0) << size << splitend;
  return s.str();
}

std::string headerline(logmode mode, const std::string &plan, const std::string &root) {
  return std::string(mode == logmode::copy ? copyheader : linkheader) + planword + plan + rootword +
         root;
}

std::string linkedline(std::uint64_t device, std::uint64_t id) {
  return std::string(linked) + std::to_string(device) + " " + std::to_string(id);
}

std::string copiedline(std::int64_t size, const platform::filetime &mtime, std::uint64_t device,
                       std::uint64_t id) {
  return std::string(copied) + std::to_string(size) + " " + timetext(mtime) + " " +
         std::to_string(device) + " " + std::to_string(id);
}

std::string emptyfolderline(const std::string &path) {
  return std::string(emptyfolderword) + path;
}

std::string digestline(const std::string &hex) {
  return std::string(sha256) + hex;
}

std::string manifestline(const std::string &hex, const std::string &name) {
  return std::string(manifestword) + hex + " " + name;
}

std::string partline(const partof &p) {
  return std::string(partword) + std::to_string(p.index) + " " + std::to_string(p.count) + " " +
         std::to_string(p.offset) + " " + std::to_string(p.length) + " " + std::to_string(p.whole) +
         " " + p.hex;
}

std::string linktestline(const std::string &name, const std::string &name2) {
  return std::string(linktestword) + name + " " + name2;
}

namespace {

const char hexdigit[] = "0123456789abcdef";

std::string hexof(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += hexdigit[b >> 4];
    out += hexdigit[b & 15];
  }
  return out;
}

bool unhex(std::string_view text, std::string &out) {
  if (text.size() % 2 != 0)
    return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const char *hi = std::strchr(hexdigit, text[i]), *lo = std::strchr(hexdigit, text[i + 1]);
    if (!text[i] || !text[i + 1] || !hi || !lo)
      return false;
    out += static_cast<char>(((hi - hexdigit) << 4) | (lo - hexdigit));
  }
  return true;
}

// A whole number in `base` (8, 10 or 16) that fits 32 bits.
bool number32(std::string_view s, int base, std::uint32_t &out) {
  if (s.empty() || s.size() > 11)
    return false;
  std::uint64_t value = 0;
  for (const char c : s) {
    const char *at = std::strchr(hexdigit, c);
    if (!c || !at || at - hexdigit >= base)
      return false;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(at - hexdigit);
    if (value > UINT32_MAX)
      return false;
  }
  out = static_cast<std::uint32_t>(value);
  return true;
}

} // namespace

std::string metaline(const platform::filemeta &m) {
  std::string s = metaword;
  if (m.posix) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(m.mode & 07777));
    s += "uid=" + std::to_string(m.uid) + " gid=" + std::to_string(m.gid) + " mode=" + mode + " ";
  }
  if (m.windows) {
    char attrs[16];
    std::snprintf(attrs, sizeof attrs, "0x%x", static_cast<unsigned>(m.attributes));
    s += std::string("attributes=") + attrs + " created=" + timetext(m.created) + " ";
  }
  s += "atime=" + timetext(m.accessed) + " mtime=" + timetext(m.modified);
  for (const auto &x : m.xattrs)
    s += " xattr=" + hexof(x.first) + ":" + hexof(x.second);
  return s;
}

bool parsemeta(std::string_view text, platform::filemeta &out) {
  out = platform::filemeta{};
  bool uid = false, gid = false, mode = false, attrs = false, created = false, atime = false,
       mtime = false;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view field = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    const std::size_t eq = field.find('=');
    if (eq == std::string_view::npos)
      return false;
    const std::string_view key = field.substr(0, eq), value = field.substr(eq + 1);
    // Each field once, xattr apart.
    auto once = [](bool &seen) { return !std::exchange(seen, true); };
    if (key == "uid" && once(uid)) {
      if (!number32(value, 10, out.uid))
        return false;
    } else if (key == "gid" && once(gid)) {
      if (!number32(value, 10, out.gid))
        return false;
    } else if (key == "mode" && once(mode)) {
      if (!number32(value, 8, out.mode) || out.mode > 07777)
        return false;
    } else if (key == "attributes" && once(attrs)) {
      if (value.substr(0, 2) != "0x" || !number32(value.substr(2), 16, out.attributes))
        return false;
    } else if (key == "created" && once(created)) {
      if (!timenumber(value, out.created))
        return false;
    } else if (key == "atime" && once(atime)) {
      if (!timenumber(value, out.accessed))
        return false;
    } else if (key == "mtime" && once(mtime)) {
      if (!timenumber(value, out.modified))
        return false;
    } else if (key == "xattr") {
      const std::size_t colon = value.find(':');
      std::string name, data;
      if (colon == std::string_view::npos || colon == 0 || !unhex(value.substr(0, colon), name) ||
          !unhex(value.substr(colon + 1), data) || name.find('\0') != std::string::npos)
        return false;
      out.xattrs.emplace_back(std::move(name), std::move(data));
    } else {
      return false;
    }
  }
  // Owner, group and mode go together, as do a Windows file's attributes
  // and creation time; the times always come.
  out.posix = uid;
  out.windows = attrs;
  return uid == gid && uid == mode && attrs == created && atime && mtime &&
         (out.xattrs.empty() || out.posix);
}

std::string setline(const std::string &id) {
  return std::string(setword) + id;
}

std::string stayedline(const std::string &path) {
  return std::string(stayedword) + path;
}

std::string templine(const std::string &name) {
  return std::string(temporary) + name;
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
  for (const char *word : {notmoved, notlinked, notcopied})
    if (startswith(line, word)) {
      e.kind = kind::notdone;
      e.reason = std::string(line.substr(std::string_view(word).size()));
      return e;
    }
  for (const char *head : {linkheader, copyheader}) {
    if (!startswith(line, head))
      continue;
    const std::string_view rest = line.substr(std::string_view(head).size());
    const std::size_t at = rest.find(rootword);
    if (!startswith(rest, planword) || at == std::string_view::npos ||
        at + std::string_view(rootword).size() >= rest.size())
      return e;
    e.kind = kind::header;
    e.mode = head == linkheader ? logmode::link : logmode::copy;
    e.plan = std::string(
        rest.substr(std::string_view(planword).size(), at - std::string_view(planword).size()));
    e.root = std::string(rest.substr(at + std::string_view(rootword).size()));
    return e;
  }
  if (startswith(line, linked)) {
    if (twonumbers(line.substr(std::string_view(linked).size()), e.device, e.id))
      e.kind = kind::linkrecord;
    return e;
  }
  if (startswith(line, copied)) {
    std::string_view rest = line.substr(std::string_view(copied).size());
    const std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos || rest[0] == '-' ||
        !signednumber(rest.substr(0, blank), e.bytes))
      return e;
    rest = rest.substr(blank + 1);
    // The original's identity follows the time, where this build wrote it.
    const std::size_t next = rest.find(' ');
    if (next == std::string_view::npos) {
      if (timenumber(rest, e.mtime))
        e.kind = kind::copyrecord;
      return e;
    }
    if (timenumber(rest.substr(0, next), e.mtime) &&
        twonumbers(rest.substr(next + 1), e.origindevice, e.originid)) {
      e.origin = true;
      e.kind = kind::copyrecord;
    }
    return e;
  }
  if (startswith(line, emptyfolderword)) {
    const std::string_view path = line.substr(std::string_view(emptyfolderword).size());
    if (!path.empty()) {
      e.kind = kind::folder;
      e.path = std::string(path);
    }
    return e;
  }
  if (startswith(line, sha256)) {
    const std::string_view hex = line.substr(std::string_view(sha256).size());
    if (hexdigits(hex)) {
      e.kind = kind::digestrecord;
      e.reason = std::string(hex);
    }
    return e;
  }
  if (startswith(line, manifestword)) {
    const std::string_view rest = line.substr(std::string_view(manifestword).size());
    // One name of the disc folder itself, as the temporaries are.
    const std::string_view name = rest.size() > 65 ? rest.substr(65) : std::string_view();
    if (rest.size() > 65 && hexdigits(rest.substr(0, 64)) && rest[64] == ' ' && name != "." &&
        name != ".." && name.find_first_of("/\\") == std::string_view::npos) {
      e.kind = kind::manifestrecord;
      e.reason = std::string(rest.substr(0, 64));
      e.path = std::string(name);
    }
    return e;
  }
  if (startswith(line, partword)) {
    std::string_view rest = line.substr(std::string_view(partword).size());
    std::int64_t n[5] = {};
    for (std::int64_t &x : n) {
      const std::size_t blank = rest.find(' ');
      if (blank == std::string_view::npos || rest[0] == '-' ||
          !signednumber(rest.substr(0, blank), x))
        return e;
      rest = rest.substr(blank + 1);
    }
    // A part is one of at least two, in order, within the whole file.
    if (!hexdigits(rest) || n[1] < 2 || n[1] > INT_MAX || n[0] < 1 || n[0] > n[1] || n[3] < 1 ||
        n[2] > n[4] || n[3] > n[4] - n[2])
      return e;
    e.kind = kind::partrecord;
    e.part.index = static_cast<int>(n[0]);
    e.part.count = static_cast<int>(n[1]);
    e.part.offset = n[2];
    e.part.length = n[3];
    e.part.whole = n[4];
    e.part.hex = std::string(rest);
    return e;
  }
  if (startswith(line, linktestword)) {
    const std::string_view rest = line.substr(std::string_view(linktestword).size());
    const std::size_t blank = rest.find(' ');
    // Two names of the root itself, made by the test alone.
    auto plain = [](std::string_view n) {
      return n.rfind(".discmix-", 0) == 0 && n.find_first_of("/\\ ") == std::string_view::npos;
    };
    if (blank != std::string_view::npos && plain(rest.substr(0, blank)) &&
        plain(rest.substr(blank + 1))) {
      e.kind = kind::linktest;
      e.path = std::string(rest.substr(0, blank));
      e.reason = std::string(rest.substr(blank + 1));
    }
    return e;
  }
  if (startswith(line, metaword)) {
    const std::string_view rest = line.substr(std::string_view(metaword).size());
    platform::filemeta m;
    if (parsemeta(rest, m)) {
      e.kind = kind::metarecord;
      e.reason = std::string(rest);
    }
    return e;
  }
  if (startswith(line, setword)) {
    // A word of the planner's own making: printable, no blank.
    const std::string_view id = line.substr(std::string_view(setword).size());
    if (!id.empty() && id.size() <= 128 &&
        std::all_of(id.begin(), id.end(), [](char c) { return c > ' ' && c < 0x7f; })) {
      e.kind = kind::setrecord;
      e.reason = std::string(id);
    }
    return e;
  }
  if (startswith(line, stayedword)) {
    const std::string_view path = line.substr(std::string_view(stayedword).size());
    if (!path.empty()) {
      e.kind = kind::stayedrecord;
      e.path = std::string(path);
    }
    return e;
  }
  if (startswith(line, temporary)) {
    const std::string_view name = line.substr(std::string_view(temporary).size());
    // One name of the file's own folder: never a path, never a folder's own.
    if (!name.empty() && name != "." && name != ".." &&
        name.find_first_of("/\\") == std::string_view::npos) {
      e.kind = kind::temprecord;
      e.path = std::string(name);
    }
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

namespace {

// Whether a first line of this kind makes a log one of ours.
bool startsours(kind k) {
  return k == kind::discheader || k == kind::header || k == kind::file || k == kind::summary;
}

// The first line of `text` from `at` on that is not blank, taken apart
// (blank when there is none, or when it was cut short); `end` gets where
// the line after it starts.
entry nextline(std::string_view text, std::size_t at, std::size_t &end) {
  while (at < text.size()) {
    const std::size_t stop = text.find('\n', at);
    if (stop == std::string_view::npos)
      break;
    const entry e = parselogline(text.substr(at, stop - at));
    end = stop + 1;
    if (e.kind != kind::blank)
      return e;
    at = stop + 1;
  }
  end = text.size();
  entry none;
  none.kind = kind::blank;
  return none;
}

// Whether a first line of the kind `first`, followed in `text` by the lines
// from `after` on, is a note someone put above a log: it is no line of a
// log, and the line after it starts one.
bool noteabove(kind first, std::string_view text, std::size_t after) {
  if (startsours(first))
    return false;
  std::size_t end = 0;
  const kind next = nextline(text, after, end).kind;
  return next == kind::discheader || next == kind::header;
}

} // namespace

bool headedlog(const std::string &text) {
  std::size_t end = 0;
  const entry e = nextline(text, 0, end);
  if (e.kind == kind::header)
    return true;
  std::size_t after = 0;
  return noteabove(e.kind, text, end) && nextline(text, end, after).kind == kind::header;
}

namespace {

// Reads the log `text` into `r`, every move but its list: each move goes to
// `keep` once it is known whole (its record lines read, no "not moved" line
// after it), with its path as it stands in `text`.
template <class Keep> void walklog(const std::string &text, logread &r, Keep &&keep) {
  // The last file line, until the next one: the lines after it may still
  // take it back or add to it.
  moved last;
  bool pending = false;
  std::string_view lastpath;
  int disc = 0, number = 0;
  // The last line that belongs to the last file line: itself, or one of
  // its temporaries.
  int tail = -1;
  // The line of the last empty folder, which a "not moved" line may follow.
  int foldertail = -1;
  // The line of the last file line's own record ("linked", "copied"), which
  // its digest may follow.
  int recordat = -1;
  bool first = true, headed = false;
  std::size_t at = 0;
  // Only the first bad line is named; the rest are counted.
  auto bad = [&](std::string why) {
    if (r.problem.empty())
      r.problem = std::move(why);
    r.unreadable.push_back(number);
  };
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
    // A link test stands between the lines of files, and belongs to none;
    // only the last one's names may still stand.
    if (e.kind == kind::linktest && r.mode == logmode::link) {
      r.linktests = {e.path, e.reason};
      continue;
    }
    // A note above a log (a first line of an editor's or a person's) is
    // read as a note anywhere in it: named, and the log read after it.
    if (first && !headed && r.unreadable.empty() && noteabove(e.kind, text, at)) {
      bad("line " + std::to_string(number) + " is not a line of a move log");
      continue;
    }
    if (first)
      r.ours = e.kind == kind::discheader || e.kind == kind::header || e.kind == kind::file ||
               e.kind == kind::summary;
    if (e.kind == kind::header && first && !headed) {
      // The header comes before the first disc header, and only there.
      headed = true;
      r.mode = e.mode;
      r.plan = e.plan;
      r.root = e.root;
      continue;
    }
    if (e.kind == kind::discheader) {
      disc = e.disc;
    } else if (e.kind == kind::total || e.kind == kind::summary) {
      // Totals and summary: nothing moved.
    } else if (e.kind == kind::notdone) {
      if (pending && tail == number - 1) {
        r.undone.push_back(std::move(last));
        pending = false;
      } else if (!r.folders.empty() && foldertail == number - 1)
        r.folders.pop_back();
    } else if (e.kind == kind::folder && disc > 0 && !first) {
      r.folders.push_back({e.path, disc, number});
      foldertail = number;
    } else if (e.kind == kind::partrecord && !first) {
      // A part's line follows its file line directly, once.
      if (!pending || tail != number - 1 || last.part.count > 0 || last.recorded) {
        bad("line " + std::to_string(number) + " follows no file line");
      } else {
        last.part = e.part;
        tail = number;
      }
    } else if (e.kind == kind::temprecord &&
               (r.mode == logmode::copy || (pending && last.part.count > 0))) {
      // A temporary belongs to the file line before it (or before the
      // temporaries named for it already), and stays known as the run's own
      // whatever became of the copy.
      if (!pending || tail != number - 1 || last.recorded) {
        bad("line " + std::to_string(number) + " follows no file line");
      } else {
        // A name that was taken already is followed by the next one tried:
        // only the last is one this run may have made.
        if (!r.temps.empty() && r.temps.back().line == last.line)
          r.temps.pop_back();
        r.temps.push_back({last.file, last.disc, e.path, last.line});
        tail = number;
      }
    } else if ((e.kind == kind::linkrecord && r.mode == logmode::link) ||
               (e.kind == kind::copyrecord &&
                (r.mode == logmode::copy || (pending && last.part.count > 0)))) {
      // A record belongs to the file line just before it (and its
      // temporaries), and to one only.
      if (!pending || tail != number - 1 || last.recorded) {
        bad("line " + std::to_string(number) + " follows no file line");
      } else {
        moved &m = last;
        recordat = number;
        m.recorded = true;
        m.device = e.device;
        m.id = e.id;
        m.bytes = e.bytes;
        m.mtime = e.mtime;
        m.origin = e.origin;
        m.origindevice = e.origindevice;
        m.originid = e.originid;
      }
    } else if (e.kind == kind::digestrecord && !first) {
      // A digest belongs to the file line before it, or to that line's record.
      if (!pending || (tail != number - 1 && recordat != number - 1) || !last.digest.empty()) {
        bad("line " + std::to_string(number) + " follows no file line");
      } else {
        last.digest = e.reason;
      }
    } else if (e.kind == kind::metarecord && !first) {
      // What the whole file was follows the line of its last part, before
      // that part's temporaries.
      if (!pending || tail != number - 1 || last.part.count == 0 || !last.meta.empty() ||
          last.recorded) {
        bad("line " + std::to_string(number) + " follows no part's line");
      } else {
        last.meta = e.reason;
        tail = number;
      }
    } else if (e.kind == kind::stayedrecord && disc > 0) {
      r.stayed.push_back(e.path);
      // It follows its last part's lines, before that part's digest.
      if (pending && tail == number - 1)
        tail = number;
    } else if (e.kind == kind::setrecord && disc > 0) {
      // Once a log: a continuation reuses the set its first run began.
      if (!r.set.empty())
        bad("line " + std::to_string(number) + " names a second set");
      else
        r.set = e.reason;
    } else if (e.kind == kind::manifestrecord && disc > 0) {
      r.manifests.push_back({disc, e.path, e.reason, number});
    } else if (first) {
      bad("its first line is not a disc header");
      // Not a log that any run of ours began: nothing in it is read.
      if (!r.ours)
        return;
    } else if (e.kind == kind::file && disc > 0) {
      if (pending)
        keep(std::move(last), lastpath);
      last = moved{};
      last.file = e.path;
      last.disc = disc;
      last.line = number;
      last.count = e.count;
      // A file line starts with its path.
      lastpath = line.substr(0, e.path.size());
      pending = true;
      tail = number;
    } else {
      bad("line " + std::to_string(number) + " is not a line of a move log");
    }
    first = false;
  }
  if (pending)
    keep(std::move(last), lastpath);
  // An empty log is that of a run stopped before its first line: it records
  // nothing, and there is nothing to take back.
}

} // namespace

logread readmoves(const std::string &text) {
  logread r;
  std::vector<moved> moves;
  walklog(text, r, [&](moved &&m, std::string_view) { moves.push_back(std::move(m)); });
  r.moves = std::move(moves);
  return r;
}

logread readmoves(const std::string &text,
                  const std::function<void(const moved &, std::string_view)> &keep) {
  logread r;
  walklog(text, r, keep);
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
