#include "check/check.h"

#include "common/common.h"
#include "manifest/manifest.h"
#include "platform/platform.h"
#include "relocation/move.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <unordered_set>

namespace {

// The progress line of one disc: bytes read of how many, the rate and the
// time left, written again in place at most a few times a second.
struct meter {
  std::ostream *out = nullptr; // null: no line
  std::int64_t total = 0, done = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), shown;
  int disc = 0;
  std::size_t width = 0; // of the line last shown, to clear it
};

void showmeter(meter &m, bool force) {
  if (!m.out)
    return;
  const auto t = std::chrono::steady_clock::now();
  if (!force && t - m.shown < std::chrono::milliseconds(250))
    return;
  m.shown = t;
  const double secs = std::chrono::duration<double>(t - m.start).count();
  const double rate = secs > 0 ? static_cast<double>(m.done) / secs : 0.0;
  std::string line = "Disc " + std::to_string(m.disc) + ": " + std::to_string(m.done / 1000000) +
                     " of " + std::to_string(m.total / 1000000) + " MB, " +
                     std::to_string(static_cast<long long>(rate / 1000000)) + " MB/s";
  if (rate > 0 && m.total > m.done)
    line += ", " +
            std::to_string(static_cast<long long>(static_cast<double>(m.total - m.done) / rate)) +
            " s left";
  const std::size_t was = m.width;
  m.width = line.size();
  if (line.size() < was)
    line += std::string(was - line.size(), ' ');
  *m.out << '\r' << line << std::flush;
}

void endmeter(meter &m) {
  if (m.out && m.width > 0)
    *m.out << '\r' << std::string(m.width, ' ') << '\r' << std::flush;
  m.width = 0;
}

// Adds every entry below the held folder `f` that is no folder (links
// included, never followed) to `out`, as paths joined by '/'.
void everyfile(const platform::folder &f, const std::string &rel, std::vector<std::string> &out,
               int depth) {
  std::error_code ec;
  platform::listing *l = platform::openlisting(f.path.c_str(), ec);
  if (!l)
    return;
  std::vector<std::string> names;
  for (const char *n; (n = platform::nextentry(l)) != nullptr;)
    if (std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0)
      names.emplace_back(n);
  platform::closelisting(l);
  for (const std::string &n : names) {
    const std::string below = rel.empty() ? n : rel + "/" + n;
    platform::entryinfo info;
    platform::folder sub;
    if (depth < 4096 && !platform::measureat(f, n, info) && info.type == platform::entryinfo::dir &&
        !platform::holdbelow(f, n, sub)) {
      everyfile(sub, below, out, depth + 1);
      continue;
    }
    out.push_back(below);
  }
}

// A disc checked, for the descriptions of files cut into parts that other
// discs share.
struct checked {
  std::string top; // its path, with a separator at its end
  manifest::discread d;
};

// The name of part `k` (from 1) of `parts` of the file `rel`, as a cut names it.
std::string partname(const std::string &rel, std::size_t k, std::size_t parts) {
  std::string n = std::to_string(k);
  const std::size_t width = std::max<std::size_t>(2, std::to_string(parts).size());
  return rel + ".part" + std::string(width > n.size() ? width - n.size() : 0, '0') + n;
}

