#include "manifest/format.h"

#include "plan/media.h"
#include "plan/plan.h"

#include <cstdio>

namespace manifest {

namespace {

bool escapes(char c) {
  return c == '\\' || c == '\n' || c == '\r';
}

// The path as sha256sum writes it: the names joined by '/', and with a
// leading backslash on the line when a character had to be escaped.
std::string pathtext(std::string_view rel, bool &escaped) {
  escaped = false;
  std::string out;
  out.reserve(rel.size());
  for (char c : rel) {
    if (c == '\\') {
      out += "\\\\";
      escaped = true;
    } else if (c == '\n') {
      out += "\\n";
      escaped = true;
    } else if (c == '\r') {
      out += "\\r";
      escaped = true;
    } else {
      out += c;
    }
  }
  return out;
}

// Reads the path of a line back; `escaped` says the line began with a backslash.
bool unescape(std::string_view text, bool escaped, std::string &out) {
  out.clear();
  if (text.empty())
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!escaped || text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size())
      return false;
    if (text[i] == '\\')
      out += '\\';
    else if (text[i] == 'n')
      out += '\n';
    else if (text[i] == 'r')
      out += '\r';
    else
      return false;
  }
  return true;
}

bool digits(std::string_view s, std::int64_t &out) {
  if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  out = 0;
  for (char c : s)
    out = out * 10 + (c - '0');
  return true;
}

// Takes "FIELD  PATH" apart, with sha256sum's leading backslash.
bool fields(std::string_view line, std::string_view &field, std::string &rel) {
  if (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  const bool escaped = !line.empty() && line[0] == '\\';
  if (escaped)
    line.remove_prefix(1);
  const std::size_t gap = line.find("  ");
  if (gap == std::string_view::npos || gap == 0)
    return false;
  field = line.substr(0, gap);
  return unescape(line.substr(gap + 2), escaped, rel);
}

} // namespace

std::string sumsname(int disc) {
  return "discmix-Disc" + std::to_string(disc) + ".sha256";
}

std::string infoname(int disc) {
  return "discmix-Disc" + std::to_string(disc) + ".txt";
}

namespace {

// Whether `name` is "discmix-DiscN" and `tail` for some disc N, stored in `disc`.
bool numberedname(std::string_view name, std::string_view tail, int &disc) {
  const std::string_view head = "discmix-Disc";
  if (name.size() <= head.size() + tail.size() || name.substr(0, head.size()) != head ||
      name.substr(name.size() - tail.size()) != tail)
    return false;
  std::int64_t n = 0;
  const std::string_view num = name.substr(head.size(), name.size() - head.size() - tail.size());
  if (num[0] == '0' || !digits(num, n) || n > 999999999)
    return false;
  disc = static_cast<int>(n);
  return true;
}

} // namespace

bool issumsname(std::string_view name, int &disc) {
  return numberedname(name, ".sha256", disc);
}

bool isinfoname(std::string_view name, int &disc) {
  return numberedname(name, ".txt", disc);
}

