#include "platform/textfile.h"

#include "platform/wintext.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Drops the first `skip` bytes of `s` and makes every CR LF a LF, in one
// pass over the bytes that move. A text without a CR (every log discmix
// wrote on Linux) is searched once and not moved at all.
void compact(std::string &s, std::size_t skip) {
  const std::size_t cr = s.find('\r', skip);
  if (cr == std::string::npos) {
    s.erase(0, skip);
    return;
  }
  char *data = s.data();
  const std::size_t n = s.size();
  std::size_t out = 0, at = skip;
  // Runs between the CRs are moved whole.
  for (std::size_t next = cr; next != std::string::npos;) {
    const bool pair = next + 1 < n && data[next + 1] == '\n';
    const std::size_t keep = next - at + (pair ? 0 : 1);
    std::memmove(data + out, data + at, keep);
    out += keep;
    at = next + 1;
    const void *found = at < n ? std::memchr(data + at, '\r', n - at) : nullptr;
    next = found ? static_cast<std::size_t>(static_cast<const char *>(found) - data)
                 : std::string::npos;
  }
  std::memmove(data + out, data + at, n - at);
  out += n - at;
  s.resize(out);
}

} // namespace

textinfo decodetext(std::string &bytes) {
  textinfo info;
  const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
  const std::size_t n = bytes.size();
  const bool le = n >= 2 && b[0] == 0xFF && b[1] == 0xFE;
  const bool be = n >= 2 && b[0] == 0xFE && b[1] == 0xFF;
  if (le || be) {
    info.form = le ? textform::utf16le : textform::utf16be;
    std::vector<win::unit> units((n - 2) / 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
      const unsigned lo = b[2 + 2 * i + (le ? 0 : 1)], hi = b[2 + 2 * i + (le ? 1 : 0)];
      units[i] = static_cast<win::unit>(lo | (hi << 8));
    }
    win::toutf8(units.data(), units.size(), bytes);
    compact(bytes, 0);
    return info;
  }
  const bool mark = n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
  info.form = mark ? textform::utf8bom : textform::utf8;
  const std::size_t last = bytes.rfind('\n');
  info.whole = last == std::string::npos ? (mark ? 3 : 0) : last + 1;
  compact(bytes, mark ? 3 : 0);
  return info;
}

std::error_code readtextat(const folder &dir, const std::string &name, std::string &out,
                           textinfo *info) {
  out.clear();
  openfile f;
  entryinfo what;
  if (std::error_code ec = openread(dir, name, f, what))
    return ec;
  // Room for the whole file at once, as it measured when opened.
  if (what.size > 0)
    out.reserve(static_cast<std::size_t>(what.size));
  char buf[65536];
  for (;;) {
    std::size_t got = 0;
    if (std::error_code ec = readat(f, static_cast<std::int64_t>(out.size()), buf, sizeof buf, got))
      return ec;
    if (got == 0)
      break;
    out.append(buf, got);
  }
  const textinfo got = decodetext(out);
  if (info)
    *info = got;
  return {};
}

std::error_code readlogtext(const logfile &log, std::string &out, textinfo &info) {
  if (std::error_code ec = readlog(log, out))
    return ec;
  info = decodetext(out);
  return {};
}

} // namespace platform
