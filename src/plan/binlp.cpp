// Floating-point arithmetic here only guides: every bound is checked in whole
// numbers before it is reported, and every operation is a plain IEEE one in a
// fixed order (no contraction into fused operations, see CMakeLists.txt), so
// that each build computes the same.
#include "plan/binlp.h"

#include "plan/bincomplete.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

using u128 = unsigned __int128;

// Below this product of capacity and items, the exact best bin (for the
// certified bound) is found by a table over the capacity; above it, by a
// search, or failing that a table in coarser units that overrates it.
constexpr std::uint64_t exacttablecells = 40000000;

// The 0/1 items of a bounded knapsack: each type's count split into parts of
// 1, 2, 4, ... items.
struct part {
  int type;
  int items;
  std::uint64_t weight;
};

// The parts, their weights counted in units of `scale`: rounded up (a bin
// found then surely fits) or down (no bin that fits is then lost); `units` is
// the capacity in those units.
std::vector<part> splitparts(const itemtypes &t, const std::vector<int> &use, std::uint64_t cap,
                             std::uint64_t scale, bool up, std::uint64_t &units) {
  std::vector<part> parts;
  units = cap / scale;
  for (std::size_t i = 0; i < t.weight.size(); ++i) {
    if (!use[i])
      continue;
    const std::uint64_t ws = up ? (t.weight[i] + scale - 1) / scale : t.weight[i] / scale;
    std::uint64_t most = static_cast<std::uint64_t>(t.count[i]);
    if (ws > 0)
      most = std::min(most, units / ws);
    int left = static_cast<int>(most);
    for (int k = 1; left > 0; k *= 2) {
      const int take = std::min(k, left);
      parts.push_back({static_cast<int>(i), take, ws * static_cast<std::uint64_t>(take)});
      left -= take;
    }
  }
  return parts;
}

// The best bin by a table over the capacity, for profits of type P.
template <class P>
P tablebin(const itemtypes &t, const std::vector<P> &profit, std::uint64_t cap,
           const std::vector<part> &parts, std::vector<int> *counts) {
  const std::size_t c = static_cast<std::size_t>(cap);
  std::vector<P> best(c + 1, P{});
  std::vector<std::uint64_t> keep(counts ? parts.size() * ((c + 64) / 64) : 0, 0);
  const std::size_t words = (c + 64) / 64;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::size_t wk = static_cast<std::size_t>(parts[k].weight);
    const P pk = profit[static_cast<std::size_t>(parts[k].type)] * static_cast<P>(parts[k].items);
    for (std::size_t x = c; x >= wk; --x) {
      const P v = best[x - wk] + pk;
      if (v > best[x]) {
        best[x] = v;
        if (counts)
          keep[k * words + x / 64] |= std::uint64_t{1} << (x % 64);
      }
      if (x == wk)
        break;
    }
  }
  if (counts) {
    counts->assign(t.weight.size(), 0);
    std::size_t x = c;
    for (std::size_t k = parts.size(); k-- > 0;)
      if (keep[k * words + x / 64] >> (x % 64) & 1) {
        (*counts)[static_cast<std::size_t>(parts[k].type)] += parts[k].items;
        x -= static_cast<std::size_t>(parts[k].weight);
      }
  }
  return best[c];
}

// The best bin by a depth-first search over the types in falling order of
// profit per weight, bounded by the fractional fill of the rest.
struct binsearch_float {
  const itemtypes &t;
  const std::vector<double> &profit;
  std::vector<int> order; // types by falling profit per weight
  std::uint64_t cap;
  long long nodes;
  stepbudget &steps;
  double best = 0;
  std::vector<int> cur, bestcount;
  bool cut = false;
  std::vector<std::uint64_t> wsum; // weight of all items of the types before k in `order`
  std::vector<double> psum;        // and their worth

  void prepare() {
    wsum.assign(order.size() + 1, 0);
    psum.assign(order.size() + 1, 0.0);
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::size_t i = static_cast<std::size_t>(order[k]);
      wsum[k + 1] = wsum[k] + t.weight[i] * static_cast<std::uint64_t>(t.count[i]);
      psum[k + 1] = psum[k] + profit[i] * t.count[i];
    }
  }

  // The worth of filling `room` from the types from k on, the last one in part.
  double fractional(std::size_t k, std::uint64_t room) const {
    // The first type from k on whose items no longer all fit.
    const std::uint64_t reach = wsum[k] + room;
    const std::size_t j =
        static_cast<std::size_t>(
            std::upper_bound(wsum.begin() + static_cast<std::ptrdiff_t>(k), wsum.end(), reach) -
            wsum.begin()) -
        1;
    double add = psum[j] - psum[k];
    if (j < order.size()) {
      const std::size_t i = static_cast<std::size_t>(order[j]);
      add += static_cast<double>(reach - wsum[j]) * profit[i] / static_cast<double>(t.weight[i]);
    }
    return add;
  }

  void go(std::size_t k, std::uint64_t room, double sum) {
    if (sum > best) {
      best = sum;
      bestcount = cur;
    }
    if (k == order.size() || cut)
      return;
    if (--nodes < 0) {
      cut = true;
      return;
    }
    ++steps.spent;
    if (sum + fractional(k, room) <= best * (1 + 1e-12))
      return;
    const std::size_t i = static_cast<std::size_t>(order[k]);
    const int most = static_cast<int>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(t.count[i]), room / t.weight[i]));
    for (int a = most; a >= 0 && !cut; --a) {
      cur[i] = a;
      go(k + 1, room - static_cast<std::uint64_t>(a) * t.weight[i],
         sum + static_cast<double>(a) * profit[i]);
    }
    cur[i] = 0;
  }
};

