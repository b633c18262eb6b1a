#include "plan/packer.h"

#include "plan/bincomplete.h"
#include "plan/binlp.h"
#include "plan/binreduce.h"
#include "plan/binsearch.h"

#include <algorithm>
#include <numeric>

namespace {

// First fit over bins whose room a segment tree keeps: each item goes into
// the first bin with room for it, into a new bin when none has. The tree
// grows with the bins, which are far fewer than the items.
struct firstfit {
  std::uint64_t cap;
  std::size_t size = 64;
  std::vector<std::uint64_t> tree = std::vector<std::uint64_t>(2 * 64, 0);
  int bins = 0;

  void update(std::size_t node) {
    for (node /= 2; node >= 1; node /= 2)
      tree[node] = std::max(tree[2 * node], tree[2 * node + 1]);
  }

  // Opens a bin with `room` left.
  void open(std::uint64_t room) {
    if (static_cast<std::size_t>(bins) == size) {
      std::vector<std::uint64_t> grown(4 * size, 0);
      std::copy(tree.begin() + static_cast<std::ptrdiff_t>(size), tree.end(),
                grown.begin() + static_cast<std::ptrdiff_t>(2 * size));
      size *= 2;
      for (std::size_t node = size; node-- > 1;)
        grown[node] = std::max(grown[2 * node], grown[2 * node + 1]);
      tree.swap(grown);
    }
    tree[size + static_cast<std::size_t>(bins)] = room;
    update(size + static_cast<std::size_t>(bins));
    ++bins;
  }

  // Places an item of weight x (at most the capacity); returns its bin.
  std::size_t place(std::uint64_t x) {
    if (tree[1] < x)
      open(cap);
    std::size_t node = 1;
    while (node < size)
      node = tree[2 * node] >= x ? 2 * node : 2 * node + 1;
    tree[node] -= x;
    update(node);
    return node - size;
  }
};

// Largest-first, as the disc sweep does it: each bin takes, in falling order,
// every item that still fits. Equal to first-fit decreasing.
std::vector<int> largestfirst(const std::vector<std::uint64_t> &w, std::uint64_t cap, int &bins) {
  std::vector<int> bin(w.size(), 0);
  firstfit f{cap};
  for (std::size_t i = 0; i < w.size(); ++i)
    if (w[i] <= cap)
      bin[i] = static_cast<int>(f.place(w[i])) + 1;
  bins = f.bins;
  return bin;
}

} // namespace

int l2bound(const std::vector<std::uint64_t> &w, std::uint64_t cap) {
  return l2boundof(
      w.size(), [&w](std::size_t i) { return w[i]; }, cap);
}

