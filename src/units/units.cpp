#include "units/units.h"

#include "plan/media.h"
#include "plan/packer.h"
#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace {

// The room one disc gives to files and folders.
double roomof(const capacity &like) {
  return like.media ? like.dvd - mediafixed : like.dvd;
}

// The key of unit `u` in the order of units: a folder's own, or its file's record.
const files &keyof(const std::vector<files> &cat, const unitlist &list, const unit &u) {
  return u.whole >= 0 ? list.wholes[static_cast<std::size_t>(u.whole)].key
                      : cat[list.records[u.first]];
}

// Returns where the `depth`-th folder of `file` below the root ends (the
// separator after it), or npos when the file lies above that depth.
std::size_t folderend(const std::string &root, const std::string &file, int depth) {
  std::size_t at = belowroot(root, file);
  for (int level = 0; level < depth; ++level) {
    at = file.find(platform::sep, level == 0 ? at : at + 1);
    if (at == std::string::npos)
      return at;
  }
  return at;
}

// Calls `each` with every folder of unit `u` below the root.
template <class Each>
void eachunitfolder(const capacity &like, const std::vector<files> &cat, const unitlist &list,
                    const unit &u, Each each) {
  if (u.whole >= 0) {
    for (const std::string &f : list.wholes[static_cast<std::size_t>(u.whole)].folders)
      each(f);
  } else {
    eachfolder(like.root, cat[list.records[u.first]].file, each);
  }
}

} // namespace

unitlist makeunits(const capacity &like, const std::vector<files> &cat, int depth) {
  unitlist list;
  const double room = roomof(like);
  // Which folder each record belongs to (-1: a file on its own), and what
  // every folder adds up to.
  struct folderload {
    std::string path;
    double bytes = 0.0;
    double files = 0.0;
    std::size_t count = 0;
    std::unordered_set<std::string> folders;
  };
  std::vector<folderload> loads;
  std::unordered_map<std::string, int> folderid;
  std::vector<int> of(cat.size(), -1);
  for (std::size_t i = 0; i < cat.size(); ++i) {
    const files &r = cat[i];
    const std::size_t end = folderend(like.root, r.file.str(), depth);
    if (end == std::string::npos)
      continue;
    auto found = folderid.emplace(r.file.substr(0, end), static_cast<int>(loads.size()));
    if (found.second) {
      loads.emplace_back();
      loads.back().path = found.first->first;
    }
    folderload &f = loads[static_cast<std::size_t>(found.first->second)];
    of[i] = found.first->second;
    f.bytes += r.size;
    ++f.count;
    f.files += (like.media ? mediafilecost(r.size) : r.size) + manifestroom(like, r);
    if (like.media) {
      eachfolder(like.root, r.file, [&](const std::string &folder) { f.folders.insert(folder); });
    }
  }

  // A folder that does not fit one disc cannot stay whole: its files go back
  // into the pool, one unit each.
  std::vector<int> wholeof(loads.size(), -1);
  for (std::size_t k = 0; k < loads.size(); ++k) {
    folderload &f = loads[k];
    const double alone =
        like.media ? f.files + mediafolder * static_cast<double>(f.folders.size()) : f.files;
    if (alone > room) {
      list.splits.push_back({f.path, f.bytes});
      continue;
    }
    wholeof[k] = static_cast<int>(list.wholes.size());
    wholeinfo w;
    w.key.file = paths.keep(f.path);
    w.key.size = f.bytes;
    // Sorted, so that the same tree gives the same order of folders everywhere.
    w.folders.assign(f.folders.begin(), f.folders.end());
    std::sort(w.folders.begin(), w.folders.end());
    list.wholes.push_back(std::move(w));
    unit u;
    u.count = f.count;
    u.bytes = f.bytes;
    u.files = f.files;
    u.alone = alone;
    u.whole = wholeof[k];
    list.units.push_back(u);
  }
  std::sort(list.splits.begin(), list.splits.end(), [](const splitfolder &a, const splitfolder &b) {
    return cmp(files{std::string_view(a.folder), a.bytes},
               files{std::string_view(b.folder), b.bytes});
  });

  // The records of every folder kept whole lie together, in catalogue order
  // (largest first); each other file is a unit of its own.
  std::vector<std::size_t> start(list.wholes.size(), 0);
  std::size_t next = 0;
  for (std::size_t k = 0; k < list.units.size(); ++k) {
    list.units[k].first = next;
    start[k] = next;
    next += list.units[k].count;
  }
  list.records.resize(cat.size());
  for (std::size_t i = 0; i < cat.size(); ++i) {
    const int w = of[i] >= 0 ? wholeof[static_cast<std::size_t>(of[i])] : -1;
    if (w >= 0) {
      list.records[start[static_cast<std::size_t>(w)]++] = i;
      continue;
    }
    list.records[next] = i;
    unit u;
    u.first = next++;
    u.count = 1;
    u.bytes = cat[i].size;
    const double lines = manifestroom(like, cat[i]);
    if (like.media) {
      u.files = mediafilecost(cat[i].size) + lines;
      u.alone = mediaalone(like.root, cat[i]) + lines;
    } else {
      u.files = cat[i].size + lines;
      u.alone = u.files;
    }
    list.units.push_back(u);
  }
  std::sort(list.units.begin(), list.units.end(), [&](const unit &a, const unit &b) {
    return cmp(keyof(cat, list, a), keyof(cat, list, b));
  });
  return list;
}

