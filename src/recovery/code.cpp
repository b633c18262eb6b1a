#include "recovery/code.h"

#include <algorithm>

namespace recovery {

namespace {

// Runs the kernel over a range whose pieces may end early: the range is cut
// where a piece ends, and in each part the pieces that ended are zeros
// (null sources), so no byte of padding is ever made.
void dotpieces(const gftables &t, const piece *pieces, std::size_t length, std::uint8_t *const *out,
               bool add, kernel with) {
  std::vector<std::size_t> cuts{0, length};
  for (std::size_t c = 0; c < t.columns(); ++c)
    if (pieces[c].length < length)
      cuts.push_back(pieces[c].length);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<const std::uint8_t *> source(t.columns());
  std::vector<std::uint8_t *> destination(t.rows());
  for (std::size_t p = 0; p + 1 < cuts.size(); ++p) {
    const std::size_t from = cuts[p], to = cuts[p + 1];
    for (std::size_t c = 0; c < t.columns(); ++c)
      source[c] = pieces[c].length > from ? pieces[c].data + from : nullptr;
    for (std::size_t r = 0; r < t.rows(); ++r)
      destination[r] = out[r] + from;
    gfdot(t, source.data(), destination.data(), to - from, add, with);
  }
}

std::vector<std::uint8_t> cauchyrows(unsigned n, unsigned k) {
  std::vector<std::uint8_t> m(std::size_t(k) * n);
  for (unsigned j = 0; j < k; ++j)
    for (unsigned i = 0; i < n; ++i)
      m[std::size_t(j) * n + i] = cauchy(n, j, i);
  return m;
}

// Row `stream` of the group's (n + k) x n matrix: a unit row for a data
// stream, the Cauchy row for a recovery stream.
std::vector<std::uint8_t> generatorrow(unsigned n, unsigned stream) {
  std::vector<std::uint8_t> row(n, 0);
  if (stream < n)
    row[stream] = 1;
  else
    for (unsigned i = 0; i < n; ++i)
      row[i] = cauchy(n, stream - n, i);
  return row;
}

} // namespace

std::uint8_t cauchy(unsigned n, unsigned j, unsigned i) {
  return gfinv(static_cast<std::uint8_t>((n + j) ^ i));
}

bool valid(unsigned n, unsigned k) {
  return n >= 1 && k >= 1 && n + k <= maxstreams;
}

encoder::encoder(unsigned n, unsigned k) : n_(n), k_(k), tables_(cauchyrows(n, k).data(), k, n) {}

void encoder::encode(const piece *data, std::size_t length, std::uint8_t *const *recovery,
                     kernel with) const {
  dotpieces(tables_, data, length, recovery, false, with);
}

bool invert(std::vector<std::uint8_t> m, unsigned n, std::vector<std::uint8_t> &inverse) {
  // Gauss-Jordan elimination; in GF(2^8) subtraction is xor and every
  // step is exact.
  inverse.assign(std::size_t(n) * n, 0);
  for (unsigned i = 0; i < n; ++i)
    inverse[std::size_t(i) * n + i] = 1;
  for (unsigned col = 0; col < n; ++col) {
    unsigned pivot = col;
    while (pivot < n && m[std::size_t(pivot) * n + col] == 0)
      ++pivot;
    if (pivot == n)
      return false;
    if (pivot != col)
      for (unsigned x = 0; x < n; ++x) {
        std::swap(m[std::size_t(pivot) * n + x], m[std::size_t(col) * n + x]);
        std::swap(inverse[std::size_t(pivot) * n + x], inverse[std::size_t(col) * n + x]);
      }
    const std::uint8_t scale = gfinv(m[std::size_t(col) * n + col]);
    for (unsigned x = 0; x < n; ++x) {
      m[std::size_t(col) * n + x] = gfmul(m[std::size_t(col) * n + x], scale);
      inverse[std::size_t(col) * n + x] = gfmul(inverse[std::size_t(col) * n + x], scale);
    }
    for (unsigned r = 0; r < n; ++r) {
      const std::uint8_t f = m[std::size_t(r) * n + col];
      if (r == col || f == 0)
        continue;
      for (unsigned x = 0; x < n; ++x) {
        m[std::size_t(r) * n + x] ^= gfmul(f, m[std::size_t(col) * n + x]);
        inverse[std::size_t(r) * n + x] ^= gfmul(f, inverse[std::size_t(col) * n + x]);
      }
    }
  }
  return true;
}

rebuild::rebuild(unsigned n, unsigned k, const std::vector<unsigned> &present,
                 const std::vector<unsigned> &wanted)
    : n_(n), k_(k), wanted_(wanted), all_(nullptr, 0, 0) {
  std::vector<unsigned> order = present;
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  order.erase(std::remove_if(order.begin(), order.end(), [&](unsigned s) { return s >= n + k; }),
              order.end());
  if (!valid(n, k) || order.size() < n)
    return;
  // The data streams sort first; any n rows of the matrix are independent,
  // so the first n present do.
  used_.assign(order.begin(), order.begin() + n);
  std::vector<std::uint8_t> sub(std::size_t(n) * n), inverse;
  for (unsigned r = 0; r < n; ++r) {
    const std::vector<std::uint8_t> row = generatorrow(n, used_[r]);
    std::copy(row.begin(), row.end(), sub.begin() + std::size_t(r) * n);
  }
  if (!invert(sub, n, inverse))
    return;
  // A wanted stream's bytes are its generator row times the data, and the
  // data are the inverse times the streams used: its row over them is the
  // product of the two.
  rows_.assign(wanted_.size() * n, 0);
  for (std::size_t w = 0; w < wanted_.size(); ++w) {
    if (wanted_[w] >= n + k)
      return;
    const std::vector<std::uint8_t> g = generatorrow(n, wanted_[w]);
    for (unsigned u = 0; u < n; ++u) {
      std::uint8_t sum = 0;
      for (unsigned i = 0; i < n; ++i)
        sum ^= gfmul(g[i], inverse[std::size_t(i) * n + u]);
      rows_[w * n + u] = sum;
    }
  }
  all_ = gftables(rows_.data(), wanted_.size(), n);
  std::vector<std::uint8_t> column(wanted_.size());
  for (unsigned u = 0; u < n; ++u) {
    for (std::size_t w = 0; w < wanted_.size(); ++w)
      column[w] = rows_[w * n + u];
    columns_.emplace_back(column.data(), wanted_.size(), 1);
  }
  possible_ = true;
}

std::uint8_t rebuild::coefficient(std::size_t w, unsigned stream) const {
  const auto at = std::find(used_.begin(), used_.end(), stream);
  if (!possible_ || at == used_.end())
    return 0;
  return rows_[w * n_ + std::size_t(at - used_.begin())];
}

void rebuild::decode(const piece *used, std::size_t length, std::uint8_t *const *out,
                     kernel with) const {
  if (possible_)
    dotpieces(all_, used, length, out, false, with);
}

void rebuild::share(unsigned stream, const piece &p, std::size_t length, std::uint8_t *const *sums,
                    kernel with) const {
  const auto at = std::find(used_.begin(), used_.end(), stream);
  if (!possible_ || at == used_.end())
    return;
  dotpieces(columns_[std::size_t(at - used_.begin())], &p, length, sums, true, with);
}

accumulator::accumulator(const rebuild &plan, std::size_t length)
    : plan_(plan), length_(length), added_(plan.used().size(), false),
      sums_(plan.wanted().size(), std::vector<std::uint8_t>(length, 0)) {}

bool accumulator::add(unsigned stream, const piece &p, kernel with) {
  const auto at = std::find(plan_.used().begin(), plan_.used().end(), stream);
  if (!plan_.possible() || at == plan_.used().end() ||
      added_[std::size_t(at - plan_.used().begin())])
    return false;
  added_[std::size_t(at - plan_.used().begin())] = true;
  std::vector<std::uint8_t *> out;
  for (std::vector<std::uint8_t> &s : sums_)
    out.push_back(s.data());
  plan_.share(stream, p, length_, out.data(), with);
  return true;
}

std::size_t accumulator::needed() const {
  return std::size_t(std::count(added_.begin(), added_.end(), false));
}

} // namespace recovery