// The same in whole numbers, exact: the bound of a node is rounded up.
struct binsearch_exact {
  const itemtypes &t;
  const std::vector<long long> &profit;
  std::vector<int> order;
  std::uint64_t cap;
  long long nodes;
  stepbudget &steps;
  long long best = 0;
  bool cut = false;
  std::vector<std::uint64_t> wsum;
  std::vector<long long> psum;

  void prepare() {
    wsum.assign(order.size() + 1, 0);
    psum.assign(order.size() + 1, 0);
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::size_t i = static_cast<std::size_t>(order[k]);
      wsum[k + 1] = wsum[k] + t.weight[i] * static_cast<std::uint64_t>(t.count[i]);
      psum[k + 1] = psum[k] + profit[i] * t.count[i];
    }
  }

  long long fractional(std::size_t k, std::uint64_t room) const {
    const std::uint64_t reach = wsum[k] + room;
    const std::size_t j =
        static_cast<std::size_t>(
            std::upper_bound(wsum.begin() + static_cast<std::ptrdiff_t>(k), wsum.end(), reach) -
            wsum.begin()) -
        1;
    long long add = psum[j] - psum[k];
    if (j < order.size()) {
      const std::size_t i = static_cast<std::size_t>(order[j]);
      const u128 num = static_cast<u128>(reach - wsum[j]) * static_cast<u128>(profit[i]);
      add += static_cast<long long>((num + t.weight[i] - 1) / t.weight[i]);
    }
    return add;
  }

  void go(std::size_t k, std::uint64_t room, long long sum) {
    best = std::max(best, sum);
    if (k == order.size() || cut)
      return;
    if (--nodes < 0) {
      cut = true;
      return;
    }
    ++steps.spent;
    if (sum + fractional(k, room) <= best)
      return;
    const std::size_t i = static_cast<std::size_t>(order[k]);
    const int most = static_cast<int>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(t.count[i]), room / t.weight[i]));
    for (int a = most; a >= 0 && !cut; --a)
      go(k + 1, room - static_cast<std::uint64_t>(a) * t.weight[i],
         sum + static_cast<long long>(a) * profit[i]);
  }
};

// The types that can add worth to a bin at the profits `y`.
std::vector<int> worthwhile(const itemtypes &t, const std::vector<double> &y, std::uint64_t cap) {
  std::vector<int> use(t.weight.size(), 0);
  for (std::size_t i = 0; i < y.size(); ++i)
    use[i] = y[i] > 1e-12 && t.count[i] > 0 && t.weight[i] <= cap;
  return use;
}

// The most worth one bin can hold at the profits `y`, by a search of at most
// `nodes` steps (`exact` tells whether it finished); writes its counts.
double searchbin(const itemtypes &t, const std::vector<double> &y, std::uint64_t cap,
                 long long nodes, stepbudget &steps, std::vector<int> &counts, bool &exact) {
  const std::vector<int> use = worthwhile(t, y, cap);
  binsearch_float s{t,  y,     {}, cap, nodes, steps, 0, std::vector<int>(t.weight.size(), 0),
                    {}, false, {}, {}};
  for (std::size_t i = 0; i < use.size(); ++i)
    if (use[i])
      s.order.push_back(static_cast<int>(i));
  std::stable_sort(s.order.begin(), s.order.end(), [&](int a, int b) {
    const std::size_t x = static_cast<std::size_t>(a), z = static_cast<std::size_t>(b);
    return y[x] / static_cast<double>(t.weight[x]) > y[z] / static_cast<double>(t.weight[z]);
  });
  s.bestcount = s.cur;
  s.prepare();
  s.go(0, cap, 0);
  exact = !s.cut;
  counts = s.bestcount;
  return s.best;
}

// The same by a table over the capacity counted in units of `scale`: with the
// weights rounded up the bin found fits; rounded down, its worth is at least
// that of any bin.
double tablebinf(const itemtypes &t, const std::vector<double> &y, std::uint64_t cap,
                 std::uint64_t scale, bool up, stepbudget &steps, std::vector<int> &counts) {
  std::uint64_t units = 0;
  const std::vector<part> parts = splitparts(t, worthwhile(t, y, cap), cap, scale, up, units);
  if (parts.empty()) {
    counts.assign(t.weight.size(), 0);
    return 0;
  }
  steps.spent += static_cast<long long>(units * parts.size() / 8 + 1);
  return tablebin<double>(t, y, units, parts, &counts);
}

// The unit of weight that keeps a table over the capacity within `cells`.
std::uint64_t scalefor(const itemtypes &t, std::uint64_t cap, std::uint64_t cells) {
  std::uint64_t parts = 0;
  for (std::size_t i = 0; i < t.weight.size(); ++i) {
    std::uint64_t most =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(t.count[i]), cap / t.weight[i]);
    while (most > 0) {
      ++parts;
      most /= 2;
    }
  }
  const u128 all = static_cast<u128>(cap) * std::max<std::uint64_t>(parts, 1);
  return static_cast<std::uint64_t>((all + cells - 1) / cells);
}

// The revised simplex over the patterns found so far, its basis inverse kept
// whole (the rows are the item types, a few hundred at most).
struct master {
  const itemtypes &t;
  std::uint64_t cap;
  stepbudget &steps;
  std::size_t m;
  std::vector<double> demand;
  std::vector<pattern> pool;
  std::vector<int> head;    // per row: a pattern of the pool, or -1 - i for row i's surplus
  std::vector<double> binv; // the basis inverse, row by row
  std::vector<double> xb;   // the basic values
  std::vector<double> y;    // the duals
  std::vector<double> u;    // the entering column in terms of the basis
  int pivots = 0;
  std::vector<double> weight; // the Devex weight of each pattern of the pool
  std::vector<char> basic;    // whether each pattern of the pool is in the basis
  bool broken = false;
  double perturbed = 0; // what the demands were raised by in all