double unitneed(const capacity &like, const std::vector<files> &cat, const unitlist &list,
                const unit &u, const std::unordered_set<std::string> &onfolders) {
  if (!like.media)
    return u.files;
  double need = u.files;
  eachunitfolder(like, cat, list, u, [&](const std::string &folder) {
    if (!onfolders.count(folder))
      need += mediafolder;
  });
  return need;
}

unitplan sweepunits(const capacity &like, const std::vector<files> &cat, const unitlist &list) {
  unitplan plan;
  const std::vector<unit> &units = list.units;
  const std::size_t n = units.size();
  plan.discof.assign(n, 0);
  waitlist w = makewaitlist(n);
  // A unit too big for any disc (a file, once its folder is split) never waits.
  const double room = roomof(like);
  for (std::size_t i = 0; i < n; ++i)
    if (units[i].alone > room)
      w.remove(i);
  std::unordered_set<std::string> onfolders;
  while (w.find(0) < n) {
    ++plan.discs;
    double used = like.media ? mediafixed : 0.0;
    onfolders.clear();
    std::size_t i = w.find(0);
    while (i < n) {
      const unit &u = units[i];
      const double need = unitneed(like, cat, list, u, onfolders);
      if (need <= like.dvd - used) {
        used += need;
        plan.discof[i] = plan.discs;
        if (like.media)
          eachunitfolder(like, cat, list, u,
                         [&](const std::string &folder) { onfolders.insert(folder); });
        w.remove(i);
        i = w.find(i);
        continue;
      }
      // A unit needs at least its bytes, and units fall in bytes: the next
      // one that may fit is the first whose bytes are at most the room left.
      const double left = like.dvd - used;
      auto fits = std::partition_point(units.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                       units.end(), [&](const unit &x) { return x.bytes > left; });
      i = w.find(static_cast<std::size_t>(fits - units.begin()));
    }
  }
  return plan;
}

unitplan packunits(const capacity &like, const unitlist &list, int effort) {
  const double room = roomof(like);
  // The packer wants the weights falling; on a medium they need not fall
  // with the bytes.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < list.units.size(); ++i)
    if (list.units[i].alone <= room)
      order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return list.units[a].alone > list.units[b].alone;
  });
  std::vector<std::uint64_t> weights;
  weights.reserve(order.size());
  for (std::size_t i : order)
    weights.push_back(static_cast<std::uint64_t>(list.units[i].alone));
  const packresult p = packfewest(weights, static_cast<std::uint64_t>(room), effort);
  unitplan plan;
  plan.discof.assign(list.units.size(), 0);
  for (std::size_t j = 0; j < order.size(); ++j)
    plan.discof[order[j]] = p.discof[j];
  plan.discs = p.discs;
  // On a medium a unit's weight counts all its folders: no bound for it.
  plan.bound = like.media ? 0 : p.bound;
  return plan;
}

bounds unitbounds(const capacity &like, const unitlist &list) {
  // On a medium a unit takes at least its files' sectors and records; its
  // folders may be shared, so they are left out, as for files alone.
  const double room = roomof(like);
  std::vector<std::uint64_t> w;
  double total = 0.0;
  for (const unit &u : list.units) {
    if (u.alone > room)
      continue;
    const double need = like.media ? u.files : u.bytes;
    w.push_back(static_cast<std::uint64_t>(need));
    total += need;
  }
  std::sort(w.begin(), w.end(), [](std::uint64_t a, std::uint64_t b) { return a > b; });
  return {static_cast<int>(std::ceil(total / room)), l2bound(w, static_cast<std::uint64_t>(room))};
}

