#include "linkcopy/where.h"

#include "common/common.h"
#include "linkcopy/copyfile.h"
#include "relocation/discname.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <set>
#include <unordered_set>

namespace {

std::size_t below(const std::string &root) {
  return root.back() == platform::sep ? root.size() : root.size() + 1;
}

void split(const std::string &rel, ondisc &out) {
  const std::size_t cut = rel.rfind(platform::sep);
  out.dir = cut == std::string::npos ? std::string() : rel.substr(0, cut);
  out.name = cut == std::string::npos ? rel : rel.substr(cut + 1);
}

} // namespace

bool placeondisc(const std::string &root, const std::string &file, int disc, ondisc &out) {
  if (root.empty())
    return false;
  const placement p = placefile(root, file, disc, platform::sep);
  if (!p.ok)
    return false;
  split(p.destination.substr(below(root)), out);
  return true;
}

void addlevels(const std::string &rel, std::set<std::string> &out) {
  for (std::size_t cut = rel.find(platform::sep); cut != std::string::npos;
       cut = rel.find(platform::sep, cut + 1))
    out.insert(rel.substr(0, cut));
  out.insert(rel);
}

bool placeoriginal(const std::string &root, const std::string &file, ondisc &out) {
  if (root.empty() || !placefile(root, file, 1, platform::sep).ok)
    return false;
  split(file.substr(below(root)), out);
  return true;
}

void eachstanding(
    const movelog::logread &r, const std::string &root, const platform::folder &base,
    const std::function<bool(const movelog::moved &)> &wanted,
    const std::function<void(const movelog::moved &, const platform::entryinfo &)> &found) {
  // The log of an undone run names folders that are gone: each is looked
  // for once. Nothing is moved here.
  std::unordered_set<std::string> gone;
  for (const movelog::moved &m : r.moves) {
    ondisc at;
    if ((wanted && !wanted(m)) || !placeondisc(root, m.file, m.disc, at) || gone.count(at.dir) != 0)
      continue;
    platform::folder dir;
    if (platform::holdbelow(base, at.dir, dir)) {
      gone.insert(at.dir);
      continue;
    }
    platform::entryinfo info;
    if (!platform::measureat(dir, at.name, info) && info.type == platform::entryinfo::file)
      found(m, info);
  }
}

std::error_code measureplace(const platform::folder &base, const std::string &dir,
                             const std::string &name, platform::entryinfo &out) {
  platform::folder f;
  if (std::error_code ec = platform::holdbelow(base, dir, f))
    return ec;
  return platform::measureat(f, name, out);
}

namespace {

// Whether `path` lies below the root spelled `root`.
bool startswithroot(const std::string &path, const std::string &root) {
  if (root.empty() || path.compare(0, root.size(), root) != 0)
    return false;
  return root.back() == platform::sep ||
         (path.size() > root.size() && path[root.size()] == platform::sep);
}

// Whether the folder at the full path `path` is the folder of identity `id`.
bool isroot(const std::string &path, const platform::identity &id) {
  platform::folder f;
  platform::identity other;
  return !platform::holdfolder(path, f, false) && !platform::identify(f, other) && other == id;
}

} // namespace

std::string otherspelling(const movelog::logread &r, const platform::folder &root) {
  platform::identity id;
  if (platform::identify(root, id))
    return {};
  if (r.mode != movelog::logmode::move) {
    if (r.root.empty() || r.root == root.path)
      return {};
    return isroot(r.root, id) ? r.root : std::string();
  }
  // A move log names no root: each folder above its first files is tried,
  // deepest first. A few files decide it; the rest follow their root.
  std::set<std::string> tried;
  std::size_t looked = 0;
  for (const movelog::moved &m : r.moves) {
    if (startswithroot(m.file, root.path))
      return {};
    if (++looked > 8)
      break;
    for (std::size_t cut = m.file.rfind(platform::sep); cut != std::string::npos && cut > 0;
         cut = m.file.rfind(platform::sep, cut - 1)) {
      const std::string candidate = m.file.substr(0, cut);
      if (!tried.insert(candidate).second)
        continue;
      if (isroot(candidate, id))
        return candidate;
      // Where that spelling reaches nothing now (a stick mounted elsewhere),
      // the log's shape tells: the file stands on its disc below this root.
      ondisc at;
      platform::entryinfo info;
      if (placeondisc(candidate, m.file, m.disc, at) &&
          !measureplace(root, at.dir, at.name, info) && info.type == platform::entryinfo::file)
        return candidate;
    }
  }
  return {};
}

bool respellpath(std::string &path, const std::string &from, const std::string &to) {
  if (!startswithroot(path, from))
    return false;
  path = to + path.substr(from.size() - (from.back() == platform::sep ? 1 : 0) +
                          (to.back() == platform::sep ? 1 : 0));
  return true;
}

void respell(movelog::logread &r, const std::string &from, const std::string &to) {
  auto change = [&](std::string &path) { respellpath(path, from, to); };
  if (r.root == from)
    r.root = to;
  for (movelog::moved &m : r.moves)
    change(m.file);
  for (movelog::temporaryfile &t : r.temps)
    change(t.file);
  for (movelog::movedfolder &f : r.folders)
    change(f.path);
}