  master(const itemtypes &types, std::uint64_t capacity, stepbudget &budget)
      : t(types), cap(capacity), steps(budget), m(types.weight.size()), demand(m), head(m),
        binv(m * m, 0.0), xb(m), y(m), u(m) {
    for (std::size_t i = 0; i < m; ++i) {
      // Each demand a little above its count, by a different amount, so that
      // fewer bases are degenerate.
      demand[i] = t.count[i] + 1e-6 * (1 + static_cast<double>((i * 7919) % 101) / 101);
      perturbed += demand[i] - t.count[i];
      // A bin of one type alone, as many as fit (and are wanted).
      const int q = static_cast<int>(
          std::min<std::uint64_t>(static_cast<std::uint64_t>(t.count[i]), cap / t.weight[i]));
      pool.push_back({{static_cast<int>(i)}, {q}});
      head[i] = static_cast<int>(i);
      basic.push_back(1);
      weight.push_back(1.0);
      binv[i * m + i] = 1.0 / q;
      xb[i] = demand[i] / q;
    }
  }

  // Starts again from the basis of single-type bins, keeping the patterns
  // found, for the demands `count`: after a basis turned singular.
  void restart(const std::vector<int> &count) {
    std::fill(binv.begin(), binv.end(), 0.0);
    std::fill(basic.begin(), basic.end(), 0);
    std::fill(weight.begin(), weight.end(), 1.0);
    for (std::size_t i = 0; i < m; ++i) {
      head[i] = static_cast<int>(i);
      basic[i] = 1;
      binv[i * m + i] = 1.0 / pool[i].count[0];
    }
    pivots = 0;
    broken = false;
    setdemand(count);
    steps.spent += static_cast<long long>(m * m / 8 + 1);
  }

  double column(int c, std::size_t row) const {
    if (c < 0)
      return -1 - c == static_cast<int>(row) ? -1.0 : 0.0;
    const pattern &p = pool[static_cast<std::size_t>(c)];
    for (std::size_t k = 0; k < p.type.size(); ++k)
      if (p.type[k] == static_cast<int>(row))
        return p.count[k];
    return 0.0;
  }

  void duals() {
    std::fill(y.begin(), y.end(), 0.0);
    for (std::size_t r = 0; r < m; ++r)
      if (head[r] >= 0) {
        const double *row = &binv[r * m];
        for (std::size_t j = 0; j < m; ++j)
          y[j] += row[j];
      }
    steps.spent += static_cast<long long>(m * m / 64 + 1);
  }

  void express(int c) {
    if (c < 0) {
      const std::size_t i = static_cast<std::size_t>(-1 - c);
      for (std::size_t r = 0; r < m; ++r)
        u[r] = -binv[r * m + i];
      return;
    }
    const pattern &p = pool[static_cast<std::size_t>(c)];
    for (std::size_t r = 0; r < m; ++r) {
      double s = 0;
      for (std::size_t k = 0; k < p.type.size(); ++k)
        s += binv[r * m + static_cast<std::size_t>(p.type[k])] * p.count[k];
      u[r] = s;
    }
  }

  // The row that column `c` would replace (m when none: it is unbounded,
  // which a cover of fixed demands cannot be); leaves `u` expressing `c`.
  std::size_t leaving(int c) {
    express(c);
    std::size_t leave = m;
    double ratio = 0, size = 0;
    for (std::size_t r = 0; r < m; ++r)
      if (u[r] > 1e-9) {
        const double q = std::max(xb[r], 0.0) / u[r];
        if (leave == m || q < ratio - 1e-12 || (q <= ratio + 1e-12 && u[r] > size)) {
          leave = r;
          ratio = q;
          size = u[r];
        }
      }
    return leave;
  }

  // Brings column `c` into the basis; returns the column it replaced, or -1
  // when none can leave.
  long long enter(int c) {
    const std::size_t leave = leaving(c);
    if (leave == m)
      return -1;
    return pivot(c, leave);
  }

  // Brings column `c` (expressed in `u`) into the basis in place of row
  // `leave`'s; returns the column that left.
  long long pivot(int c, std::size_t leave) {
    const long long was = head[leave];
    const double ratio = xb[leave] / u[leave];
    const double piv = u[leave];
    double *lrow = &binv[leave * m];
    // Devex reference weights: how far each pattern's edge has grown against
    // the leaving row, so that pricing prefers steep edges to long ones.
    weight.resize(pool.size(), 1.0);
    basic.resize(pool.size(), 0);
    const double wq = weight[static_cast<std::size_t>(c)];
    for (std::size_t j = 0; j < pool.size(); ++j) {
      if (basic[j] || j == static_cast<std::size_t>(c))
        continue;
      const pattern &p = pool[j];
      double a = 0;
      for (std::size_t k = 0; k < p.type.size(); ++k)
        a += lrow[static_cast<std::size_t>(p.type[k])] * p.count[k];
      if (a != 0.0)
        weight[j] = std::max(weight[j], (a / piv) * (a / piv) * wq);
    }
    steps.spent += static_cast<long long>(pool.size() / 8 + 1);
    weight[static_cast<std::size_t>(was)] = std::max(wq / (piv * piv), 1.0);
    basic[static_cast<std::size_t>(was)] = 0;
    basic[static_cast<std::size_t>(c)] = 1;
    for (std::size_t j = 0; j < m; ++j)
      lrow[j] /= piv;
    for (std::size_t r = 0; r < m; ++r) {
      if (r == leave || u[r] == 0.0)
        continue;
      const double f = u[r];
      double *row = &binv[r * m];
      for (std::size_t j = 0; j < m; ++j)
        row[j] -= f * lrow[j];
      xb[r] -= f * ratio;
      if (xb[r] < 0 && xb[r] > -1e-9)
        xb[r] = 0;
    }
    xb[leave] = ratio;
    head[leave] = c;
    steps.spent += static_cast<long long>(m * m / 32 + 1);
    if (++pivots % 100 == 0)
      refactor();
    return was;
  }