std::vector<std::size_t> unitpathorder(const std::vector<files> &cat, const unitlist &list) {
  std::vector<std::size_t> order(list.units.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return pathless(keyof(cat, list, list.units[a]).file, keyof(cat, list, list.units[b]).file);
  });
  return order;
}

unitplan pathunits(const capacity &like, const std::vector<files> &cat, const unitlist &list) {
  unitplan plan;
  plan.discof.assign(list.units.size(), 0);
  const double room = roomof(like);
  std::unordered_set<std::string> onfolders;
  double used = 0.0;
  for (std::size_t i : unitpathorder(cat, list)) {
    const unit &u = list.units[i];
    if (u.alone > room)
      continue; // too big for any disc: it stays
    double need = unitneed(like, cat, list, u, onfolders);
    // The next disc starts at the first unit that does not fit.
    if (plan.discs == 0 || need > room - used) {
      ++plan.discs;
      used = 0.0;
      onfolders.clear();
      need = u.alone;
    }
    used += need;
    plan.discof[i] = plan.discs;
    if (like.media)
      eachunitfolder(like, cat, list, u,
                     [&](const std::string &folder) { onfolders.insert(folder); });
  }
  return plan;
}

std::vector<std::size_t> takenorder(const unitlist &list, const unitplan &plan,
                                    const std::vector<std::size_t> *base) {
  std::vector<std::size_t> order(list.units.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = base ? (*base)[i] : i;
  // Units are numbered largest first, so within a disc the number is the order.
  auto discof = [&](std::size_t i) { return std::max(plan.discof[i], 1); };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return discof(a) < discof(b); });
  return order;
}

discplan unitsteps(const capacity &like, const std::vector<files> &cat, const unitlist &list,
                   const unitplan &plan, const std::vector<std::size_t> *base) {
  std::vector<std::uint32_t> order;
  std::vector<int> discof;
  order.reserve(cat.size());
  discof.reserve(cat.size());
  for (std::size_t i : takenorder(list, plan, base)) {
    const unit &u = list.units[i];
    const std::size_t from = order.size();
    for (std::size_t k = u.first; k < u.first + u.count; ++k) {
      order.push_back(static_cast<std::uint32_t>(list.records[k]));
      discof.push_back(plan.discof[i]);
    }
    // In the tree's order a folder's files go by path too.
    if (base)
      std::sort(
          order.begin() + static_cast<std::ptrdiff_t>(from), order.end(),
          [&](std::uint32_t a, std::uint32_t b) { return pathless(cat[a].file, cat[b].file); });
  }
  discplan out = planbydisc(like, cat, order, discof);
  out.splits = list.splits;
  return out;
}

discplan planunits(const capacity &like, const std::vector<files> &cat, int depth, packer how,
                   int effort, bool pathorder, planview *view) {
  const unitlist list = makeunits(like, cat, depth);
  std::vector<std::size_t> base;
  if (pathorder)
    base = unitpathorder(cat, list);
  const std::vector<std::size_t> *inorder = pathorder ? &base : nullptr;
  unitplan plan = pathorder ? pathunits(like, cat, list) : sweepunits(like, cat, list);
  if (how == packer::fewest && !pathorder) {
    // The search replaces the sweep's plan only when it found a better one.
    unitplan packed = packunits(like, list, effort);
    const int bound = packed.bound;
    if (packed.discs < plan.discs)
      plan = std::move(packed);
    plan.bound = bound;
  }
  if (view) {
    view->depth = depth;
    view->bound = unitbounds(like, list);
    for (std::size_t i : takenorder(list, plan, inorder)) {
      const unit &u = list.units[i];
      if (u.whole < 0) {
        ++view->singles;
        continue;
      }
      view->folders.push_back({list.wholes[static_cast<std::size_t>(u.whole)].key.file.str(),
                               plan.discof[i], u.count, u.bytes});
    }
  }
  discplan out = unitsteps(like, cat, list, plan, inorder);
  out.bound = plan.bound;
  return out;
}
