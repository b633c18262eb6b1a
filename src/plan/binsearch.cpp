#include "plan/binsearch.h"

#include <algorithm>
#include <functional>
#include <numeric>

namespace {

// A fixed sequence of numbers that stands in for chance: the same on every
// system and build (splitmix64).
struct random64 {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1.
  std::uint32_t below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
  }
};

// The subset of a few weights (falling order) with the largest sum within a
// room, by a search that takes the heaviest first and prunes what cannot
// beat the best sum found.
struct subsetsearch {
  const std::vector<std::uint64_t> &w;
  std::uint64_t most, enough;
  long long nodes;
  stepbudget &steps;
  std::vector<std::uint64_t> suffix; // sum of w[i], w[i + 1], ...
  std::uint64_t best = 0;
  std::vector<int> cur, bestset;
  bool stop = false;

  // Each call takes or leaves the items from `i` on, taking recurses and
  // leaving loops, so that the depth stays with the items a subset holds.
  void go(std::size_t i, std::uint64_t sum) {
    for (;;) {
      if (sum > best) {
        best = sum;
        bestset = cur;
        if (best >= enough) {
          stop = true;
          return;
        }
      }
      if (i == w.size() || sum + suffix[i] <= best)
        return;
      if (--nodes < 0) {
        stop = true;
        return;
      }
      ++steps.spent;
      if (w[i] <= most - sum) {
        cur.push_back(static_cast<int>(i));
        go(i + 1, sum + w[i]);
        cur.pop_back();
        if (stop)
          return;
      }
      // Leaving an item leaves its equals too: taking a later equal one
      // instead gives a sum already tried.
      const std::uint64_t x = w[i];
      while (i < w.size() && w[i] == x)
        ++i;
    }
  }
};

// Returns the largest sum of a subset of `w` (falling order) that is at most
// `most`; stops as soon as a sum of at least `enough` is found. Writes the
// subset's positions in `w` into `chosen`. Each node of the search costs a
// step; `nodes` caps the nodes of this call (the best sum found so far is
// returned when it is reached).
std::uint64_t bestsubset(const std::vector<std::uint64_t> &w, std::uint64_t most,
                         std::uint64_t enough, long long nodes, stepbudget &steps,
                         std::vector<int> &chosen) {
  subsetsearch s{w, most, enough, nodes, steps, std::vector<std::uint64_t>(w.size() + 1, 0),
                 0, {},   {},     false};
  for (std::size_t i = w.size(); i-- > 0;)
    s.suffix[i] = s.suffix[i + 1] + w[i];
  s.go(0, 0);
  chosen = s.bestset;
  return s.best;
}

// Bins kept within capacity, and the items that wait for the last two bins.
struct partial {
  const std::vector<std::uint64_t> &w;
  std::uint64_t cap;
  stepbudget &steps;
  random64 rnd;
  int kept = 0;
  std::vector<int> where; // bin of each item, -1 while it waits
  std::vector<int> slot;  // its place in its bin's list or in `waiting`
  std::vector<std::vector<int>> bins;
  std::vector<std::uint64_t> load;
  std::vector<int> waiting;
  std::uint64_t waitsum = 0;
  // An item that entered a bin stays in it until the step `leave`; one that
  // left a bin does not go back into it (`from`) before the step `enter`.
  std::vector<long long> leave, enter;
  std::vector<int> from;
  long long iter = 0;
  std::vector<int> split; // after success: the waiting items of the first of the two bins

  struct pick {
    std::uint64_t sum;
    int a, b; // b is -1 for one item
  };
  std::vector<std::uint64_t> pool;
  std::vector<int> poolitem, chosen;

  partial(const std::vector<std::uint64_t> &items, std::uint64_t capacity, stepbudget &budget,
          std::uint64_t seed)
      : w(items), cap(capacity), steps(budget), rnd{seed}, where(items.size(), -1),
        slot(items.size(), 0), leave(items.size(), 0), enter(items.size(), 0),
        from(items.size(), -1) {}

