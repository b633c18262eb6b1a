#include "relocation/held.h"

#include "platform/platform.h"

#include <algorithm>
#include <iterator>

void startheld(heldfolders &hf) {
  // Each folder kept is a descriptor on Linux: the files' own and the disc's
  // take a quarter of what the process may open, a copy group half, and the
  // rest is left for the run's own (its log, root, watches, listings).
  holdatmost(hf, platform::openfileroom() / 8);
  letgo(hf);
}

void holdatmost(heldfolders &hf, std::size_t most) {
  hf.most = std::clamp<std::size_t>(most, 4, 65536);
}

std::string heldfallbacks(const heldfolders &a, const heldfolders &b) {
  std::string out;
  const std::size_t gone = a.letgone + b.letgone;
  if (gone > 0)
    out += "Folders let go for room (at most " + std::to_string(a.most) + " and " +
           std::to_string(b.most) + " held, by the open-file limit): " + std::to_string(gone) +
           "; each was resolved anew for its next file\n";
  const std::size_t unwatched = a.watch.unwatched + b.watch.unwatched;
  if (unwatched > 0) {
    const std::error_code why = a.watch.unwatched > 0 ? a.watch.whyunwatched : b.watch.whyunwatched;
    out +=
        "Folder watches that could not be made: " + std::to_string(unwatched) + " (" +
        why.message() +
        (why == std::errc::no_space_on_device ? ": the user's inotify watches are used up" : "") +
        "); those folders were resolved anew for each file\n";
  }
  return out;
}

void letgo(heldfolders &hf) {
  hf.byname.clear();
  platform::startwatch(hf.watch);
}

bool stillheld(heldfolders &hf) {
  if (platform::heldstill(hf.watch))
    return true;
  hf.byname.clear();
  return false;
}

bool bothheld(heldfolders &a, heldfolders &b) {
  const platform::bothstill still = platform::heldstill(a.watch, b.watch);
  if (!still.a)
    a.byname.clear();
  if (!still.b)
    b.byname.clear();
  return still.a && still.b;
}

const platform::folder *heldfrom(heldfolders &hf, const platform::folder &base,
                                 const std::string &rel, platform::folder &local,
                                 std::error_code &why, bool keep) {
  keep = keep && hf.watch.keeps;
  if (keep)
    if (const platform::folder *held = findheld(hf, rel))
      return held;
  if ((why = platform::holdbelow(base, rel, local)))
    return nullptr;
  if (keep && platform::watchheld(hf.watch, base, rel, local))
    return keepheld(hf, rel, std::move(local));
  return &local;
}

const platform::folder *findheld(heldfolders &hf, const std::string &rel) {
  const auto at = hf.byname.find(rel);
  if (at == hf.byname.end())
    return nullptr;
  at->second.used = ++hf.clock;
  return &at->second.dir;
}

const platform::folder *keepheld(heldfolders &hf, const std::string &rel, platform::folder dir) {
  // Full: the half used least recently goes at once, so that a run whose
  // folders are more than `most` looks over the held ones once for every
  // `most / 2` folders it holds, not once a folder.
  if (hf.byname.size() >= hf.most && !hf.byname.empty()) {
    std::vector<std::uint64_t> uses;
    uses.reserve(hf.byname.size());
    for (const auto &kv : hf.byname)
      uses.push_back(kv.second.used);
    auto middle = uses.begin() + static_cast<std::ptrdiff_t>(uses.size() / 2);
    std::nth_element(uses.begin(), middle, uses.end());
    const std::uint64_t keepfrom = *middle;
    const std::size_t before = hf.byname.size();
    for (auto it = hf.byname.begin(); it != hf.byname.end();)
      it = it->second.used < keepfrom ? hf.byname.erase(it) : std::next(it);
    hf.letgone += before - hf.byname.size();
  }
  heldfolders::entry &e = hf.byname[rel];
  e.dir = std::move(dir);
  e.used = ++hf.clock;
  return &e.dir;
}

bool PathExits(const platform::folder &parent, const std::string &name, platform::folder &out,
               std::error_code &why) {
  why = platform::holdbelow(parent, name, out);
  return !why;
}

std::size_t holdchain(const platform::folder &base, const std::vector<std::string> &names,
                      bool create, platform::folder &out, std::error_code &why) {
  std::string rel;
  for (const std::string &n : names)
    rel += (rel.empty() ? "" : std::string(1, platform::sep)) + n;
  // The whole chain in one step when it stands (the common case).
  why = platform::holdbelow(base, rel, out);
  if (!why)
    return names.size();
  if (!create && why == std::errc::no_such_file_or_directory)
    return 0;
  platform::folder parent;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const platform::folder &up = k == 0 ? base : parent;
    platform::folder level;
    if (!PathExits(up, names[k], level, why)) {
      bool created = false;
      if (create && why == std::errc::no_such_file_or_directory)
        why = platform::holdorcreate(up, names[k], level, created);
      if (why)
        return k;
    }
    parent = std::move(level);
  }
  out = std::move(parent);
  return names.size();
}
