/*
 * Packs files onto discs in the order of their paths, filling one disc at a time. inpathorder
 * gives the order, pathdiscs walks it and gives each position a disc number, and planbydisc turns
 * those numbers into the plan.
 */
#include "order/order.h"

#include "plan/media.h"

#include <algorithm>
#include <string>
#include <unordered_set>

std::vector<std::uint32_t> inpathorder(const std::vector<files> &cat) {
  std::vector<std::uint32_t> order(cat.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<std::uint32_t>(i);
  // No two paths are the same, so the order is the same on every run.
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return pathless(cat[a].file, cat[b].file); });
  return order;
}

discplan pathdiscs(const capacity &c, const std::vector<files> &cat) {
  const std::vector<std::uint32_t> order = inpathorder(cat);
  std::vector<int> discof(order.size(), 0);
  // With media, each disc loses the fixed room that mediafixed reserves.
  const double room = c.media ? c.dvd - mediafixed : c.dvd;
  std::unordered_set<std::string> onfolders;
  int disc = 0;
  double used = 0.0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const files &r = cat[order[k]];
    const double lines = manifestroom(c, r);
    // Such a file keeps disc 0, which no placed file gets because discs count from 1, and it does
    // not start a new disc.
    if ((c.media ? mediaalone(c.root, r) : r.size) + lines > room)
      continue; // too big for any disc: it stays
    // The media cost counts only folders not yet on this disc; on a new disc the set is cleared,
    // so the cost is recomputed as if the file stood alone.
    double need = (c.media ? mediacost(c.root, onfolders, r) : r.size) + lines;
    if (disc == 0 || need > room - used) {
      ++disc;
      used = 0.0;
      onfolders.clear();
      need = (c.media ? mediaalone(c.root, r) : r.size) + lines;
    }
    used += need;
    if (c.media)
      eachfolder(c.root, r.file, [&](const std::string &folder) { onfolders.insert(folder); });
    discof[k] = disc;
  }
  return planbydisc(c, cat, order, discof);
}