namespace {

// At most this many items are searched; the rest of a larger catalogue (the
// smaller files) fill the gaps the searched ones leave.
constexpr std::size_t searchmax = 2000;

// The pure problem: every item is searched. Sets `binof` (bins from 0) and
// returns the bins; raises `bound` as far as it proves.
int packall(const std::vector<std::uint64_t> &w, std::uint64_t cap, std::vector<int> &binof,
            int &bound, stepbudget &steps) {
  const int ffd = [&] {
    int m = 0;
    for (int b : binof)
      m = std::max(m, b + 1);
    return m;
  }();
  // The reduction sets aside bins some optimal packing holds; the rest is
  // searched, and its bounds add to those bins.
  long long reducesteps = std::min<long long>(steps.limit / 20, 50000000);
  const long long before = reducesteps;
  const reduction red = reducebins(w, cap, reducesteps);
  steps.spent += before - reducesteps;
  const int fixed = static_cast<int>(red.bins.size());
  std::vector<std::uint64_t> rw;
  for (std::size_t i : red.rest)
    rw.push_back(w[i]);
  int rbound = l2bound(rw, cap);
  bound = std::max(bound, fixed + rbound);
  std::vector<int> rbin;
  int rbins = 0;
  {
    std::vector<int> lf = largestfirst(rw, cap, rbins);
    for (int &b : lf)
      --b;
    rbin.swap(lf);
  }
  auto result = [&] {
    if (fixed + rbins >= ffd)
      return ffd;
    for (std::size_t b = 0; b < red.bins.size(); ++b)
      for (std::size_t i : red.bins[b])
        binof[i] = static_cast<int>(b);
    for (std::size_t k = 0; k < red.rest.size(); ++k)
      binof[red.rest[k]] = fixed + rbin[k];
    return fixed + rbins;
  };
  if (fixed + rbins <= bound || rw.empty())
    return result();
  // A first search, short: most catalogues end here. Those it leaves are
  // worth the relaxation, which proves more and guides further.
  stepbudget first;
  first.limit = std::min(steps.limit, 3000000 + steps.limit / 200);
  first.spent = steps.spent;
  rbins = packdown(rw, cap, rbin, bound - fixed, first, 1);
  steps.spent = first.spent;
  // Bin completion, exact: it finds a packing that meets the bound where the
  // bins must be nearly full, or proves there is none, which lifts the bound.
  // First briefly; after the relaxation has raised the bound, at more length.
  auto complete = [&](long long share) {
    while (fixed + rbins > bound && !steps.over()) {
      stepbudget part;
      part.spent = steps.spent;
      part.limit = std::min(steps.limit, steps.spent + share);
      std::vector<int> exact;
      const completion c = completebins(rw, cap, bound - fixed, part, exact);
      steps.spent = part.spent;
      if (c == completion::found) {
        rbin.swap(exact);
        rbins = bound - fixed;
      } else if (c == completion::impossible) {
        ++bound;
        continue;
      }
      break;
    }
  };
  complete(2000000);
  // The relaxation keeps a square table of the weights that differ: beyond
  // a thousand of them it would cost more than it can give.
  const itemtypes t = typesof(rw);
  const bool relax = t.weight.size() <= 1000;
  std::vector<pattern> solution; // the relaxation's last basis: where the dive starts
  if (relax && fixed + rbins > bound && !steps.over()) {
    // The linear relaxation's bound, from the bins found as a start; at most
    // half the steps left, for it may settle slowly.
    stepbudget part;
    part.spent = steps.spent;
    part.limit = steps.spent + (steps.limit - steps.spent) / 2;
    const lpresult lp = lpsolve(t, cap, bound - fixed, rbins, part, patternsof(rw, rbin));
    steps.spent = part.spent;
    bound = std::max(bound, fixed + lp.bound);
    solution = lp.patterns;
  }
  complete((steps.limit - steps.spent) / 12);
  if (relax && fixed + rbins > bound && !steps.over()) {
    // A dive on the relaxation, for a packing that meets the bound; failing
    // that, its nearest packing starts the search closer. Where the bound is
    // the relaxation's, the dive is what finds the packing that meets it
    // (the relaxation rounded up is nearly always the optimum): it gets
    // three quarters of the steps left, starting from the relaxation's last
    // basis, and bin completion and the search share the rest.
    std::vector<pattern> bins;
    stepbudget dive;
    dive.limit = steps.spent + (steps.limit - steps.spent) * 3 / 4;
    dive.spent = steps.spent;
    std::vector<pattern> start = patternsof(rw, rbin);
    start.insert(start.end(), solution.begin(), solution.end());
    lpdive(t, cap, bound - fixed, 8, dive, start, bins);
    steps.spent = dive.spent;
    if (static_cast<int>(bins.size()) < rbins) {
      std::vector<std::size_t> next(t.weight.size(), 0);
      for (std::size_t i = 1; i < next.size(); ++i)
        next[i] = next[i - 1] + static_cast<std::size_t>(t.count[i - 1]);
      for (std::size_t b = 0; b < bins.size(); ++b)
        for (std::size_t k = 0; k < bins[b].type.size(); ++k)
          for (int c = 0; c < bins[b].count[k]; ++c)
            rbin[next[static_cast<std::size_t>(bins[b].type[k])]++] = static_cast<int>(b);
      rbins = static_cast<int>(bins.size());
    }
  }
  complete((steps.limit - steps.spent) / 3);
  if (fixed + rbins > bound && !steps.over())
    rbins = packdown(rw, cap, rbin, bound - fixed, steps, 2);
  return result();
}

} // namespace