  // Sets the demands (each raised a little, as in the constructor) and the
  // basic values they give; these may turn negative.
  void setdemand(const std::vector<int> &count) {
    perturbed = 0;
    for (std::size_t i = 0; i < m; ++i) {
      demand[i] = count[i] + 1e-6 * (1 + static_cast<double>((i * 7919) % 101) / 101);
      perturbed += demand[i] - count[i];
    }
    for (std::size_t r = 0; r < m; ++r) {
      double s = 0;
      for (std::size_t j = 0; j < m; ++j)
        s += binv[r * m + j] * demand[j];
      xb[r] = s < 0 && s > -1e-9 ? 0 : s;
    }
    steps.spent += static_cast<long long>(m * m / 64 + 1);
  }

  // The dual simplex over the pool: while a basic value is negative, the row
  // leaves for the pattern that keeps every reduced cost at least zero.
  // Returns false when it cannot (no pattern can take the row's place).
  bool dualsimplex() {
    for (;;) {
      if (steps.over() || broken)
        return false;
      std::size_t leave = m;
      for (std::size_t r = 0; r < m; ++r)
        if (xb[r] < -1e-9 && (leave == m || xb[r] < xb[leave]))
          leave = r;
      if (leave == m)
        return true;
      duals();
      const double *row = &binv[leave * m];
      int best = -1;
      double ratio = 0, size = 0;
      basic.resize(pool.size(), 0);
      for (std::size_t j = 0; j < pool.size(); ++j) {
        if (basic[j])
          continue;
        const pattern &p = pool[j];
        double a = 0, v = 0;
        for (std::size_t k = 0; k < p.type.size(); ++k) {
          a += row[static_cast<std::size_t>(p.type[k])] * p.count[k];
          v += y[static_cast<std::size_t>(p.type[k])] * p.count[k];
        }
        if (a >= -1e-9)
          continue;
        const double q = std::max(1 - v, 0.0) / -a;
        if (best < 0 || q < ratio - 1e-12 || (q <= ratio + 1e-12 && -a > size)) {
          best = static_cast<int>(j);
          ratio = q;
          size = -a;
        }
      }
      steps.spent += static_cast<long long>(pool.size() / 8 + 1);
      if (best < 0)
        return false;
      express(best);
      pivot(best, leave);
    }
  }

  // Inverts the basis afresh, so that rounding errors do not pile up.
  void refactor() {
    std::vector<double> a(m * m), inv(m * m, 0.0);
    for (std::size_t r = 0; r < m; ++r)
      for (std::size_t i = 0; i < m; ++i)
        a[i * m + r] = column(head[r], i);
    for (std::size_t i = 0; i < m; ++i)
      inv[i * m + i] = 1.0;
    for (std::size_t c = 0; c < m; ++c) {
      std::size_t p = c;
      for (std::size_t r = c + 1; r < m; ++r)
        if (std::fabs(a[r * m + c]) > std::fabs(a[p * m + c]))
          p = r;
      if (std::fabs(a[p * m + c]) < 1e-12) {
        broken = true;
        return;
      }
      if (p != c)
        for (std::size_t j = 0; j < m; ++j) {
          std::swap(a[p * m + j], a[c * m + j]);
          std::swap(inv[p * m + j], inv[c * m + j]);
        }
      const double piv = a[c * m + c];
      for (std::size_t j = 0; j < m; ++j) {
        a[c * m + j] /= piv;
        inv[c * m + j] /= piv;
      }
      for (std::size_t r = 0; r < m; ++r) {
        if (r == c)
          continue;
        const double f = a[r * m + c];
        if (f == 0.0)
          continue;
        for (std::size_t j = 0; j < m; ++j) {
          a[r * m + j] -= f * a[c * m + j];
          inv[r * m + j] -= f * inv[c * m + j];
        }
      }
    }
    binv.swap(inv);
    for (std::size_t r = 0; r < m; ++r) {
      double s = 0;
      for (std::size_t j = 0; j < m; ++j)
        s += binv[r * m + j] * demand[j];
      xb[r] = s < 0 && s > -1e-9 ? 0 : s;
    }
    steps.spent += static_cast<long long>(m * m * m / 32 + 1);
  }

  // The value of the basic solution, less what the raised demands add.
  double value() const {
    double z = 0;
    for (std::size_t r = 0; r < m; ++r)
      if (head[r] >= 0)
        z += xb[r];
    return z - perturbed;
  }
};