  void wait(int i) {
    where[static_cast<std::size_t>(i)] = -1;
    slot[static_cast<std::size_t>(i)] = static_cast<int>(waiting.size());
    waiting.push_back(i);
    waitsum += w[static_cast<std::size_t>(i)];
  }
  void unwait(int i) {
    const int s = slot[static_cast<std::size_t>(i)];
    const int last = waiting.back();
    waiting[static_cast<std::size_t>(s)] = last;
    slot[static_cast<std::size_t>(last)] = s;
    waiting.pop_back();
    waitsum -= w[static_cast<std::size_t>(i)];
  }
  void put(int i, int b) {
    std::vector<int> &list = bins[static_cast<std::size_t>(b)];
    where[static_cast<std::size_t>(i)] = b;
    slot[static_cast<std::size_t>(i)] = static_cast<int>(list.size());
    list.push_back(i);
    load[static_cast<std::size_t>(b)] += w[static_cast<std::size_t>(i)];
  }
  void unput(int i) {
    const int b = where[static_cast<std::size_t>(i)];
    std::vector<int> &list = bins[static_cast<std::size_t>(b)];
    const int s = slot[static_cast<std::size_t>(i)];
    const int last = list.back();
    list[static_cast<std::size_t>(s)] = last;
    slot[static_cast<std::size_t>(last)] = s;
    list.pop_back();
    load[static_cast<std::size_t>(b)] -= w[static_cast<std::size_t>(i)];
  }