// Checks one disc; returns its status as checkdiscs does, and what it read in `got`.
int checkone(const std::string &given, std::ostream &out, std::ostream &err, bool live,
             checked &seen) {
  platform::folder disc;
  if (std::error_code ec = platform::holdfolder(given, disc, false)) {
    err << "Cannot check " << shown(given) << ": "
        << (ec == std::errc::no_such_file_or_directory ? std::string("it does not exist")
                                                       : ec.message())
        << std::endl;
    return 1;
  }
  manifest::discread d;
  if (std::error_code ec = manifest::readdisc(disc, d)) {
    err << "Cannot check " << shown(given) << ": " << manifest::readdiscwhy(ec) << std::endl;
    return 1;
  }
  meter m;
  m.out = live ? &out : nullptr;
  m.disc = d.disc;
  for (const manifest::line &l : d.files)
    m.total += l.bytes > 0 ? l.bytes : 0;
  int problems = 0;
  const std::string top = disc.path.back() == platform::sep ? disc.path : disc.path + platform::sep;
  auto problem = [&](const char *what, const std::string &rel, const std::string &more) {
    ++problems;
    // The progress line gives way to the message, and comes back after it.
    endmeter(m);
    // The path below the disc takes the system's separator, as the disc's own does.
    std::string path = top + rel;
    std::replace(path.begin() + static_cast<std::ptrdiff_t>(top.size()), path.end(), '/',
                 platform::sep);
    err << what << ": " << shown(path) << more << std::endl;
  };
  if (!d.hasinfo)
    problem("Missing", manifest::infoname(d.disc), " (the sizes of the files are not known)");
  for (const std::string &bad : d.badlines) {
    ++problems;
    endmeter(m);
    err << "Not a line of a manifest: " << shown(top + manifest::sumsname(d.disc)) << ": "
        << shown(bad) << std::endl;
  }
  // The parts of files cut into parts are files of the disc like any other;
  // their descriptions must hold together, and name only parts that the
  // digest list names with their length.
  if (d.badspans > 0) {
    ++problems;
    err << "Does not hold together: " << shown(top + manifest::infoname(d.disc)) << ": "
        << d.badspans
        << (d.badspans == 1 ? " description of a file cut into parts"
                            : " descriptions of files cut into parts")
        << " (its parts are missing, out of order, or do not join to its size)" << std::endl;
  }
  // Where the description and the digest list no longer agree, by hand or
  // otherwise: each file of one is a file of the other.
  for (const std::string &rel : d.unsummed)
    problem("Does not hold together", manifest::infoname(d.disc),
            ": it lists " + rel + ", which the digest list does not");
  if (d.hasinfo)
    for (std::size_t k = 0; k < d.files.size(); ++k)
      if (!d.sized[k])
        problem("Does not hold together", manifest::infoname(d.disc),
                ": it does not list " + d.files[k].rel + ", which the digest list does");
  std::unordered_set<std::string> inlist;
  for (const manifest::line &l : d.files)
    inlist.insert(l.rel);
  for (const manifest::spanned &s : d.spans) {
    bool here = false;
    for (std::size_t k = 0; k < s.parts.size(); ++k) {
      const manifest::partref &p = s.parts[k];
      const std::string what =
          "part " + std::to_string(k + 1) + " of " + s.rel + " (" + p.rel + ")";
      if (p.rel != partname(s.rel, k + 1, s.parts.size()))
        problem("Does not hold together", manifest::infoname(d.disc),
                ": " + what + " is not named as a part of that file");
      if (p.disc == d.disc) {
        here = true;
        continue;
      }
      if (inlist.count(p.rel))
        problem("Does not hold together", manifest::infoname(d.disc),
                ": " + what + " is in the digest list, but the description puts it on disc " +
                    std::to_string(p.disc));
    }
    if (!here)
      problem("Does not hold together", manifest::infoname(d.disc),
              ": it describes " + s.rel + ", none of whose parts it puts on this disc");
  }
  for (const manifest::spanned &s : d.spans)
    for (std::size_t k = 0; k < s.parts.size(); ++k) {
      const manifest::partref &p = s.parts[k];
      if (p.disc != d.disc)
        continue;
      const auto l = std::find_if(d.files.begin(), d.files.end(),
                                  [&p](const manifest::line &f) { return f.rel == p.rel; });
      if (l == d.files.end())
        problem("Does not hold together", manifest::infoname(d.disc),
                ": part " + std::to_string(k + 1) + " of " + s.rel + " (" + p.rel +
                    ") is not in the digest list");
      else if (l->bytes >= 0 && l->bytes != p.length)
        problem("Does not hold together", manifest::infoname(d.disc),
                ": part " + std::to_string(k + 1) + " of " + s.rel + " (" + p.rel + ") has " +
                    std::to_string(l->bytes) + " bytes, not " + std::to_string(p.length));
    }
  std::unordered_set<std::string> named = {manifest::sumsname(d.disc), manifest::infoname(d.disc)};
  for (std::size_t k = 0; k < d.files.size(); ++k) {
    const manifest::line &l = d.files[k];
    named.insert(l.rel);
    std::vector<std::string> names;
    if (!manifest::pathnames(l.rel, names)) {
      problem("Not a path on the disc", l.rel, "");
      continue;
    }
    const std::string name = names.back();
    names.pop_back();
    std::string dir;
    for (const std::string &n : names)
      dir += (dir.empty() ? "" : std::string(1, platform::sep)) + n;
    platform::folder f;
    platform::digest got;
    std::int64_t bytes = 0;
    std::error_code ec = platform::holdbelow(disc, dir, f);
    if (!ec)
      ec = manifest::hashfile(f, name, got, bytes, [&m](std::int64_t n) {
        m.done += n;
        showmeter(m, false);
      });
    if (ec == std::errc::no_such_file_or_directory) {
      problem("Missing", l.rel, "");
    } else if (ec) {
      problem("Unreadable", l.rel, ": " + ec.message());
    } else if (d.sized[k] && bytes < l.bytes) {
      problem("Short", l.rel,
              " (" + std::to_string(bytes) + " of " + std::to_string(l.bytes) + " bytes)");
    } else if (d.sized[k] && bytes > l.bytes) {
      problem("Different", l.rel,
              " (" + std::to_string(bytes) + " bytes, not " + std::to_string(l.bytes) + ")");
    } else if (manifest::hex(got) != l.hex) {
      problem("Different", l.rel, " (its digest is not the manifest's)");
    }
  }
  std::vector<std::string> all;
  everyfile(disc, "", all, 0);
  for (const std::string &rel : all)
    if (!named.count(rel))
      problem("Extra", rel, " (the manifest does not name it)");
  endmeter(m);
  out << "Disc " << d.disc;
  if (d.hasinfo)
    out << " of " << d.info.discs;
  out << " (" << shown(disc.path) << "): " << d.files.size()
      << (d.files.size() == 1 ? " file" : " files");
  if (problems == 0)
    out << (d.files.size() == 1 ? ", as its manifest says" : ", every one as its manifest says")
        << std::endl;
  else
    out << "; " << problems << (problems == 1 ? " problem" : " problems") << " (named above)"
        << std::endl;
  seen.top = top;
  seen.d = std::move(d);
  return problems > 0 ? 2 : 0;
}