// Returns the largest worth of a bin: `profit` per item of each type, at
// most `count` of each, within `cap`; exact, in whole numbers. Returns -1
// when `nodes` search steps do not settle it.
long long bestbin(const itemtypes &types, const std::vector<long long> &profit, std::uint64_t cap,
                  long long nodes, stepbudget &steps) {
  std::vector<int> use(types.weight.size(), 0);
  for (std::size_t i = 0; i < use.size(); ++i)
    use[i] = profit[i] > 0 && types.count[i] > 0 && types.weight[i] <= cap;
  std::uint64_t units = 0;
  const std::vector<part> parts = splitparts(types, use, cap, 1, false, units);
  if (parts.empty())
    return 0;
  if (static_cast<u128>(cap) * parts.size() <= exacttablecells) {
    steps.spent += static_cast<long long>(static_cast<std::uint64_t>(cap) * parts.size() / 8);
    return tablebin<long long>(types, profit, cap, parts, nullptr);
  }
  binsearch_exact s{types, profit, {}, cap, nodes, steps, 0, false, {}, {}};
  for (std::size_t i = 0; i < use.size(); ++i)
    if (use[i])
      s.order.push_back(static_cast<int>(i));
  // Falling profit per weight, compared without division.
  std::stable_sort(s.order.begin(), s.order.end(), [&](int a, int b) {
    const std::size_t x = static_cast<std::size_t>(a), z = static_cast<std::size_t>(b);
    return static_cast<u128>(profit[x]) * types.weight[z] >
           static_cast<u128>(profit[z]) * types.weight[x];
  });
  s.prepare();
  s.go(0, cap, 0);
  return s.cut ? -1 : s.best;
}

// The bound that the duals `y` prove, in whole numbers: each dual is rounded
// down to a multiple of 2^-24, the best bin at those profits is found exactly,
// and the demand's worth is divided by it, rounding up.
int certify(const itemtypes &t, const std::vector<double> &y, std::uint64_t cap,
            stepbudget &steps) {
  std::vector<long long> profit(y.size());
  long long worth = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    profit[i] = y[i] > 0 ? static_cast<long long>(std::floor(y[i] * 16777216.0)) : 0;
    worth += profit[i] * t.count[i];
  }
  long long most = bestbin(t, profit, cap, 2000000, steps);
  if (most < 0) {
    // Too large to settle: the weights rounded down to coarse units give a
    // bin worth at least as much as any.
    std::uint64_t units = 0;
    std::vector<int> use(t.weight.size(), 0);
    for (std::size_t i = 0; i < use.size(); ++i)
      use[i] = profit[i] > 0 && t.count[i] > 0;
    const std::uint64_t scale = scalefor(t, cap, exacttablecells);
    const std::vector<part> parts = splitparts(t, use, cap, scale, false, units);
    steps.spent += static_cast<long long>(units * parts.size() / 8 + 1);
    most = tablebin<long long>(t, profit, units, parts, nullptr);
  }
  if (most <= 0)
    return 0;
  return static_cast<int>((worth + most - 1) / most);
}

} // namespace

itemtypes typesof(const std::vector<std::uint64_t> &w) {
  itemtypes t;
  for (std::uint64_t x : w) {
    if (!t.weight.empty() && t.weight.back() == x)
      ++t.count.back();
    else {
      t.weight.push_back(x);
      t.count.push_back(1);
    }
  }
  return t;
}

std::vector<pattern> patternsof(const std::vector<std::uint64_t> &w,
                                const std::vector<int> &binof) {
  int bins = 0;
  for (int b : binof)
    bins = std::max(bins, b + 1);
  std::vector<std::vector<int>> count(static_cast<std::size_t>(bins));
  int type = -1;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (i == 0 || w[i] != w[i - 1])
      ++type;
    std::vector<int> &c = count[static_cast<std::size_t>(binof[i])];
    if (c.empty() || c[c.size() - 2] != type) {
      c.push_back(type);
      c.push_back(0);
    }
    ++c.back();
  }
  std::vector<pattern> out(static_cast<std::size_t>(bins));
  for (std::size_t b = 0; b < out.size(); ++b)
    for (std::size_t k = 0; k < count[b].size(); k += 2) {
      out[b].type.push_back(count[b][k]);
      out[b].count.push_back(count[b][k + 1]);
    }
  return out;
}