  // Keeps every bin of the packing `binof` (bins 0..m-1) but those marked in
  // `drop`, whose items wait.
  void start(const std::vector<int> &binof, int m, const std::vector<char> &drop) {
    std::vector<int> newbin(static_cast<std::size_t>(m), -1);
    kept = 0;
    for (int b = 0; b < m; ++b)
      if (!drop[static_cast<std::size_t>(b)])
        newbin[static_cast<std::size_t>(b)] = kept++;
    bins.assign(static_cast<std::size_t>(kept), {});
    load.assign(static_cast<std::size_t>(kept), 0);
    waiting.clear();
    waitsum = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
      const int b = newbin[static_cast<std::size_t>(binof[i])];
      if (b < 0)
        wait(static_cast<int>(i));
      else
        put(static_cast<int>(i), b);
    }
    std::fill(leave.begin(), leave.end(), 0);
    std::fill(enter.begin(), enter.end(), 0);
  }

  // Whether the waiting items fit into two bins; if so, `split` holds the
  // items of the first.
  bool fitstwo() {
    if (waitsum > 2 * cap)
      return false;
    std::vector<int> items = waiting;
    std::sort(items.begin(), items.end()); // falling weights
    pool.clear();
    for (int i : items)
      pool.push_back(w[static_cast<std::size_t>(i)]);
    const std::uint64_t enough = waitsum > cap ? waitsum - cap : 0;
    const std::uint64_t sum = bestsubset(pool, cap, enough, 4000, steps, chosen);
    if (sum < enough)
      return false;
    split.clear();
    for (int c : chosen)
      split.push_back(items[static_cast<std::size_t>(c)]);
    return true;
  }

  // Writes the packing into kept + 2 bins, once the waiting items fit two.
  void finish(std::vector<int> &binof) const {
    for (std::size_t i = 0; i < w.size(); ++i)
      binof[i] = where[i] >= 0 ? where[i] : kept + 1;
    for (int i : split)
      binof[static_cast<std::size_t>(i)] = kept;
  }

  // Refills bin `b` as full as its items and the waiting ones allow.
  void refill(int b) {
    const std::vector<int> &list = bins[static_cast<std::size_t>(b)];
    poolitem.assign(list.begin(), list.end());
    poolitem.insert(poolitem.end(), waiting.begin(), waiting.end());
    std::sort(poolitem.begin(), poolitem.end());
    pool.clear();
    for (int i : poolitem)
      pool.push_back(w[static_cast<std::size_t>(i)]);
    const std::uint64_t was = load[static_cast<std::size_t>(b)];
    const std::uint64_t best = bestsubset(pool, cap, cap, 3000, steps, chosen);
    if (best <= was)
      return;
    std::vector<int> inbin(list.begin(), list.end());
    for (int i : inbin) {
      unput(i);
      wait(i);
    }
    for (int c : chosen) {
      const int i = poolitem[static_cast<std::size_t>(c)];
      unwait(i);
      put(i, b);
    }
  }

  // Shares the items of bins `b` and `c` between them so that one is as full
  // as it can be: the room left moves to the other, where a waiting item may
  // use it.
  void consolidate(int b, int c) {
    const std::vector<int> &lb = bins[static_cast<std::size_t>(b)];
    const std::vector<int> &lc = bins[static_cast<std::size_t>(c)];
    poolitem.assign(lb.begin(), lb.end());
    poolitem.insert(poolitem.end(), lc.begin(), lc.end());
    std::sort(poolitem.begin(), poolitem.end());
    pool.clear();
    for (int i : poolitem)
      pool.push_back(w[static_cast<std::size_t>(i)]);
    const std::uint64_t both =
        load[static_cast<std::size_t>(b)] + load[static_cast<std::size_t>(c)];
    const std::uint64_t was =
        std::max(load[static_cast<std::size_t>(b)], load[static_cast<std::size_t>(c)]);
    const std::uint64_t best = bestsubset(pool, cap, cap, 500, steps, chosen);
    if (best <= was || both - best > cap)
      return;
    std::vector<char> first(poolitem.size(), 0);
    for (int x : chosen)
      first[static_cast<std::size_t>(x)] = 1;
    for (std::size_t x = 0; x < poolitem.size(); ++x) {
      const int i = poolitem[x];
      const int to = first[x] ? b : c;
      if (where[static_cast<std::size_t>(i)] != to) {
        unput(i);
        put(i, to);
      }
    }
    refill(c);
  }

  // Refills every bin from the waiting items; then shares each bin's items
  // with a bin chosen by chance, and with the emptiest bin, so that room
  // gathers where a waiting item can use it.
  void descent() {
    // A full bin has nothing to gain or give.
    for (int b = 0; b < kept && !steps.over(); ++b)
      if (load[static_cast<std::size_t>(b)] < cap)
        refill(b);
    for (int b = 0; b < kept && !steps.over(); ++b) {
      const int c = static_cast<int>(rnd.below(static_cast<std::uint32_t>(kept)));
      if (c != b && load[static_cast<std::size_t>(b)] < cap &&
          load[static_cast<std::size_t>(c)] < cap)
        consolidate(b, c);
    }
    if (kept > 1) {
      int c = 0;
      for (int b = 1; b < kept; ++b)
        if (load[static_cast<std::size_t>(b)] < load[static_cast<std::size_t>(c)])
          c = b;
      const int start = static_cast<int>(rnd.below(static_cast<std::uint32_t>(kept)));
      for (int d = 0; d < kept && !steps.over(); ++d) {
        const int b = (start + d) % kept;
        if (b != c && load[static_cast<std::size_t>(b)] < cap)
          consolidate(b, c);
      }
    }
  }
  // Whether item i (-1 for none) must stay in its bin, and whether it must
  // keep out of bin b, this step.
  bool stays(int i) const { return i >= 0 && leave[static_cast<std::size_t>(i)] > iter; }
  bool keptout(int i, int b) const {
    return i >= 0 && from[static_cast<std::size_t>(i)] == b &&
           enter[static_cast<std::size_t>(i)] > iter;
  }

  struct move {
    int b = -1, r1 = -1, r2 = -1, a1 = -1, a2 = -1;
    long long dw = 0; // the weight it takes from the waiting items
  };
  std::vector<pick> singles, pairs;
  // How long a moved item stays put: `tenure` steps and up to `spread` more.
  int tenure = 5;
  std::uint32_t spread = 5;

  // One step of the tabu search: the exchange of at most two items of one
  // bin with one or two waiting items that keeps the bin within capacity and
  // takes the most weight from the waiting items (even when that is less
  // than none), of those not forbidden; an item moved is forbidden to move
  // back for a while. Returns false when there is no such exchange.
  bool tabustep(std::uint64_t bestwait) {
    ++iter;
    singles.clear();
    pairs.clear();
    for (std::size_t x = 0; x < waiting.size(); ++x) {
      const int i = waiting[x];
      singles.push_back({w[static_cast<std::size_t>(i)], i, -1});
      for (std::size_t y = x + 1; y < waiting.size(); ++y) {
        const int j = waiting[y];
        const std::uint64_t s = w[static_cast<std::size_t>(i)] + w[static_cast<std::size_t>(j)];
        if (s <= cap)
          pairs.push_back({s, std::min(i, j), std::max(i, j)});
      }
    }
    auto bysum = [](const pick &p, const pick &q) {
      if (p.sum != q.sum)
        return p.sum < q.sum;
      return p.a != q.a ? p.a < q.a : p.b < q.b;
    };
    std::sort(singles.begin(), singles.end(), bysum);
    std::sort(pairs.begin(), pairs.end(), bysum);
    steps.spent += static_cast<long long>(singles.size() + pairs.size());
    move best;
    bool have = false;
    std::uint32_t ties = 0;
    // The best exchange that takes r1 and r2 (-1 for none) out of bin b.
    auto consider = [&](int b, int r1, int r2, std::uint64_t free) {
      const std::uint64_t wr = (r1 >= 0 ? w[static_cast<std::size_t>(r1)] : 0) +
                               (r2 >= 0 ? w[static_cast<std::size_t>(r2)] : 0);
      const int nr = (r1 >= 0) + (r2 >= 0);
      const std::uint64_t room = free + wr;
      const bool rtabu = stays(r1) || stays(r2);
      for (const std::vector<pick> *list : {&singles, &pairs}) {
        const int na = list == &singles ? 1 : 2;
        // From the heaviest that fits down: the first allowed is the best.
        auto it = std::upper_bound(list->begin(), list->end(), room,
                                   [](std::uint64_t v, const pick &p) { return v < p.sum; });
        for (int scanned = 0; it != list->begin() && scanned < 12; ++scanned) {
          --it;
          ++steps.spent;
          const pick &p = *it;
          const long long dw = static_cast<long long>(p.sum) - static_cast<long long>(wr);
          if (have && dw < best.dw)
            break;
          // A forbidden exchange is still taken when it leaves the waiting
          // items lighter than ever.
          const bool aspired = dw > 0 && waitsum - static_cast<std::uint64_t>(dw) < bestwait;
          if (!aspired && (rtabu || keptout(p.a, b) || keptout(p.b, b)))
            continue;
          // An exchange of equal weights for equal weights changes nothing.
          if (na == nr) {
            const std::uint64_t a1 = w[static_cast<std::size_t>(p.a)];
            const std::uint64_t a2 = p.b >= 0 ? w[static_cast<std::size_t>(p.b)] : 0;
            const std::uint64_t x1 = w[static_cast<std::size_t>(r1)];
            const std::uint64_t x2 = r2 >= 0 ? w[static_cast<std::size_t>(r2)] : 0;
            if ((a1 == x1 && a2 == x2) || (a1 == x2 && a2 == x1))
              continue;
          }
          // Of equally good exchanges, each is as likely to be taken.
          if (have && dw == best.dw) {
            if (rnd.below(++ties) != 0)
              break;
          } else {
            ties = 1;
          }
          have = true;
          best = {b, r1, r2, p.a, p.b, dw};
          break;
        }
      }
    };
    for (int b = 0; b < kept; ++b) {
      const std::uint64_t free = cap - load[static_cast<std::size_t>(b)];
      // No exchange takes more weight from the waiting items than the bin's
      // room.
      if (have && static_cast<long long>(free) < best.dw)
        continue;
      const std::vector<int> &list = bins[static_cast<std::size_t>(b)];
      const std::size_t nb = std::min<std::size_t>(list.size(), 24);
      consider(b, -1, -1, free);
      for (std::size_t x = 0; x < nb; ++x) {
        consider(b, list[x], -1, free);
        for (std::size_t y = x + 1; y < nb; ++y)
          consider(b, list[x], list[y], free);
      }
      steps.spent += 1;
    }
    if (!have)
      return false;
    const long long until = iter + tenure + rnd.below(spread);
    for (int r : {best.r1, best.r2})
      if (r >= 0) {
        unput(r);
        wait(r);
        from[static_cast<std::size_t>(r)] = best.b;
        enter[static_cast<std::size_t>(r)] = until;
      }
    for (int a : {best.a1, best.a2})
      if (a >= 0) {
        unwait(a);
        put(a, best.b);
        leave[static_cast<std::size_t>(a)] = until;
      }
    return true;
  }

  // Empties one bin chosen by chance: its items wait.
  void kick() {
    if (kept == 0)
      return;
    const int b = static_cast<int>(rnd.below(static_cast<std::uint32_t>(kept)));
    std::vector<int> inbin = bins[static_cast<std::size_t>(b)];
    for (int i : inbin) {
      unput(i);
      wait(i);
      from[static_cast<std::size_t>(i)] = b;
      enter[static_cast<std::size_t>(i)] = iter + tenure;
    }
  }

  // Searches until the waiting items fit into two bins or `limit` steps are
  // spent (or the budget's).
  bool solve(long long limit) {
    descent();
    if (fitstwo())
      return true;
    std::uint64_t bestwait = waitsum;
    while (!steps.over() && steps.spent < limit) {
      for (int t = 0; t < 200 && !steps.over(); ++t) {
        if (!tabustep(bestwait)) {
          // No exchange is left: the bins are refilled, and when that too
          // leaves none, a bin is emptied.
          descent();
          if (fitstwo())
            return true;
          if (!tabustep(bestwait)) {
            kick();
            descent();
          }
          break;
        }
        if (waitsum < bestwait)
          bestwait = waitsum;
        if (waitsum <= 2 * cap && fitstwo())
          return true;
      }
      descent();
      if (waitsum < bestwait)
        bestwait = waitsum;
      if (fitstwo())
        return true;
    }
    return false;
  }
};