// Every disc that holds a part of a file cut into parts describes the file
// and all its parts alike: for the discs checked together, names each that
// describes it otherwise than another one does, or not at all. Returns how
// many it named.
int crosscheck(const std::vector<checked> &discs, std::ostream &err) {
  int problems = 0;
  for (const checked &a : discs)
    for (const manifest::spanned &s : a.d.spans)
      for (const checked &b : discs) {
        if (&a == &b || a.d.disc == b.d.disc)
          continue;
        bool holds = false;
        for (const manifest::partref &p : s.parts)
          holds = holds || p.disc == b.d.disc;
        if (!holds)
          continue;
        const manifest::spanned *same = nullptr;
        for (const manifest::spanned &o : b.d.spans)
          if (o.rel == s.rel)
            same = &o;
        if (same && manifest::spanlines(*same) == manifest::spanlines(s))
          continue;
        ++problems;
        err << "Does not hold together: " << shown(b.top + manifest::infoname(b.d.disc)) << ": "
            << (same ? "it describes " + s.rel + " otherwise than disc " +
                           std::to_string(a.d.disc) + " does"
                     : "it does not describe " + s.rel + ", a part of which disc " +
                           std::to_string(a.d.disc) + " puts on this disc")
            << std::endl;
      }
  return problems;
}

} // namespace

int checkdiscs(const std::vector<std::string> &discs, std::ostream &out, std::ostream &err,
               bool live) {
  int status = 0;
  std::vector<checked> read;
  for (const std::string &d : discs) {
    checked got;
    // A disc that differs outweighs one that could not be read.
    const int one = checkone(d, out, err, live, got);
    status = std::max(status, one);
    if (one != 1)
      read.push_back(std::move(got));
  }
  if (crosscheck(read, err) > 0)
    status = 2;
  return status;
}