namespace {

// What one run of column generation settled.
struct cgrun {
  double farley = 0;         // the best bound its duals gave
  std::vector<double> besty; // those duals, scaled so that no bin is worth more than one
  bool solved = false;       // no pattern is worth more than one: the relaxation is solved
};

// Column generation on `lp` for the demands of `types`: patterns enter while
// one worth more than one is found, until the bound reaches `enough`, or
// settles (reaches the value rounded up), or the value falls to `known`
// (then the bound cannot rise above it; a `known` below zero runs on until
// the relaxation is solved).
cgrun generate(master &lp, const itemtypes &types, std::uint64_t cap, int known, int enough,
               stepbudget &steps) {
  cgrun out;
  const std::size_t m = types.weight.size();
  std::vector<int> counts, overcounts;
  std::vector<double> ys(m);
  const std::uint64_t scale = scalefor(types, cap, 2000000);
  // The duals are priced between the current ones and those of the best
  // bound so far (Wentges' smoothing): it damps their swings, and the
  // relaxation settles in fewer rounds.
  const double alpha = 0.5;
  bool smooth = true;
  int quick = 0;
  auto add = [&](const std::vector<int> &cnt) {
    pattern p;
    for (std::size_t i = 0; i < m; ++i)
      if (cnt[i] > 0) {
        p.type.push_back(static_cast<int>(i));
        p.count.push_back(cnt[i]);
      }
    lp.pool.push_back(p);
    return lp.enter(static_cast<int>(lp.pool.size()) - 1) >= 0;
  };
  auto worthat = [&](const std::vector<int> &cnt, const std::vector<double> &y) {
    double v = 0;
    for (std::size_t i = 0; i < m; ++i)
      v += cnt[i] * y[i];
    return v;
  };
  for (;;) {
    if (steps.over() || lp.broken)
      break;
    lp.duals();
    // The patterns at hand first: the steepest of those worth more than one
    // at the current duals.
    int bestcol = -1;
    double bestscore = 0;
    lp.basic.resize(lp.pool.size(), 0);
    lp.weight.resize(lp.pool.size(), 1.0);
    for (std::size_t c = 0; c < lp.pool.size(); ++c) {
      if (lp.basic[c])
        continue;
      const pattern &p = lp.pool[c];
      double v = 0;
      for (std::size_t k = 0; k < p.type.size(); ++k)
        v += p.count[k] * lp.y[static_cast<std::size_t>(p.type[k])];
      if (v > 1 + 1e-9) {
        const double score = (v - 1) * (v - 1) / lp.weight[c];
        if (score > bestscore) {
          bestscore = score;
          bestcol = static_cast<int>(c);
        }
      }
    }
    steps.spent += static_cast<long long>(lp.pool.size() / 8 + 1);
    if (bestcol >= 0) {
      if (lp.enter(bestcol) < 0)
        break;
      continue;
    }
    const bool mixed = smooth && !out.besty.empty();
    for (std::size_t i = 0; i < m; ++i)
      ys[i] = mixed ? alpha * out.besty[i] + (1 - alpha) * lp.y[i] : lp.y[i];
    // A bin worth the most at `ys`: first a short search; then (and on
    // every eighth round regardless, for the bound) a table over the
    // capacity in coarse units, weights rounded up so that the bin fits, and
    // one with the weights rounded down, whose best is at least every bin's.
    bool exact = false;
    double most = searchbin(types, ys, cap, 400, steps, counts, exact);
    double over = exact ? most : -1;
    if (!exact && worthat(counts, lp.y) > 1 + 1e-7 && ++quick % 8 != 0) {
      smooth = true;
      if (!add(counts))
        break;
      continue;
    }
    if (!exact) {
      const double found = tablebinf(types, ys, cap, scale, true, steps, overcounts);
      if (found > most) {
        most = found;
        counts.swap(overcounts);
      }
      over = scale == 1 ? found : tablebinf(types, ys, cap, scale, false, steps, overcounts);
    }
    double worth = 0;
    for (std::size_t i = 0; i < m; ++i)
      worth += std::max(ys[i], 0.0) * types.count[i];
    // Any duals, scaled down to make every bin worth at most one, bound the
    // relaxation from below.
    if (over > 0 && worth / std::max(over, 1.0) > out.farley) {
      out.farley = worth / std::max(over, 1.0);
      out.besty = ys;
      for (double &v : out.besty)
        v = std::max(v, 0.0) / std::max(over, 1.0);
    }
    const double z = lp.value();
    // The value is that of the raised demands, less their sum: within some
    // 1e-4 of the relaxation's, which is enough to tell where it can go.
    const double settled = std::ceil(out.farley - 1e-6), reach = std::ceil(z - 1e-4);
    if (settled >= enough)
      break;
    if (known >= 0 && (settled >= reach || reach <= known)) {
      out.solved = settled >= reach;
      break;
    }
    // The bin found enters when it is worth more than one at the current
    // duals; when not, the smoothing misled, and the round is priced again
    // at the current duals alone.
    if (worthat(counts, lp.y) <= 1 + 1e-9) {
      if (mixed) {
        smooth = false;
        continue;
      }
      out.solved = over >= 0 && over <= 1 + 1e-9;
      break; // no better bin is known
    }
    smooth = true;
    if (!add(counts))
      break;
  }
  return out;
}

// The basic patterns and their values.
void basicsolution(const master &lp, std::vector<int> &cols, std::vector<double> &use) {
  cols.clear();
  use.clear();
  for (std::size_t r = 0; r < lp.m; ++r)
    if (lp.head[r] >= 0 && lp.xb[r] > 1e-9) {
      cols.push_back(lp.head[r]);
      use.push_back(lp.xb[r]);
    }
}

// Largest-first over the items left, as counts per type: the bins it needs.
int largestfirstcount(const itemtypes &t, const std::vector<int> &left, std::uint64_t cap,
                      std::vector<pattern> *bins) {
  std::vector<std::uint64_t> room;
  std::vector<std::vector<int>> what;
  for (std::size_t i = 0; i < t.weight.size(); ++i)
    for (int k = 0; k < left[i]; ++k) {
      std::size_t b = 0;
      while (b < room.size() && room[b] < t.weight[i])
        ++b;
      if (b == room.size()) {
        room.push_back(cap);
        what.emplace_back();
      }
      room[b] -= t.weight[i];
      what[b].push_back(static_cast<int>(i));
    }
  if (bins)
    for (const std::vector<int> &items : what) {
      pattern p;
      for (int i : items) {
        if (p.type.empty() || p.type.back() != i) {
          p.type.push_back(i);
          p.count.push_back(0);
        }
        ++p.count.back();
      }
      bins->push_back(p);
    }
  return static_cast<int>(room.size());
}

// The items of the counts `count` as weights in falling order, with the type
// of each.
void itemsof(const itemtypes &t, const std::vector<int> &count, std::vector<std::uint64_t> &w,
             std::vector<int> &type) {
  w.clear();
  type.clear();
  for (std::size_t i = 0; i < t.weight.size(); ++i)
    for (int k = 0; k < count[i]; ++k) {
      w.push_back(t.weight[i]);
      type.push_back(static_cast<int>(i));
    }
}

// The bins of a packing (bin 0, 1, ... of every item) as patterns.
std::vector<pattern> binsof(const std::vector<int> &binof, const std::vector<int> &type, int bins) {
  std::vector<pattern> out(static_cast<std::size_t>(bins));
  for (std::size_t j = 0; j < binof.size(); ++j) {
    pattern &p = out[static_cast<std::size_t>(binof[j])];
    if (p.type.empty() || p.type.back() != type[j]) {
      p.type.push_back(type[j]);
      p.count.push_back(0);
    }
    ++p.count.back();
  }
  return out;
}

// The dive: bins are fixed one after another as the relaxation guides. At
// every node the relaxation of the items left is solved again, its basis
// carried over (the dual simplex brings it back to the new demands); a node
// whose relaxation needs more bins than are left is given up. A node takes
// one of the patterns its solution uses: first a dive that takes the one
// used most; then dives that take the bin of the largest item left, of the
// patterns that hold it the one used most, and, in ever more places along
// the way, the next one instead (the patterns a node's earlier children took
// are not taken again below its later ones, so that each leads elsewhere).
struct diver {
  const itemtypes &types;
  std::uint64_t cap;
  int target;
  stepbudget &steps;
  master lp;
  itemtypes left;             // the items not yet in a fixed bin
  std::vector<pattern> fixed; // the fixed bins
  std::vector<pattern> found; // a packing into `target` bins, once found
  std::vector<pattern> near;  // the fewest bins found otherwise
  int nearbins = 1 << 30;
  int finishes = 12;    // how many times the searches may try to finish
  bool largest = false; // whether a node takes the bin of the largest item left