// Numbers the bins used 0, 1, ... without gaps.
void compact(std::vector<int> &binof) {
  int bins = 0;
  for (int b : binof)
    bins = std::max(bins, b + 1);
  std::vector<int> to(static_cast<std::size_t>(bins), -1);
  int next = 0;
  for (int &b : binof) {
    if (to[static_cast<std::size_t>(b)] < 0)
      to[static_cast<std::size_t>(b)] = next++;
    b = to[static_cast<std::size_t>(b)];
  }
}

int countbins(const std::vector<int> &binof) {
  int m = 0;
  for (int b : binof)
    m = std::max(m, b + 1);
  return m;
}

} // namespace

int packdown(const std::vector<std::uint64_t> &w, std::uint64_t cap, std::vector<int> &binof,
             int floor, stepbudget &steps, std::uint64_t seed,
             const std::function<bool(const std::vector<int> &)> &accept) {
  int m = countbins(binof);
  random64 rnd{seed};
  // The tabu tenures the restarts go through: which suits an instance is
  // hard to tell beforehand, and each is tried in turn, for ever longer.
  struct tenures {
    int tenure;
    std::uint32_t spread;
  };
  const tenures cycle[] = {{3, 5}, {40, 40}, {5, 10}, {10, 20}, {20, 20}, {1, 3}};
  while (m > floor && m > 1 && !steps.over()) {
    const int target = m - 1;
    if (target == 1) {
      std::uint64_t total = std::accumulate(w.begin(), w.end(), std::uint64_t{0});
      if (total > cap)
        break;
      std::vector<int> one(binof.size(), 0);
      if (accept && !accept(one))
        break;
      binof.swap(one);
      m = 1;
      continue;
    }
    std::vector<std::uint64_t> load(static_cast<std::size_t>(m), 0);
    for (std::size_t i = 0; i < w.size(); ++i)
      load[static_cast<std::size_t>(binof[i])] += w[i];
    std::vector<int> order(static_cast<std::size_t>(m));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return load[static_cast<std::size_t>(a)] < load[static_cast<std::size_t>(b)];
    });
    bool found = false;
    std::vector<int> fewer(binof.size());
    long long length = 50 * static_cast<long long>(w.size()) + 200000;
    for (int round = 0; !found && !steps.over(); ++round) {
      // The first round empties the three bins that hold least; the later
      // ones, three bins by chance.
      std::vector<char> drop(static_cast<std::size_t>(m), 0);
      for (int d = 0; d < 3 && d < m;) {
        const int b = round == 0 ? order[static_cast<std::size_t>(d)]
                                 : static_cast<int>(rnd.below(static_cast<std::uint32_t>(m)));
        if (!drop[static_cast<std::size_t>(b)]) {
          drop[static_cast<std::size_t>(b)] = 1;
          ++d;
        }
      }
      partial p(w, cap, steps, rnd.next());
      p.start(binof, m, drop);
      const tenures &t = cycle[static_cast<std::size_t>(round) % (sizeof cycle / sizeof cycle[0])];
      p.tenure = t.tenure;
      p.spread = t.spread;
      found = p.solve(steps.spent + length);
      if (found)
        p.finish(fewer);
      if (round % (sizeof cycle / sizeof cycle[0]) == sizeof cycle / sizeof cycle[0] - 1)
        length += length / 2;
    }
    if (!found)
      break;
    compact(fewer);
    if (accept && !accept(fewer))
      break;
    binof.swap(fewer);
    m = countbins(binof);
  }
  return m;
}
