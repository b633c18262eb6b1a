#include "linkcopy/progress.h"

#include "common/common.h"
#include "platform/platform.h"
#include "relocation/discname.h"

#include <algorithm>
#include <cstdio>

namespace {

// "1.5 GiB", "700 MiB", "12 KiB", "100 B".
std::string amount(double b) {
  const char *units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int u = 0;
  while (b >= 1024 && u < 4) {
    b /= 1024;
    ++u;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", b, units[u]);
  return buf;
}

std::string duration(double s) {
  if (s < 0 || s > 359999)
    return "--:--";
  const long t = static_cast<long>(s + 0.5);
  char buf[32];
  if (t >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", t / 60, t % 60);
  return buf;
}

// The characters of the UTF-8 text `s`: every byte that does not continue one.
std::size_t characters(const std::string &s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    n += (c & 0xC0) != 0x80;
  return n;
}

// Where the character after the first `n` characters of `s` begins.
std::size_t cutafter(const std::string &s, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < s.size(); ++at)
    if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80 && seen++ == n)
      break;
  return at;
}

double since(const progress &p) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - p.start).count();
}

// Takes the status line off the terminal, so that a disc line can go there.
void wipe(progress &p) {
  if (!p.drawn || !p.out)
    return;
  *p.out << '\r' << std::string(static_cast<std::size_t>(p.width > 1 ? p.width - 1 : 0), ' ')
         << '\r' << std::flush;
  p.drawn = false;
}

// Writes the status line again, unless it was written less than a tenth of
// a second ago.
void draw(progress &p, bool force) {
  if (!p.live || !p.out)
    return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && p.drawn && now - p.shown < std::chrono::milliseconds(100))
    return;
  p.shown = now;
  // The rate of the last few seconds (between 3 and 6): a run's early files
  // or a slow stretch do not decide the time left for long.
  const double elapsed = since(p);
  if (elapsed - p.newer.at >= 3) {
    p.older = p.newer;
    p.newer = {elapsed, p.filesdone, p.bytesdone};
  }
  const std::string line = statusline(p, elapsed, p.width - 1);
  *p.out << '\r' << line
         << std::string(static_cast<std::size_t>(p.width - 1) - characters(line), ' ')
         << std::flush;
  p.drawn = true;
}

} // namespace

void startprogress(progress &p) {
  p.start = std::chrono::steady_clock::now();
  p.shown = p.start;
  if (p.width < 20)
    p.width = 20;
}

std::string statusline(const progress &p, double elapsed, int width) {
  const double span = elapsed - p.older.at;
  const double rate = span > 0 ? static_cast<double>(p.bytesdone - p.older.bytes) / span : 0;
  const double filerate = span > 0 ? (p.filesdone - p.older.files) / span : 0;
  // Many small files take longer than their bytes say, a few large ones
  // longer than their count says: the longer estimate of the two.
  double left = -1;
  if (rate > 0)
    left = static_cast<double>(p.bytes - p.bytesdone) / rate;
  if (filerate > 0)
    left = std::max(left, (p.files - p.filesdone) / filerate);
  if (p.filesdone >= p.files && p.bytesdone >= p.bytes)
    left = 0;
  std::string s = "Disc " + std::to_string(p.disc) + "  " + std::to_string(p.filesdone) + "/" +
                  std::to_string(p.files) + " files  " + amount(static_cast<double>(p.bytesdone)) +
                  "/" + amount(static_cast<double>(p.bytes)) + "  " + amount(rate) + "/s  " +
                  duration(left) + " left  ";
  // The file's name is cut from its front: its end says most. A terminal
  // shows a character, not a byte, per column: the cuts count characters
  // and fall between them.
  const std::string name = escaped(p.current);
  const std::size_t limit = static_cast<std::size_t>(width > 0 ? width : 0);
  const std::size_t used = characters(s);
  const std::size_t room = limit > used ? limit - used : 0;
  const std::size_t have = characters(name);
  if (have <= room)
    s += name;
  else if (room > 3)
    s += "..." + name.substr(cutafter(name, have - (room - 3)));
  if (characters(s) > limit)
    s.resize(cutafter(s, limit));
  return s;
}

std::string discline(int disc, const discprogress &d, const std::string &target, const char *verb) {
  std::string s = "Disc " + std::to_string(disc) + ": " + std::to_string(d.copied) +
                  (d.copied == 1 ? " file " : " files ") + verb + " (" + std::to_string(d.bytes) +
                  " bytes) into " + escaped(target);
  if (d.already > 0)
    s += ", " + std::to_string(d.already) + " already there";
  if (d.failed > 0)
    s += ", " + std::to_string(d.failed) + " not " + verb;
  return s;
}

void filestarts(progress &p, int disc, const std::string &file) {
  p.disc = disc;
  p.current = file;
  draw(p, false);
}

void bytescopied(progress &p, std::int64_t n) {
  p.bytesdone += n;
  draw(p, false);
}

void filehandled(progress &p, int disc, bool ok, bool already, std::int64_t size) {
  auto it = p.discs.find(disc);
  if (it == p.discs.end())
    return;
  discprogress &d = it->second;
  ++d.handled;
  if (already)
    ++d.already;
  else if (ok) {
    ++d.copied;
    d.bytes += size;
  } else
    ++d.failed;
  if (!already)
    ++p.filesdone;
  if (d.handled == d.files && p.out) {
    wipe(p);
    *p.out << discline(disc, d, p.target + std::string(1, platform::sep) + discname(disc), p.verb)
           << std::endl;
  }
  draw(p, false);
}

void aside(progress &p) {
  wipe(p);
}

void endprogress(progress &p) {
  if (!p.out)
    return;
  // The last frame, at its count, stays on the screen.
  if (p.live && p.files > 0) {
    draw(p, true);
    *p.out << std::endl;
    p.drawn = false;
  }
  for (const auto &d : p.discs)
    if (d.second.handled < d.second.files || d.second.files == 0)
      *p.out << discline(d.first, d.second,
                         p.target + std::string(1, platform::sep) + discname(d.first), p.verb)
             << std::endl;
}