  diver(const itemtypes &t, std::uint64_t capacity, int bins, stepbudget &budget)
      : types(t), cap(capacity), target(bins), steps(budget), lp(t, capacity, budget), left(t) {}

  // Packs the items `count` into `room` bins: largest first, then the exact
  // search of bincomplete.h, then (when `search`) the search of binsearch.h,
  // each with a small share of the steps. Appends the bins to `bins`.
  bool pack(const std::vector<int> &count, int room, bool search, std::vector<pattern> &bins) {
    std::vector<pattern> rest;
    const int need = largestfirstcount(types, count, cap, &rest);
    if (need <= room) {
      bins.insert(bins.end(), rest.begin(), rest.end());
      return true;
    }
    std::vector<std::uint64_t> w;
    std::vector<int> type;
    itemsof(types, count, w, type);
    std::vector<int> binof;
    stepbudget share;
    share.spent = steps.spent;
    share.limit = std::min(steps.limit, steps.spent + 200000);
    const completion c = completebins(w, cap, room, share, binof);
    steps.spent = share.spent;
    if (c == completion::found) {
      const std::vector<pattern> got = binsof(binof, type, room);
      for (const pattern &p : got)
        if (!p.type.empty())
          bins.push_back(p);
      return true;
    }
    if (c == completion::impossible || !search)
      return false;
    binof.assign(w.size(), 0);
    {
      std::vector<int> next(types.weight.size(), 0);
      std::vector<std::size_t> firstof(types.weight.size(), 0);
      for (std::size_t i = 0, at = 0; i < types.weight.size(); ++i) {
        firstof[i] = at;
        at += static_cast<std::size_t>(count[i]);
      }
      for (std::size_t b = 0; b < rest.size(); ++b)
        for (std::size_t k = 0; k < rest[b].type.size(); ++k)
          for (int n = 0; n < rest[b].count[k]; ++n) {
            const std::size_t i = static_cast<std::size_t>(rest[b].type[k]);
            binof[firstof[i] + static_cast<std::size_t>(next[i]++)] = static_cast<int>(b);
          }
    }
    share.spent = steps.spent;
    share.limit = std::min(steps.limit, steps.spent + 300000);
    const int got = packdown(w, cap, binof, room, share, 7);
    steps.spent = share.spent;
    if (got > room)
      return false;
    const std::vector<pattern> packed = binsof(binof, type, got);
    bins.insert(bins.end(), packed.begin(), packed.end());
    return true;
  }

  void fix(const pattern &p, int copies, int sign) {
    for (std::size_t k = 0; k < p.type.size(); ++k)
      left.count[static_cast<std::size_t>(p.type[k])] -= sign * copies * p.count[k];
    if (sign > 0)
      for (int c = 0; c < copies; ++c)
        fixed.push_back(p);
    else
      fixed.resize(fixed.size() - static_cast<std::size_t>(copies));
    lp.setdemand(left.count);
  }

  // Pattern `q` cut down to what is left of `count`; `copies` at most as
  // many as those allow.
  static pattern within(const pattern &q, const std::vector<int> &count, int &copies) {
    pattern p;
    for (std::size_t k = 0; k < q.type.size(); ++k) {
      const int have = count[static_cast<std::size_t>(q.type[k])];
      const int take = std::min(q.count[k], have);
      if (take > 0) {
        p.type.push_back(q.type[k]);
        p.count.push_back(take);
        copies = std::min(copies, have / take);
      }
    }
    return p;
  }

  // Patterns a node's siblings tried before it: its subtree does not fix
  // them again, so that a discrepancy leads somewhere else.
  std::vector<pattern> tabu;
  static bool same(const pattern &a, const pattern &b) {
    return a.type == b.type && a.count == b.count;
  }
  bool istabu(const pattern &p) const {
    for (const pattern &q : tabu)
      if (same(p, q))
        return true;
    return false;
  }