std::string hex(const platform::digest &d) {
  static const char letters[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (std::uint8_t b : d) {
    out += letters[b >> 4];
    out += letters[b & 15];
  }
  return out;
}

bool parsehex(std::string_view text, platform::digest &out) {
  if (text.size() != 64)
    return false;
  auto value = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  for (std::size_t i = 0; i < 32; ++i) {
    const int hi = value(text[2 * i]), lo = value(text[2 * i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return true;
}

std::string sumline(const std::string &hexdigest, std::string_view rel) {
  bool escaped = false;
  const std::string path = pathtext(rel, escaped);
  return (escaped ? "\\" : "") + hexdigest + "  " + path + "\n";
}

std::string sizeline(std::int64_t bytes, std::string_view rel) {
  bool escaped = false;
  const std::string path = pathtext(rel, escaped);
  return (escaped ? "\\" : "") + std::to_string(bytes) + "  " + path + "\n";
}

bool parsesumline(std::string_view line, platform::digest &d, std::string &rel) {
  std::string_view field;
  return fields(line, field, rel) && parsehex(field, d);
}

bool parsesizeline(std::string_view line, std::int64_t &bytes, std::string &rel) {
  std::string_view field;
  return fields(line, field, rel) && digits(field, bytes);
}

double lineroom(std::string_view rel, char sep, double bytes) {
  // Both lines: the same path, each character that is escaped twice over,
  // the leading backslash, the two blanks and the line end; the digest's
  // 64 digits and the size's own.
  std::size_t path = 0;
  bool escaped = false;
  for (char c : rel) {
    const bool esc = c != sep && escapes(c);
    path += esc ? 2 : 1;
    escaped = escaped || esc;
  }
  char size[32];
  const int sizedigits = std::snprintf(size, sizeof size, "%lld", static_cast<long long>(bytes));
  const std::size_t each = path + 3 + (escaped ? 1 : 0);
  return static_cast<double>(64 + each + static_cast<std::size_t>(sizedigits) + each);
}

namespace {

// The plan's view of the lines each file takes in both manifest files.
struct manifestlines final : roompolicy {
  double fileroom(std::string_view rel, char sep, double bytes) const override {
    return lineroom(rel, sep, bytes);
  }
};

} // namespace

const roompolicy *planroom() {
  static const manifestlines lines;
  return &lines;
}

std::string infohead(const discinfo &info, int files, double bytes) {
  // The plan's options are short; a longer text would not fit the room
  // kept for the header, and is cut.
  std::string plan = info.plan.substr(0, 2048);
  for (char &c : plan)
    if (c == '\n' || c == '\r')
      c = ' ';
  // The set's identity is a word of the planner's own making; any other
  // text is kept off the header's lines all the same.
  std::string set = info.set.substr(0, 128);
  for (char &c : set)
    if (c == '\n' || c == '\r')
      c = ' ';
  return "discmix disc " + std::to_string(info.disc) + " of " + std::to_string(info.discs) +
         (set.empty() ? std::string() : "\nset: " + set) + "\nplan: " + plan +
         "\nmade: " + info.made.substr(0, 64) + "\nfiles: " + std::to_string(files) +
         ", bytes: " + std::to_string(static_cast<long long>(bytes)) +
         // Two numbers: the line stays small however many discs the set has.
         (info.setfiles < 0 || info.setbytes < 0
              ? std::string()
              : "\nset files: " + std::to_string(info.setfiles) +
                    ", bytes: " + std::to_string(info.setbytes)) +
         "\n\n";
}

bool parseinfo(std::string_view text, discinfo &out) {
  const std::string_view head = "discmix disc ";
  if (text.substr(0, head.size()) != head)
    return false;
  const std::size_t end = text.find('\n');
  std::string_view first = text.substr(
      head.size(), end == std::string_view::npos ? std::string_view::npos : end - head.size());
  if (!first.empty() && first.back() == '\r')
    first.remove_suffix(1);
  const std::size_t of = first.find(" of ");
  std::int64_t n = 0, m = 0;
  if (of == std::string_view::npos || !digits(first.substr(0, of), n) ||
      !digits(first.substr(of + 4), m) || n < 1 || n > m || m > 999999999)
    return false;
  out.disc = static_cast<int>(n);
  out.discs = static_cast<int>(m);
  out.plan.clear();
  out.made.clear();
  out.set.clear();
  out.files = out.bytes = out.setfiles = out.setbytes = -1;
  // "files: N, bytes: B", after `word`; false for any other text.
  auto counts = [](std::string_view line, std::string_view word, std::int64_t &files,
                   std::int64_t &bytes) {
    if (line.substr(0, word.size()) != word)
      return false;
    line.remove_prefix(word.size());
    const std::size_t comma = line.find(", bytes: ");
    std::int64_t f = 0, b = 0;
    if (comma == std::string_view::npos || !digits(line.substr(0, comma), f) ||
        !digits(line.substr(comma + 9), b))
      return false;
    files = f;
    bytes = b;
    return true;
  };
  // The lines after the first up to the blank one: those known are read,
  // any other (of a later build) passed over.
  for (std::size_t at = end; at != std::string_view::npos && at + 1 < text.size();) {
    const std::size_t next = text.find('\n', at + 1);
    std::string_view line = text.substr(
        at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (line.empty())
      break;
    for (const auto &[word, field] :
         {std::pair<std::string_view, std::string *>{"plan: ", &out.plan},
          {"made: ", &out.made},
          {"set: ", &out.set}})
      if (line.substr(0, word.size()) == word)
        *field = std::string(line.substr(word.size()));
    if (!counts(line, "files: ", out.files, out.bytes))
      counts(line, "set files: ", out.setfiles, out.setbytes);
    at = next;
  }
  return true;
}

namespace {

// One line "HEAD  PATH", with sha256sum's leading backslash when the path
// needed escaping.
std::string fieldline(const std::string &head, std::string_view rel) {
  bool escaped = false;
  const std::string path = pathtext(rel, escaped);
  return (escaped ? "\\" : "") + head + "  " + path + "\n";
}

// Splits `field` at single blanks into exactly `n` numbers or words.
bool words(std::string_view field, std::size_t n, std::vector<std::string_view> &out) {
  out.clear();
  std::size_t at = 0;
  while (at <= field.size()) {
    const std::size_t end = field.find(' ', at);
    const std::string_view w =
        field.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (w.empty())
      return false;
    out.push_back(w);
    if (end == std::string_view::npos)
      break;
    at = end + 1;
  }
  return out.size() == n;
}

} // namespace

std::string spanlines(const spanned &s) {
  std::string out = fieldline("spanned " + s.hex + " " + std::to_string(s.bytes) + " " +
                                  std::to_string(s.parts.size()),
                              s.rel);
  for (std::size_t k = 0; k < s.parts.size(); ++k) {
    const partref &p = s.parts[k];
    out += fieldline("part " + std::to_string(k + 1) + " " + std::to_string(p.disc) + " " +
                         std::to_string(p.offset) + " " + std::to_string(p.length),
                     p.rel);
  }
  return out;
}

double spanroom(const spanned &s, char sep) {
  spanned shown = s;
  // The digest is not known while planning, but its length is.
  shown.hex.assign(64, '0');
  auto slashed = [sep](std::string &rel) {
    for (char &c : rel)
      if (c == sep)
        c = '/';
  };
  slashed(shown.rel);
  for (partref &p : shown.parts)
    slashed(p.rel);
  return static_cast<double>(spanlines(shown).size());
}

std::vector<spanned> parsespans(std::string_view text, int &bad) {
  bad = 0;
  std::vector<spanned> out;
  spanned cur;
  bool open = false, broken = false;
  std::int64_t declared = 0;
  // A file's lines count only when all its parts follow it, in order, and
  // join to its size without a gap or an overlap.
  auto finish = [&] {
    if (!open)
      return;
    std::int64_t at = 0;
    bool joined = !broken && static_cast<std::int64_t>(cur.parts.size()) == declared;
    for (const partref &p : cur.parts) {
      joined = joined && p.offset == at && p.length > 0;
      at += p.length;
    }
    if (joined && at == cur.bytes)
      out.push_back(std::move(cur));
    else
      ++bad;
    cur = spanned{};
    open = broken = false;
  };
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos)
      end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const std::string_view body = !line.empty() && line[0] == '\\' ? line.substr(1) : line;
    const bool isspan = body.substr(0, 8) == "spanned ";
    const bool ispart = body.substr(0, 5) == "part ";
    if (!isspan && !ispart) {
      finish();
      continue;
    }
    std::string_view field;
    std::string rel;
    std::vector<std::string_view> w;
    const bool parsed = fields(line, field, rel) && words(field, isspan ? 4 : 5, w);
    if (isspan) {
      finish();
      open = true;
      platform::digest d;
      std::int64_t bytes = 0, parts = 0;
      if (!parsed || !parsehex(w[1], d) || !digits(w[2], bytes) || !digits(w[3], parts) ||
          parts < 1) {
        broken = true;
        continue;
      }
      cur.rel = rel;
      cur.hex = hex(d);
      cur.bytes = bytes;
      declared = parts;
      continue;
    }
    std::int64_t k = 0, disc = 0;
    partref p;
    if (!open || !parsed || !digits(w[1], k) || !digits(w[2], disc) || !digits(w[3], p.offset) ||
        !digits(w[4], p.length) || disc < 1 || disc > 999999999 ||
        k != static_cast<std::int64_t>(cur.parts.size()) + 1) {
      if (open)
        broken = true;
      else
        ++bad;
      continue;
    }
    p.disc = static_cast<int>(disc);
    p.rel = rel;
    cur.parts.push_back(std::move(p));
  }
  finish();
  return out;
}

} // namespace manifest

double manifestfixed(bool media) {
  // Each file's lines are counted with the file; what is left is the
  // description's header and, on a medium, the sector each file begins
  // beyond its lines, and the records of both.
  return media ? manifest::headroom + 2 * (sectorbytes + mediarecord) : manifest::headroom;
}
