#include "plan/packer.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace {

// Largest-first, as the disc sweep does it: each bin takes, in falling order,
// every item that still fits. Equal to first-fit decreasing.
std::vector<int> largestfirst(const std::vector<std::uint64_t> &w, std::uint64_t cap, int &bins) {
  std::vector<int> bin(w.size(), 0);
  // Free room of each bin; item i goes into the first bin with room for it.
  // A segment tree over the bins' free room finds that bin in log time.
  std::size_t size = 1;
  while (size < w.size() + 1)
    size *= 2;
  std::vector<std::uint64_t> tree(2 * size, 0);
  bins = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] > cap)
      continue;
    std::size_t b;
    if (tree[1] >= w[i]) {
      std::size_t node = 1;
      while (node < size)
        node = tree[2 * node] >= w[i] ? 2 * node : 2 * node + 1;
      b = node - size;
    } else {
      b = static_cast<std::size_t>(bins++);
      tree[size + b] = cap;
    }
    bin[i] = static_cast<int>(b) + 1;
    std::size_t node = size + b;
    tree[node] -= w[i];
    for (node /= 2; node >= 1; node /= 2)
      tree[node] = std::max(tree[2 * node], tree[2 * node + 1]);
  }
  return bin;
}

// Bin completion: bins are filled one at a time; each takes the largest item
// left and then one of the ways of completing it with further items, fullest
// first. Only maximal completions are tried (one that leaves room for an item
// it passed over can only be as good as the one that takes it). The large
// items are searched; the many small ones (if any) fill the gaps by best fit
// once the large ones are placed.
struct search {
  search(const std::vector<std::uint64_t> &items, std::uint64_t capacity, int bins, long steps,
         std::size_t big, std::uint64_t total)
      : w(items), cap(capacity), k(bins), budget(steps), nbig(big),
        slack(static_cast<std::uint64_t>(bins) * capacity - total), used(items.size(), 0),
        room(static_cast<std::size_t>(bins), capacity), bin(items.size(), 0) {}

  const std::vector<std::uint64_t> &w;
  std::uint64_t cap;
  int k;
  long budget;
  long nodes = 0;
  std::size_t nbig;    // items 0..nbig-1 are searched
  std::uint64_t slack; // room the k bins may leave empty in all
  std::vector<char> used;
  std::vector<std::uint64_t> room; // room left in each bin
  std::vector<int> bin;
  std::vector<std::uint64_t> taken, passed; // of the bin being completed
  int leaves = 0;

  bool pure() const { return nbig == w.size(); }

  bool placesmall() {
    if (pure())
      return true;
    // Best fit decreasing of the small items into what the large ones left.
    if (++leaves > 16)
      return false;
    std::multiset<std::pair<std::uint64_t, int>> open;
    for (int b = 0; b < k; ++b)
      open.insert({room[static_cast<std::size_t>(b)], b});
    for (std::size_t i = nbig; i < w.size(); ++i) {
      nodes += 4; // a placement here costs about four search steps
      auto it = open.lower_bound({w[i], -1});
      if (it == open.end())
        return false;
      auto [r, b] = *it;
      open.erase(it);
      open.insert({r - w[i], b});
      bin[i] = b + 1;
    }
    return true;
  }