packresult packfewest(const std::vector<std::uint64_t> &weights, std::uint64_t capacity,
                      int effort) {
  packresult r;
  r.discof = largestfirst(weights, capacity, r.largestfirst);
  r.discs = r.largestfirst;
  // Items too large for a disc come first in falling order; the rest fit.
  std::size_t first = 0;
  while (first < weights.size() && weights[first] > capacity)
    ++first;
  const std::size_t n = weights.size() - first;
  r.bound = l2boundof(
      n, [&](std::size_t i) { return weights[first + i]; }, capacity);
  stepbudget steps;
  steps.limit = static_cast<long long>(std::clamp(effort, 1, packeffortmax)) * packstepsperunit;
  // Empty items go anywhere; of a large catalogue only the largest items are
  // searched; and where most items are tiny (a thousandth of a disc or
  // less), as the files of a real tree are, the tiny ones are not searched
  // either: the others fill the gaps the searched ones leave.
  std::size_t end = weights.size();
  while (end > first && weights[end - 1] == 0)
    --end;
  std::size_t large = 0;
  while (first + large < end && weights[first + large] > capacity / 1000)
    ++large;
  const std::size_t nbig = std::min(2 * large < end - first ? large : end - first, searchmax);
  const std::size_t sand = first + nbig;
  if (r.discs > r.bound && nbig > 0) {
    std::vector<std::uint64_t> w(weights.begin() + static_cast<std::ptrdiff_t>(first),
                                 weights.begin() + static_cast<std::ptrdiff_t>(sand));
    std::vector<int> binof(nbig);
    for (std::size_t i = 0; i < nbig; ++i)
      binof[i] = r.discof[first + i] - 1;
    if (sand == end) {
      const int m = packall(w, capacity, binof, r.bound, steps);
      if (m < r.discs) {
        for (std::size_t i = 0; i < nbig; ++i)
          r.discof[first + i] = binof[i] + 1;
        r.discs = m;
      }
    } else {
      // Each packing of the large items is completed by the small ones,
      // first fit into its gaps and then into new bins; the search goes on
      // while that uses no more bins than before.
      std::vector<int> plan;
      int best = r.discs;
      auto accept = [&](const std::vector<int> &bins) {
        int m = 0;
        for (int b : bins)
          m = std::max(m, b + 1);
        std::vector<std::uint64_t> room(static_cast<std::size_t>(m), capacity);
        for (std::size_t i = 0; i < nbig; ++i)
          room[static_cast<std::size_t>(bins[i])] -= w[i];
        firstfit f{capacity};
        for (std::uint64_t x : room)
          f.open(x);
        std::vector<int> trial(r.discof);
        for (std::size_t i = 0; i < nbig; ++i)
          trial[first + i] = bins[i] + 1;
        for (std::size_t i = sand; i < end; ++i)
          trial[i] = static_cast<int>(f.place(weights[i])) + 1;
        if (f.bins > best)
          return false;
        if (f.bins < best) {
          best = f.bins;
          plan.swap(trial);
        }
        return best > r.bound;
      };
      // A short search first; then the relaxation of the searched items,
      // which bounds the whole from below; then the search again.
      const int floor = l2bound(w, capacity);
      stepbudget part;
      part.spent = 0;
      part.limit = std::min(steps.limit, 3000000 + steps.limit / 200);
      packdown(w, capacity, binof, floor, part, 1, accept);
      steps.spent = part.spent;
      const itemtypes t = typesof(w);
      if (best > r.bound && t.weight.size() <= 1000 && !steps.over()) {
        part.limit = steps.spent + (steps.limit - steps.spent) / 2;
        r.bound = std::max(r.bound, lpsolve(t, capacity, r.bound, best, part).bound);
        steps.spent = part.spent;
      }
      if (best > r.bound && !steps.over())
        packdown(w, capacity, binof, floor, steps, 2, accept);
      if (best < r.discs) {
        r.discof.swap(plan);
        r.discs = best;
      }
    }
  }
  // Empty items join the first disc.
  if (r.discs > 0)
    for (std::size_t i = end; i < weights.size(); ++i)
      r.discof[i] = 1;
  r.nodes = steps.spent;
  // Number the bins in the order of their largest items, so that the discs
  // come in the order a reader expects, without gaps.
  std::vector<int> renumber(static_cast<std::size_t>(r.discs) + 1, 0);
  int next = 0;
  for (int &d : r.discof)
    if (d > 0) {
      if (renumber[static_cast<std::size_t>(d)] == 0)
        renumber[static_cast<std::size_t>(d)] = ++next;
      d = renumber[static_cast<std::size_t>(d)];
    }
  r.discs = next;
  r.optimal = r.discs == r.bound;
  return r;
}