  bool node(int discrepancies) {
    // A basis that turned singular, or that the dual simplex cannot bring
    // back to the demands, is started afresh from single-type bins (which
    // meet any demands), the patterns found kept.
    if (lp.broken || (!lp.dualsimplex() && !steps.over()))
      lp.restart(left.count);
    if (steps.over())
      return false;
    // The relaxation of what is left must fit the bins left.
    const int room = target - static_cast<int>(fixed.size());
    const cgrun run = generate(lp, left, cap, -1, room + 1, steps);
    if (std::ceil(run.farley - 1e-6) > room || room < 0)
      return false;
    if (run.solved && std::ceil(lp.value() - 1e-4) > room)
      return false;
    // The items left, packed largest first, may already fit.
    std::vector<pattern> rest;
    const int need = largestfirstcount(types, left.count, cap, &rest);
    if (static_cast<int>(fixed.size()) + need < nearbins) {
      nearbins = static_cast<int>(fixed.size()) + need;
      near = fixed;
      near.insert(near.end(), rest.begin(), rest.end());
    }
    if (need <= room) {
      found = near;
      return true;
    }
    std::vector<int> cols;
    std::vector<double> use;
    basicsolution(lp, cols, use);
    // The solution rounded down takes the bins it uses whole; what is left
    // over is a few bins' worth, which the searches may pack into the bins
    // left over.
    {
      std::vector<int> count = left.count;
      std::vector<pattern> bins;
      for (std::size_t o = 0; o < cols.size(); ++o) {
        int copies = static_cast<int>(std::floor(use[o] + 1e-6));
        if (copies < 1)
          continue;
        const pattern p = within(lp.pool[static_cast<std::size_t>(cols[o])], count, copies);
        if (p.type.empty() || copies < 1)
          continue;
        for (std::size_t k = 0; k < p.type.size(); ++k)
          count[static_cast<std::size_t>(p.type[k])] -= copies * p.count[k];
        for (int c = 0; c < copies; ++c)
          bins.push_back(p);
      }
      const int spare = room - static_cast<int>(bins.size());
      if (!bins.empty() && spare >= 0 && spare <= 12 && pack(count, spare, false, bins)) {
        found = fixed;
        found.insert(found.end(), bins.begin(), bins.end());
        return true;
      }
    }
    // Near the bottom, the searches over bins may finish what the dive began.
    if (need == room + 1 && room <= 40 && finishes > 0) {
      --finishes;
      std::vector<pattern> bins;
      if (pack(left.count, room, true, bins)) {
        found = fixed;
        found.insert(found.end(), bins.begin(), bins.end());
        return true;
      }
    }
    std::vector<std::size_t> order(cols.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return use[a] > use[b]; });
    if (largest) {
      // The patterns that hold the largest item left come first, by use; the
      // others follow, for a node where few do.
      std::size_t first = 0;
      while (first < left.count.size() && left.count[first] == 0)
        ++first;
      std::vector<std::size_t> keep, others;
      for (std::size_t o : order) {
        const pattern &q = lp.pool[static_cast<std::size_t>(cols[o])];
        if (!q.type.empty() && q.type[0] == static_cast<int>(first) && use[o] > 1e-9)
          keep.push_back(o);
        else
          others.push_back(o);
      }
      keep.insert(keep.end(), others.begin(), others.end());
      order.swap(keep);
    }
    int tried = 0;
    std::size_t pushed = 0;
    for (std::size_t o : order) {
      if (tried > discrepancies || steps.over())
        break;
      // The pattern as a bin of what is left of each type.
      int copies = use[o] >= 1 - 1e-6 ? static_cast<int>(std::floor(use[o] + 1e-6)) : 1;
      const pattern p = within(lp.pool[static_cast<std::size_t>(cols[o])], left.count, copies);
      if (p.type.empty() || copies < 1 || istabu(p))
        continue;
      fix(p, copies, 1);
      if (node(discrepancies - tried))
        return true;
      fix(p, copies, -1);
      tabu.push_back(p);
      ++pushed;
      ++tried;
    }
    tabu.resize(tabu.size() - pushed);
    return false;
  }
};

} // namespace

lpresult lpsolve(const itemtypes &types, std::uint64_t cap, int known, int enough,
                 stepbudget &steps, const std::vector<pattern> &start) {
  lpresult out;
  const std::size_t m = types.weight.size();
  if (m == 0)
    return out;
  master lp(types, cap, steps);
  for (const pattern &p : start)
    lp.pool.push_back(p);
  const cgrun run = generate(lp, types, cap, known, enough, steps);
  out.solved = run.solved;
  out.value = lp.value();
  if (!run.besty.empty())
    out.bound = certify(types, run.besty, cap, steps);
  std::vector<int> cols;
  basicsolution(lp, cols, out.use);
  for (int c : cols)
    out.patterns.push_back(lp.pool[static_cast<std::size_t>(c)]);
  return out;
}

bool lpdive(const itemtypes &types, std::uint64_t cap, int target, int discrepancies,
            stepbudget &steps, const std::vector<pattern> &start, std::vector<pattern> &bins) {
  if (types.weight.empty())
    return false;
  diver d(types, cap, target, steps);
  for (const pattern &p : start)
    d.lp.pool.push_back(p);
  // One dive on the patterns used most; then by the largest item's bin,
  // fewer discrepancies first: each round takes the dive again from the top,
  // allowing one more.
  bool ok = d.node(0);
  d.largest = true;
  for (int k = 0; k <= discrepancies && !ok && !steps.over(); ++k)
    ok = d.node(k);
  bins = ok ? d.found : d.near;
  return ok;
}
