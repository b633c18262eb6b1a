#include "lists/lists.h"

#include "plan/media.h"
#include "platform/platform.h"
#include "relocation/discname.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <set>
#include <sstream>
#include <utility>

std::string absolutefolder(const std::string &given, std::error_code &ec) {
  ec.clear();
  const bool windows = platform::sep == '\\';
  auto slash = [&](char c) { return c == '/' || (windows && c == '\\'); };
  const bool drive = windows && given.size() >= 2 && given[1] == ':' &&
                     ((given[0] >= 'A' && given[0] <= 'Z') || (given[0] >= 'a' && given[0] <= 'z'));
  // Full already: "/x"; on Windows "C:\x" and "\\server\share\x".
  if ((!windows && !given.empty() && given[0] == '/') ||
      (drive && given.size() >= 3 && slash(given[2])) ||
      (windows && given.size() >= 2 && slash(given[0]) && slash(given[1])))
    return given;
  // "C:x" means a working directory of that drive's own, which no process
  // keeps: it is refused rather than guessed.
  if (drive) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return given;
  }
  std::string cwd;
  if ((ec = platform::currentdir(cwd)))
    return given;
  // "\x" on Windows: the top of the working directory's drive.
  if (windows && !given.empty() && slash(given[0]))
    return cwd.substr(0, 2) + given;
  if (cwd.empty() || cwd.back() != platform::sep)
    cwd += platform::sep;
  return cwd + given;
}

std::string listpath(const std::string &root, const std::string &file) {
  std::string rel = file.substr(belowroot(root, file));
  for (char &c : rel)
    if (c == platform::sep)
      c = '/';
  return rel;
}

std::string graftescape(const std::string &path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\' || c == '=')
      out += '\\';
    out += c;
  }
  return out;
}

std::string graftline(const std::string &root, const std::string &file) {
  std::string source = file;
  for (char &c : source)
    if (c == platform::sep)
      c = '/';
  return graftescape(listpath(root, file)) + "=" + graftescape(source);
}

namespace {

// The length of the UTF-8 character at `at`, or 0 where none starts (a
// stray byte, a cut sequence, an overlong form, a surrogate's code).
std::size_t utf8at(const std::string &s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b = byte(at);
  if (b < 0x80)
    return 1;
  const std::size_t n = b >= 0xC2 && b < 0xE0    ? 2
                        : b >= 0xE0 && b < 0xF0  ? 3
                        : b >= 0xF0 && b <= 0xF4 ? 4
                                                 : 0;
  if (n == 0 || at + n > s.size())
    return 0;
  std::uint32_t c = b & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80)
      return 0;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  return n;
}

// Returns true when all of `s` is UTF-8 text.
bool isutf8(const std::string &s) {
  for (std::size_t at = 0, n = 0; at < s.size(); at += n)
    if ((n = utf8at(s, at)) == 0)
      return false;
  return true;
}

// A path as a JSON string holds it: quotes, backslashes and control bytes
// escaped; a byte that is no part of UTF-8 as U+FFFD, so that the output
// stays JSON (the exact bytes go in a field of their own); other characters
// as they are.
std::string jsonstring(const std::string &text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const std::size_t n = utf8at(text, at);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.append(text, at, n);
    }
    at += n;
  }
  return out + "\"";
}

// The bytes of `text` in hexadecimal, two lower-case digits a byte.
std::string hexbytes(const std::string &text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A JSON field "NAME": "TEXT", and "NAME_hex": "BYTES" after it where TEXT
// is not UTF-8 (its text then has U+FFFD for every byte that is no part of
// it).
std::string jsonpath(const char *name, const std::string &text) {
  std::string out = std::string("\"") + name + "\": " + jsonstring(text);
  if (!isutf8(text))
    out += std::string(", \"") + name + "_hex\": \"" + hexbytes(text) + "\"";
  return out;
}

// A field of a CSV record: quoted when it holds a comma, a quote or a line end.
std::string csvfield(const std::string &text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos)
    return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"')
      out += '"';
    out += c;
  }
  return out + "\"";
}

} // namespace