bool sametime(const platform::filetime &a, const platform::filetime &b, std::int64_t grain) {
  // Seconds far apart are never one time; near, the difference fits.
  const std::int64_t step = grain > 1 ? grain : 1;
  const std::int64_t secs = a.sec > b.sec ? a.sec - b.sec : b.sec - a.sec;
  if (secs > step / 1000000000 + 1)
    return false;
  const std::int64_t d = (a.sec - b.sec) * 1000000000 + (a.nsec - b.nsec);
  return (d < 0 ? -d : d) < step;
}

int removetemps(const movelog::logread &r, const platform::folder &target,
                const std::vector<int> &renamed) {
  // A copy found at its real name as its record line says was renamed there
  // from its temporary: that temporary is gone, and a file of its name now
  // is not the run's. Only the others are looked for. (A copy whose record
  // line was written may still wait under its temporary name: its group
  // was flushed and renamed after it.)
  std::vector<const movelog::temporaryfile *> left;
  for (const movelog::temporaryfile &t : r.temps)
    if (!std::binary_search(renamed.begin(), renamed.end(), t.line))
      left.push_back(&t);
  if (left.empty())
    return 0;
  std::set<std::string> real;
  for (const movelog::moved &m : r.moves) {
    ondisc at;
    if (placeondisc(r.root, m.file, m.disc, at))
      real.insert(at.dir + platform::sep + at.name);
  }
  // Only the temporaries the log names are the run's own; a file of that
  // name that the log does not name is left alone.
  int removed = 0;
  // Temporaries of one folder often follow each other: it is held once for them.
  platform::folder f;
  std::string heldat;
  std::error_code held = std::make_error_code(std::errc::no_such_file_or_directory);
  bool any = false;
  for (const movelog::temporaryfile *t : left) {
    ondisc at;
    if (!placeondisc(r.root, t->file, t->disc, at) || real.count(at.dir + platform::sep + t->name))
      continue;
    if (!any || at.dir != heldat) {
      any = true;
      heldat = at.dir;
      held = platform::holdbelow(target, at.dir, f);
    }
    platform::entryinfo info;
    if (!held && !platform::measureat(f, t->name, info) && info.type == platform::entryinfo::file &&
        !platform::removefileat(f, t->name))
      ++removed;
  }
  return removed;
}

namespace {

// Counts the entries below the held folder `f` (a folder by its entries,
// every other entry as one), never through a link; `depth` bounds the
// recursion on a tree deeper than any a run makes.
int entriesbelow(const platform::folder &f, const std::string &rel,
                 const std::unordered_set<std::string> &own, int depth) {
  std::error_code ec;
  platform::listing *l = platform::openlisting(f.path.c_str(), ec);
  if (!l)
    return 1; // it stands and cannot be listed: it holds something unknown
  std::vector<std::string> names;
  for (const char *n; (n = platform::nextentry(l)) != nullptr;)
    if (std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0)
      names.emplace_back(n);
  platform::closelisting(l);
  int found = 0;
  for (const std::string &n : names) {
    const std::string below = rel + platform::sep + n;
    platform::entryinfo info;
    platform::folder sub;
    if (depth < 4096 && !platform::measureat(f, n, info) && info.type == platform::entryinfo::dir &&
        !platform::holdbelow(f, n, sub)) {
      found += entriesbelow(sub, below, own, depth + 1);
      continue;
    }
    if (!own.count(below))
      ++found;
  }
  return found;
}

} // namespace

int leftindiscs(const platform::folder &base, const std::unordered_set<std::string> &own,
                std::ostream &err) {
  std::error_code ec;
  platform::listing *l = platform::openlisting(base.path.c_str(), ec);
  if (!l)
    return 0;
  std::vector<std::string> discs;
  for (const char *n; (n = platform::nextentry(l)) != nullptr;) {
    const std::string name = n;
    if (isdiscname(name))
      discs.push_back(name);
  }
  platform::closelisting(l);
  std::sort(discs.begin(), discs.end(), [](const std::string &a, const std::string &b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  int total = 0;
  for (const std::string &d : discs) {
    platform::entryinfo info;
    platform::folder f;
    if (platform::measureat(base, d, info) || info.type != platform::entryinfo::dir ||
        platform::holdbelow(base, d, f))
      continue;
    const int found = entriesbelow(f, d, own, 0);
    if (found == 0)
      continue;
    total += found;
    err << "Still in " << shown(f.path) << ": " << found << (found == 1 ? " entry" : " entries")
        << " that the log does not name (left where they are)" << std::endl;
  }
  return total;
}

void originsindiscs(const std::vector<movelog::moved> &moves, const std::string &root,
                    std::unordered_set<std::string> &out) {
  if (root.empty())
    return;
  // Most files lie elsewhere: only those whose first folder starts so are placed.
  const std::size_t first = root.size() + (root.back() == platform::sep ? 0 : 1);
  for (const movelog::moved &m : moves) {
    ondisc at;
    if (m.file.compare(0, root.size(), root) != 0 || m.file.compare(first, 4, "Disc") != 0)
      continue;
    if (placeoriginal(root, m.file, at) && at.dir.compare(0, 4, "Disc") == 0)
      out.insert(at.dir + platform::sep + at.name);
  }
}
