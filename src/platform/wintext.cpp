// The Windows layer's text and paths as plain code (wintext.h).
#include "platform/wintext.h"

#include <cstring>

#include "platform/errors.h"

#include <cstdint>

namespace platform::win {

// UTF-16 names may hold a surrogate without its partner (NTFS does not
// check). Such a unit travels as the three bytes UTF-8 would give a code point
// of its value, and comes back as the same unit, so that every name the
// system lists can be named back to it.

void toutf8(const unit *w, std::size_t n, std::string &out) {
  out.clear();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t c = static_cast<std::uint16_t>(w[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
      const std::uint32_t low = static_cast<std::uint16_t>(w[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string toutf8(const unit *w) {
  std::string out;
  toutf8(w, std::char_traits<unit>::length(w), out);
  return out;
}

bool appendwide(const std::string &s, wide &out) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
  const std::size_t n = s.size();
  bool highbefore = false;
  for (std::size_t i = 0; i < n;) {
    const unsigned c = p[i];
    if (c < 0x80) {
      out += static_cast<unit>(c);
      ++i;
      highbefore = false;
      continue;
    }
    int more;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(more) >= n)
      return false;
    for (int k = 1; k <= more; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms and code points past Unicode's end name nothing.
    if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += static_cast<std::size_t>(more) + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<unit>(0xD800 + (cp >> 10));
      out += static_cast<unit>(0xDC00 + (cp & 0x3FF));
      highbefore = false;
      continue;
    }
    const bool high = cp >= 0xD800 && cp < 0xDC00;
    if (highbefore && cp >= 0xDC00 && cp < 0xE000)
      return false;
    highbefore = high;
    out += static_cast<unit>(cp);
  }
  return true;
}

std::size_t toplength(const std::string &full) {
  if (full.size() >= 2 && full[1] == ':')
    return 2;
  if (full.compare(0, 2, "\\\\") != 0)
    return 0;
  std::size_t server = full.find('\\', 2);
  if (server == std::string::npos)
    return full.size();
  if (full.compare(0, 4, "\\\\?\\") == 0)
    return server;
  std::size_t share = full.find('\\', server + 1);
  return share == std::string::npos ? full.size() : share;
}

namespace {

// Appends the names of `rel` (separated by either slash) to `out`, which
// holds a top and maybe names; "." is dropped and ".." goes up, never above
// the top.
void appendnames(std::string &out, std::size_t top, const char *rel, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i;
    while (j < n && rel[j] != '\\' && rel[j] != '/')
      ++j;
    const std::size_t len = j - i;
    if (len == 0 || (len == 1 && rel[i] == '.')) {
      // Doubled separators (a drive's top in a log line: "D:\\one.txt") and "." name nothing.
    } else if (len == 2 && rel[i] == '.' && rel[i + 1] == '.') {
      std::size_t cut = out.rfind('\\');
      out.resize(cut == std::string::npos || cut < top ? top : cut);
    } else {
      out += '\\';
      out.append(rel + i, len);
    }
    i = j + 1;
  }
}

bool slash(char c) {
  return c == '\\' || c == '/';
}

} // namespace

void fullpath(const std::string &path, const std::string &cwd, std::string &out) {
  const std::size_t n = path.size();
  const char *s = path.c_str();
  if (n >= 4 && slash(s[0]) && slash(s[1]) && (s[2] == '?' || s[2] == '.') && slash(s[3])) {
    // Already extended (or a device path): "\\?\C:\x", "\\?\UNC\srv\share\x".
    std::string rest = path.substr(4);
    if (rest.size() >= 4 && (rest.compare(0, 4, "UNC\\") == 0 || rest.compare(0, 4, "UNC/") == 0)) {
      fullpath("\\\\" + rest.substr(4), cwd, out);
    } else if (rest.size() >= 2 && rest[1] == ':') {
      fullpath(rest, cwd, out);
    } else {
      std::size_t end = rest.find_first_of("\\/");
      out = "\\\\?\\" + rest.substr(0, end);
      const std::size_t top = out.size();
      if (end != std::string::npos)
        appendnames(out, top, rest.c_str() + end, rest.size() - end);
    }
    return;
  }
  if (n >= 2 && slash(s[0]) && slash(s[1])) {
    // A share: "\\server\share" is its top.
    std::size_t i = 2;
    out = "\\\\";
    for (int part = 0; part < 2 && i < n; ++part) {
      if (part == 1)
        out += '\\';
      while (i < n && slash(s[i]))
        ++i;
      while (i < n && !slash(s[i]))
        out += s[i++];
    }
    const std::size_t top = out.size();
    appendnames(out, top, s + i, n - i);
    return;
  }
  if (n >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
    const char drive = static_cast<char>(s[0] & ~0x20);
    // "C:name" is relative to that drive's folder; only the working
    // folder's drive has one here, any other starts at its top.
    if (n >= 3 && !slash(s[2]) && !cwd.empty() && cwd[0] == drive && cwd[1] == ':')
      out = cwd;
    else
      out = {drive, ':'};
    appendnames(out, 2, s + 2, n - 2);
    return;
  }
  if (n >= 1 && slash(s[0])) {
    // The top of the working folder's drive or share.
    out = cwd.substr(0, toplength(cwd));
  } else {
    out = cwd;
    // The top folder keeps its separator only while nothing follows it.
    if (!out.empty() && out.back() == '\\')
      out.pop_back();
  }
  appendnames(out, toplength(out), s, n);
}

void finishplain(std::string &full) {
  if (full.size() == toplength(full))
    full += '\\';
}

std::error_code extended(const std::string &full, wide &out) {
  out.clear();
  const unit prefix[] = {'\\', '\\', '?', '\\', 0};
  if (full.size() >= 2 && full[1] == ':') {
    out = prefix;
  } else if (full.compare(0, 4, "\\\\?\\") == 0) {
    // A volume path is already the system's.
  } else if (full.compare(0, 2, "\\\\") == 0) {
    const unit unc[] = {'U', 'N', 'C', 0};
    out = prefix;
    out += unc;
    if (!appendwide(full.substr(1), out))
      return discmixerr::not_unicode;
    return out.size() < 32767 ? std::error_code{}
                              : std::make_error_code(std::errc::filename_too_long);
  }
  if (!appendwide(full, out))
    return discmixerr::not_unicode;
  if (out.size() >= 32767)
    return std::make_error_code(std::errc::filename_too_long);
  return {};
}

std::string joined(const std::string &dir, const std::string &name) {
  std::string out = dir;
  if (out.empty() || out.back() != '\\')
    out += '\\';
  out += name;
  return out;
}

bool within(const std::string &inner, const std::string &outer) {
  if (outer.empty())
    return inner.empty();
  if (inner.compare(0, outer.size(), outer) != 0)
    return false;
  return inner.size() == outer.size() || outer.back() == '\\' || inner[outer.size()] == '\\';
}

bool plainname(const std::string &name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string::npos;
}

bool replacedname(const std::string &name) {
  return name.find("\xEF\xBF\xBD") != std::string::npos;
}

bool foreignname(const std::string &name) {
  if (name.empty() || name == "." || name == "..")
    return false;
  for (unsigned char c : name)
    if (c < 0x20 || std::strchr("\\/:*?\"<>|", c) != nullptr)
      return true;
  // A device's name stands for the device in any folder, an extension or not.
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ')
    stem.pop_back();
  for (char &c : stem)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
    return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

std::string compareform(const std::string &path) {
  std::string t;
  bool lastsep = false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i] == '/' ? '\\' : path[i];
    // The two separators that begin a share stay two.
    if (c == '\\' && lastsep && i > 1)
      continue;
    lastsep = c == '\\';
    t += c;
  }
  if (t.size() > 1 && t.back() == '\\' && !(t.size() == 3 && t[1] == ':'))
    t.pop_back();
  return t;
}

} // namespace platform::win