std::string plandata(const std::string &format, const std::string &root, const discplan &plan,
                     const std::vector<files> &cat, double capacity, const char *media) {
  const bool json = format == "json";
  std::ostringstream out;
  if (json)
    out << "{" << jsonpath("root", root) << ", \"capacity\": " << std::fixed << std::setprecision(0)
        << capacity << ", \"media\": " << (media ? jsonstring(media) : std::string("null"))
        << ", \"discs\": " << plan.discs.size() << ",\n \"files\": [";
  else
    out << "disc,path,bytes" << (media ? ",sectors" : "") << "\n";
  out << std::fixed << std::setprecision(0);
  bool first = true;
  std::size_t at = 0;
  for (const discsummary &d : plan.discs) {
    for (; at < d.end; ++at) {
      const planstep step = plan.steps[at];
      const files &f = cat[step.record];
      const std::string path = listpath(root, f.file.str());
      const double sectors = std::ceil(f.size / 2048.0);
      // A file too big for any disc stays where it is: it is on no disc.
      if (json) {
        out << (first ? "\n  " : ",\n  ") << "{\"disc\": ";
        if (step.drop)
          out << "null";
        else
          out << d.disc;
        out << ", " << jsonpath("path", path) << ", \"bytes\": " << f.size;
        if (media)
          out << ", \"sectors\": " << sectors;
        out << "}";
      } else {
        if (!step.drop)
          out << d.disc;
        out << ',' << csvfield(path) << ',' << f.size;
        if (media)
          out << ',' << sectors;
        out << '\n';
      }
      first = false;
    }
  }
  if (json)
    out << "\n ]}\n";
  return out.str();
}

namespace {

// The file in DIR that names every list discmix wrote there: the lists'
// formats leave no room for a comment line of their own.
const char *const recordname = "discmix-lists.txt";

// Holds the folder `dir`, making it and the folders missing above it.
std::error_code holdlists(const std::string &dir, platform::folder &out, int depth = 0) {
  std::error_code ec = platform::holdfolder(dir, out);
  if (ec != std::errc::no_such_file_or_directory || depth > 256)
    return ec;
  std::size_t end = dir.size();
  while (end > 1 && (dir[end - 1] == platform::sep || dir[end - 1] == '/'))
    --end;
  const std::size_t cut = dir.find_last_of(platform::sep == '/' ? "/" : "/\\", end - 1);
  if (cut == std::string::npos || cut == 0)
    return ec;
  platform::folder parent;
  if (std::error_code up = holdlists(dir.substr(0, cut), parent, depth + 1))
    return up;
  return platform::holdfolder(dir, out);
}

// The names that the record in `dir` holds; none when there is none.
std::set<std::string> recorded(const platform::folder &dir) {
  std::set<std::string> names;
  platform::openfile f;
  platform::entryinfo info;
  if (platform::openread(dir, recordname, f, info))
    return names;
  std::string text(static_cast<std::size_t>(std::max<std::int64_t>(info.size, 0)), '\0');
  std::size_t at = 0, got = 0;
  while (at < text.size() &&
         !platform::readat(f, static_cast<std::int64_t>(at), &text[at], text.size() - at, got) &&
         got > 0)
    at += got;
  text.resize(at);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty())
      names.insert(line);
  return names;
}

// Writes `text` as `name` in `dir`: to a temporary of its own first, then
// renamed into place, over what stands there only when `replace`.
std::error_code writewhole(const platform::folder &dir, const std::string &name,
                           const std::string &text, bool replace) {
  platform::openfile f;
  std::string part;
  std::error_code ec = std::make_error_code(std::errc::file_exists);
  for (int attempt = 0; attempt < 100 && ec == std::errc::file_exists; ++attempt) {
    part = "." + name + (attempt > 0 ? "-" + std::to_string(attempt) : std::string()) + ".part";
    ec = platform::createnew(dir, part, f);
  }
  if (ec)
    return ec;
  ec = platform::writeall(f, text.data(), text.size());
  if (std::error_code closed = platform::closefile(f); !ec)
    ec = closed;
  if (!ec)
    ec = replace ? platform::renameover(dir, part, name) : platform::renamenew(dir, part, name);
  if (ec)
    platform::removefileat(dir, part);
  return ec;
}

} // namespace

namespace {

// A path of a ranges line: blanks and backslashes escaped, as `read` undoes.
std::string rangeescape(const std::string &path) {
  std::string out;
  for (char c : path) {
    if (c == '\\' || c == ' ' || c == '\t')
      out += '\\';
    out += c;
  }
  return out;
}

} // namespace

std::string rangeline(const std::string &root, const std::string &file, const listrange &r) {
  std::string source = r.source;
  for (char &c : source)
    if (c == platform::sep)
      c = '/';
  return rangeescape(listpath(root, file)) + " " + std::to_string(r.offset) + " " +
         std::to_string(r.length) + " " + rangeescape(source);
}