  // Fills bin `b` on from candidate `c` of `cands`; `left` is its room.
  // `taken` and `passed` hold the weights taken into the bin and passed over.
  // Taking an item recurses; passing one over loops, so that the depth of the
  // search stays with the number of items in a bin, not of candidates.
  bool complete(int b, const std::vector<std::size_t> &cands, std::size_t c, std::uint64_t left,
                std::uint64_t spare) {
    const std::size_t mark = passed.size();
    auto done = [&](bool found) {
      passed.resize(mark);
      return found;
    };
    for (;;) {
      if (++nodes > budget)
        return done(false);
      if (c == cands.size()) {
        // Dominated completions are not tried: one that passed over an item
        // that still fits, or over an item that could stand in for a smaller
        // one it took, leaves a bin that another completion fills better.
        for (std::uint64_t y : passed) {
          if (y <= left)
            return done(false);
          for (std::uint64_t x : taken)
            if (x < y && y - x <= left)
              return done(false);
        }
        std::uint64_t waste = pure() ? left : 0;
        if (waste > spare)
          return done(false);
        room[static_cast<std::size_t>(b)] = left;
        return done(fill(b + 1, spare - waste));
      }
      const std::size_t j = cands[c];
      if (w[j] <= left) {
        used[j] = 1;
        bin[j] = b + 1;
        taken.push_back(w[j]);
        bool found = complete(b, cands, c + 1, left - w[j], spare);
        taken.pop_back();
        if (found)
          return done(true);
        used[j] = 0;
        if (nodes > budget)
          return done(false);
      }
      // Passing over an item passes over its equals too: taking a later equal
      // one instead would give the same bin again.
      std::size_t d = c + 1;
      while (d < cands.size() && w[cands[d]] == w[j])
        ++d;
      // In a pure search the bin can still lose at most `spare`.
      if (pure()) {
        std::uint64_t reach = 0;
        for (std::size_t e = d; e < cands.size() && reach < left; ++e)
          reach += w[cands[e]];
        if (left > reach && left - reach > spare)
          return done(false);
      }
      passed.push_back(w[j]);
      c = d;
    }
  }

  bool fill(int b, std::uint64_t spare) {
    std::size_t i = 0;
    while (i < nbig && used[i])
      ++i;
    if (i == nbig)
      return placesmall();
    if (b == k)
      return false;
    used[i] = 1;
    bin[i] = b + 1;
    const std::uint64_t left = cap - w[i];
    std::vector<std::size_t> cands;
    for (std::size_t j = i + 1; j < nbig; ++j)
      if (!used[j] && w[j] <= left)
        cands.push_back(j);
    std::vector<std::uint64_t> savedtaken, savedpassed;
    savedtaken.swap(taken);
    savedpassed.swap(passed);
    bool found = complete(b, cands, 0, left, spare);
    taken.swap(savedtaken);
    passed.swap(savedpassed);
    if (!found)
      used[i] = 0;
    return found;
  }
};

} // namespace

int l2bound(const std::vector<std::uint64_t> &w, std::uint64_t cap) {
  return l2boundof(
      w.size(), [&w](std::size_t i) { return w[i]; }, cap);
}

packresult packfewest(const std::vector<std::uint64_t> &weights, std::uint64_t capacity,
                      long budget) {
  packresult r;
  r.discof = largestfirst(weights, capacity, r.largestfirst);
  r.discs = r.largestfirst;
  std::vector<std::uint64_t> w;
  std::vector<std::size_t> index; // position in `weights` of each item that fits a bin
  for (std::size_t i = 0; i < weights.size(); ++i)
    if (weights[i] <= capacity) {
      w.push_back(weights[i]);
      index.push_back(i);
    }
  r.bound = l2bound(w, capacity);
  std::uint64_t total = std::accumulate(w.begin(), w.end(), std::uint64_t{0});
  // The large items are searched; an item below a fiftieth of a disc is one
  // of the many that fill the gaps.
  std::size_t nbig = 0;
  while (nbig < w.size() && w[nbig] * 50 > capacity)
    ++nbig;
  // A catalogue of up to a thousand files is searched whole; a larger one
  // has its thousand largest files searched, and the rest fill the gaps.
  nbig = w.size() <= 1000 ? w.size() : std::min<std::size_t>(nbig, 1000);
  // Can the items go into k bins? Records the packing when they can.
  auto tryk = [&](int k, long steps) {
    search s(w, capacity, k, steps, nbig, total);
    bool found = s.fill(0, s.slack);
    r.nodes += s.nodes;
    if (found) {
      for (std::size_t j = 0; j < w.size(); ++j)
        r.discof[index[j]] = s.bin[j];
      r.discs = k;
    }
    return found;
  };
  // The bound first: with no room to spare the search prunes hardest, and
  // success there ends the search. Then one bin fewer at a time.
  if (r.discs > r.bound && !tryk(r.bound, budget / 4 * 3))
    for (int k = r.discs - 1; k > r.bound && r.nodes < budget; --k)
      if (!tryk(k, budget - r.nodes))
        break;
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
