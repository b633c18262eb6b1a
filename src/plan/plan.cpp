#include "plan/plan.h"

#include "plan/media.h"
#include "plan/packer.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

double manifestroom(const capacity &c, const files &r) {
  if (!c.manifest)
    return 0.0;
  double lines =
      c.manifest->fileroom(r.file.substr(belowroot(c.root, r.file)), platform::sep, r.size);
  // A part's disc describes the whole file it was cut from too.
  if (c.spanroom)
    if (const auto k = c.spanroom->find(r.file); k != c.spanroom->end())
      lines += k->second;
  return lines;
}

std::size_t waitlist::find(std::size_t i) {
  // Path halving keeps every lookup close to constant time.
  while (next[i] != i) {
    next[i] = next[next[i]];
    i = next[i];
  }
  return i;
}

waitlist makewaitlist(std::size_t n) {
  waitlist w;
  w.next.resize(n + 1);
  for (std::size_t i = 0; i <= n; ++i)
    w.next[i] = static_cast<std::uint32_t>(i);
  return w;
}

discplan planbydisc(const capacity &c, const std::vector<files> &cat,
                    const std::vector<std::uint32_t> &order, const std::vector<int> &discof) {
  discplan plan;
  int discs = 0;
  for (int d : discof)
    discs = std::max(discs, d);
  // The positions in `order` of each disc's records, in that order.
  std::vector<std::vector<std::size_t>> ondisc(static_cast<std::size_t>(discs) + 1);
  for (std::size_t i = 0; i < discof.size(); ++i)
    ondisc[static_cast<std::size_t>(discof[i])].push_back(i);
  plan.steps.reserve(order.size());
  std::unordered_set<std::string> onfolders;
  for (int d = 1; d <= std::max(discs, order.empty() ? 0 : 1); ++d) {
    discsummary s;
    s.disc = d;
    s.room = c.media ? mediafixed : 0.0;
    onfolders.clear();
    // The first disc also drops, in their place, the records too big for
    // any disc, as the sweep does.
    std::vector<std::size_t> at = ondisc[static_cast<std::size_t>(d)];
    if (d == 1) {
      at.insert(at.end(), ondisc[0].begin(), ondisc[0].end());
      std::sort(at.begin(), at.end());
    }
    for (std::size_t i : at) {
      const files &r = cat[order[i]];
      planstep step{order[i], discof[i] == 0 ? 1u : 0u};
      plan.steps.push_back(step);
      if (step.drop) {
        ++plan.toobig;
        continue;
      }
      s.room += (c.media ? mediacost(c.root, onfolders, r) : r.size) + manifestroom(c, r);
      if (c.media)
        eachfolder(c.root, r.file, [&](const std::string &folder) { onfolders.insert(folder); });
      ++s.files;
      s.bytes += r.size;
    }
    s.end = plan.steps.size();
    plan.discs.push_back(s);
  }
  return plan;
}

discplan packdiscs(const capacity &c, const std::vector<files> &cat, discplan sweep, int effort) {
  const double room = c.media ? c.dvd - mediafixed : c.dvd;
  std::vector<std::uint64_t> w;
  w.reserve(cat.size());
  for (const files &f : cat) {
    // On a medium every file is weighed with all its folders, as if none were
    // shared: a plan made so always fits.
    const double need = (c.media ? mediaalone(c.root, f) : f.size) + manifestroom(c, f);
    w.push_back(need > room ? static_cast<std::uint64_t>(room) + 1
                            : static_cast<std::uint64_t>(need));
  }
  // The packer takes its weights falling; a file's manifest lines grow with
  // its path, not its size, so with them the weights are put in order first.
  std::vector<std::uint32_t> byweight(cat.size());
  for (std::size_t i = 0; i < byweight.size(); ++i)
    byweight[i] = static_cast<std::uint32_t>(i);
  if (c.manifest) {
    std::stable_sort(byweight.begin(), byweight.end(),
                     [&w](std::uint32_t a, std::uint32_t b) { return w[a] > w[b]; });
    std::vector<std::uint64_t> sorted;
    sorted.reserve(w.size());
    for (std::uint32_t i : byweight)
      sorted.push_back(w[i]);
    w.swap(sorted);
  }
  packresult p = packfewest(w, static_cast<std::uint64_t>(room), effort);
  if (c.manifest) {
    std::vector<int> discof(p.discof.size(), 0);
    for (std::size_t j = 0; j < byweight.size(); ++j)
      discof[byweight[j]] = p.discof[j];
    p.discof.swap(discof);
  }
  // On a medium the weights count every file with all its folders, more
  // than a disc may need: their bound is none for the medium.
  const int bound = c.media ? 0 : p.bound;
  sweep.bound = bound;
  if (p.discs >= static_cast<int>(sweep.discs.size()))
    return sweep;
  std::vector<std::uint32_t> order(cat.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<std::uint32_t>(i);
  discplan packed = planbydisc(c, cat, order, p.discof);
  packed.bound = bound;
  return packed;
}