int writelists(std::ostream &out, std::ostream &err, const std::string &dir,
               const std::string &root, const discplan &plan, const std::vector<files> &cat,
               const std::string &data, const std::string &datatext,
               const std::unordered_map<std::string, listrange> *ranges) {
  if (ranges && ranges->empty())
    ranges = nullptr;
  const int discs = static_cast<int>(plan.discs.size());
  platform::folder lists;
  if (std::error_code ec = holdlists(dir, lists)) {
    err << "Cannot create the folder for the disc lists " << shown(dir) << ": " << ec.message()
        << std::endl;
    return 1;
  }
  std::string base = lists.path;
  if (base.back() != platform::sep)
    base += platform::sep;
  // Nothing is written before every name is known to be free or a list
  // that discmix wrote here: a user's file is never replaced, and nothing
  // is written through a link.
  std::set<std::string> ours = recorded(lists);
  std::vector<std::string> names;
  for (int d = 1; d <= discs; ++d)
    for (const char *ext : {".txt", ".graft", ".lst0", ".ranges"})
      if (ranges || std::string_view(ext) != ".ranges")
        names.push_back(discname(d) + ext);
  const std::string dataname = data.empty() ? std::string() : "discmix-plan." + data;
  if (!data.empty())
    names.push_back(dataname);
  std::set<std::string> standing;
  for (const std::string &name : names) {
    platform::entryinfo info;
    if (platform::measureat(lists, name, info))
      continue;
    if (info.type != platform::entryinfo::file || info.links != 1 || ours.count(name) == 0) {
      err << "Cannot write the disc list " << shown(base + name)
          << ": something stands there that no --lists-to wrote; move it away or choose another "
             "folder. Nothing was written."
          << std::endl;
      return 1;
    }
    standing.insert(name);
  }
  {
    platform::entryinfo info;
    if (!platform::measureat(lists, recordname, info) &&
        (info.type != platform::entryinfo::file || info.links != 1)) {
      err << "Cannot write " << shown(base + recordname)
          << ": it is no file of discmix's; nothing was written" << std::endl;
      return 1;
    }
  }
  std::size_t at = 0;
  for (int d = 1; d <= discs; ++d) {
    // Lines end in LF on every system.
    std::string txt, graft, lst0, cut;
    for (; at < plan.discs[static_cast<std::size_t>(d) - 1].end; ++at) {
      const planstep step = plan.steps[at];
      if (step.drop)
        continue;
      const std::string file = cat[step.record].file.str();
      // A range of another file is no file of the tree: an image maker
      // cuts it out of its source.
      if (ranges)
        if (const auto r = ranges->find(file); r != ranges->end()) {
          cut += rangeline(root, file, r->second) + '\n';
          continue;
        }
      const std::string rel = listpath(root, file);
      txt += rel + '\n';
      graft += graftline(root, file) + '\n';
      // For tar --null -T, rsync --from0 and xargs -0: any name, even one
      // with a line break, is one entry.
      lst0 += rel;
      lst0 += '\0';
    }
    std::vector<std::pair<std::string, const std::string *>> each = {
        {discname(d) + ".txt", &txt},
        {discname(d) + ".graft", &graft},
        {discname(d) + ".lst0", &lst0}};
    if (ranges)
      each.emplace_back(discname(d) + ".ranges", &cut);
    if (d == discs && !data.empty())
      each.emplace_back(dataname, &datatext);
    for (const auto &list : each) {
      // Named in the record before it is written: a list left half made by
      // a killed run is still known as discmix's own.
      if (ours.insert(list.first).second) {
        std::string record;
        for (const std::string &n : ours)
          record += n + '\n';
        if (std::error_code ec = writewhole(lists, recordname, record, true)) {
          err << "Cannot write " << shown(base + recordname) << ": " << ec.message() << std::endl;
          return 2;
        }
      }
      if (std::error_code ec =
              writewhole(lists, list.first, *list.second, standing.count(list.first) != 0)) {
        err << "Cannot write the disc list " << shown(base + list.first) << ": " << ec.message()
            << std::endl;
        return 2;
      }
    }
  }
  out << "Disc lists for " << discs << (discs == 1 ? " disc" : " discs") << " written to "
      << shown(dir) << " (DiscN.txt, DiscN.graft, DiscN.lst0" << (ranges ? ", DiscN.ranges" : "")
      << (data.empty() ? std::string() : ", " + dataname) << ")" << std::endl;
  return 0;
}
