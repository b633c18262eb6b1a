/*
 * Checks the recovery code against plain reference arithmetic rather than another library. slowmul
 * multiplies bytes in GF(2^8) bit by bit, reducing by the polynomial 0x11d. group builds n data
 * streams of mixed lengths plus k recovery streams computed byte by byte from recovery::cauchy
 * coefficients, a shorter stream counting as zeros past its end. The tests compare gfmul, gfinv
 * and every supported gfdot kernel with that arithmetic. They then check that encoder, rebuild and
 * accumulator reproduce group's bytes for random ranges and every loss of up to k streams, and
 * that impossible rebuilds are refused.
 */
#include "recovery/code.h"
#include "recovery/gf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// The product in GF(2^8) by shifts and the polynomial, as on paper.
std::uint8_t slowmul(std::uint8_t a, std::uint8_t b) {
  // x holds a times 2 to the power bit, and a shift reaching bit 8 is reduced by XOR with 0x11d.
  // For a 0x80 and b 2: bit 0 adds nothing, x becomes 0x100 then 0x1d, bit 1 adds it, giving 0x1d.
  unsigned p = 0, x = a;
  for (unsigned bit = 0; bit < 8; ++bit) {
    if (b & (1u << bit))
      p ^= x;
    x <<= 1;
    if (x & 0x100)
      x ^= 0x11d;
  }
  return static_cast<std::uint8_t>(p);
}

// Only kernels this machine supports are tested; each test repeats its cases once per kernel.
std::vector<recovery::kernel> kernels() {
  std::vector<recovery::kernel> all;
  for (recovery::kernel k :
       {recovery::kernel::portable, recovery::kernel::ssse3, recovery::kernel::avx2})
    if (recovery::supported(k))
      all.push_back(k);
  return all;
}

bytes randombytes(std::mt19937 &random, std::size_t n) {
  bytes b(n);
  for (std::uint8_t &x : b)
    x = static_cast<std::uint8_t>(random());
  return b;
}

// A group's streams: n data streams of random lengths (one of them the
// longest, `longest` bytes) and their k recovery streams as the formula
// gives them, byte by byte, each `longest` bytes.
struct group {
  unsigned n, k;
  std::vector<bytes> streams;
  // Length of the longest data stream and of every recovery stream.
  std::size_t longest;
  group(unsigned n_, unsigned k_, std::size_t longest_, std::mt19937 &random)
      : n(n_), k(k_), longest(longest_) {
    for (unsigned i = 0; i < n; ++i)
      streams.push_back(randombytes(random, i == 0 ? longest : random() % (longest + 1)));
    // The shuffle runs before parity is computed, so coefficient index i matches each stream's
    // final position; it also puts the longest stream anywhere.
    std::shuffle(streams.begin(), streams.end(), random);
    for (unsigned j = 0; j < k; ++j) {
      // Starting from longest zeros and summing each stream only over its own length treats
      // shorter streams as zero-padded; recovery stream j is appended at index n + j.
      bytes r(longest, 0);
      for (unsigned i = 0; i < n; ++i)
        for (std::size_t x = 0; x < streams[i].size(); ++x)
          r[x] ^= slowmul(recovery::cauchy(n, j, i), streams[i][x]);
      streams.push_back(r);
    }
  }
  // Stream s over [from, from + length): its bytes there, as a piece.
  recovery::piece at(unsigned s, std::size_t from) const {
    // The piece runs from `from` to the stream's end, possibly past the requested range; a start
    // at or past the end gives an empty piece, which the code must read as zeros.
    const bytes &b = streams[s];
    return from < b.size() ? recovery::piece{b.data() + from, b.size() - from} : recovery::piece{};
  }
  // Stream s over [from, to), padded with zeros.
  bytes padded(unsigned s, std::size_t from, std::size_t to) const {
    bytes b(to - from, 0);
    for (std::size_t x = from; x < to && x < streams[s].size(); ++x)
      b[x - from] = streams[s][x];
    return b;
  }
};

TEST(RecoveryTest, FieldProductsAndInversesAreThoseOfThePolynomial) {
  for (unsigned a = 0; a < 256; ++a)
    for (unsigned b = 0; b < 256; ++b)
      ASSERT_EQ(recovery::gfmul(std::uint8_t(a), std::uint8_t(b)),
                slowmul(std::uint8_t(a), std::uint8_t(b)))
          << a << " * " << b;
  for (unsigned a = 1; a < 256; ++a)
    ASSERT_EQ(slowmul(std::uint8_t(a), recovery::gfinv(std::uint8_t(a))), 1) << a;
  // The coefficients as the format states them, for one small group.
  EXPECT_EQ(recovery::cauchy(4, 0, 0), recovery::gfinv(4));
  EXPECT_EQ(recovery::cauchy(4, 1, 3), recovery::gfinv(5 ^ 3));
  EXPECT_EQ(recovery::gfinv(1), 1);
  // By hand: 2 times 0x8e is 0x11c, and reducing by 0x11d leaves 1.
  EXPECT_EQ(recovery::gfinv(2), 0x8e);
}

TEST(RecoveryTest, EveryKernelGivesTheProductsOnPaper) {
  std::mt19937 random(11);
  struct row {
    std::size_t rows, columns, length;
    bool add;
    int nulls; // sources that are null (all zeros)
  };
  // Lengths such as 31, 32, 33, 63 and 257 sit either side of powers of two; nulls makes the first
  // sources null, all five in the last row, where the output must come out all zeros.
  const row rows[] = {
      {1, 1, 0, false, 0},     {1, 1, 1, false, 0}, {2, 10, 31, false, 0},  {2, 10, 32, true, 0},
      {3, 7, 33, false, 2},    {4, 4, 63, true, 1}, {5, 3, 100, false, 0},  {9, 2, 257, true, 0},
      {2, 10, 4099, false, 3}, {6, 1, 17, true, 1}, {1, 255, 77, false, 0}, {2, 5, 1000, false, 5},
  };
  for (const recovery::kernel k : kernels())
    for (const row &r : rows) {
      SCOPED_TRACE(std::string(recovery::kernelname(k)) + " " + std::to_string(r.rows) + "x" +
                   std::to_string(r.columns) + " length " + std::to_string(r.length));
      const bytes matrix = randombytes(random, r.rows * r.columns);
      std::vector<bytes> src, dst, want;
      std::vector<const std::uint8_t *> sp;
      std::vector<std::uint8_t *> dp;
      for (std::size_t c = 0; c < r.columns; ++c)
        src.push_back(randombytes(random, r.length));
      for (std::size_t c = 0; c < r.columns; ++c)
        sp.push_back(int(c) < r.nulls ? nullptr : src[c].data());
      for (std::size_t d = 0; d < r.rows; ++d) {
        dst.push_back(randombytes(random, r.length));
        // With add set the expected bytes start from the destination's own random contents, which
        // gfdot must XOR into; without it they start from zero, so gfdot must overwrite them.
        want.push_back(r.add ? dst.back() : bytes(r.length, 0));
        for (std::size_t c = 0; c < r.columns; ++c)
          if (sp[c])
            for (std::size_t x = 0; x < r.length; ++x)
              want[d][x] ^= slowmul(matrix[d * r.columns + c], src[c][x]);
      }
      for (bytes &d : dst)
        dp.push_back(d.data());
      recovery::gfdot(recovery::gftables(matrix.data(), r.rows, r.columns), sp.data(), dp.data(),
                      r.length, r.add, k);
      EXPECT_EQ(dst, want);
    }
}

TEST(RecoveryTest, PiecesAtAnyRangeEncodeAsTheWholeStreams) {
  std::mt19937 random(5);
  for (const unsigned n : {4u, 10u}) {
    const group g(n, 2, 5000 + random() % 3000, random);
    const recovery::encoder code(n, 2);
    for (const recovery::kernel k : kernels())
      for (int round = 0; round < 20; ++round) {
        // from and to may be equal, giving an empty range, and from may equal longest, where every
        // piece is empty.
        std::size_t from = random() % (g.longest + 1), to = random() % (g.longest + 1);
        if (from > to)
          std::swap(from, to);
        SCOPED_TRACE(std::string(recovery::kernelname(k)) + " n " + std::to_string(n) + " [" +
                     std::to_string(from) + ", " + std::to_string(to) + ")");
        std::vector<recovery::piece> data;
        for (unsigned i = 0; i < n; ++i)
          data.push_back(g.at(i, from));
        // The outputs are filled with 0xaa and 0x55 first so any byte encode leaves unwritten
        // shows as a mismatch.
        bytes r0(to - from, 0xaa), r1(to - from, 0x55);
        std::uint8_t *out[] = {r0.data(), r1.data()};
        code.encode(data.data(), to - from, out, k);
        EXPECT_EQ(r0, g.padded(n, from, to));
        EXPECT_EQ(r1, g.padded(n + 1, from, to));
      }
  }
}

// Every subset of 0..total-1 with at most `most` members.
std::vector<std::vector<unsigned>> losses(unsigned total, unsigned most) {
  std::vector<std::vector<unsigned>> all;
  // Every mask of total bits is tried, including the empty set; the largest group here, 10 + 2,
  // gives 4096 masks.
  for (unsigned mask = 0; mask < (1u << total); ++mask) {
    std::vector<unsigned> lost;
    for (unsigned s = 0; s < total; ++s)
      if (mask & (1u << s))
        lost.push_back(s);
    if (lost.size() <= most)
      all.push_back(lost);
  }
  return all;
}

TEST(RecoveryTest, AnyKLostStreamsOfAGroupComeBackFromTheOthers) {
  struct row {
    unsigned n, k;
    std::size_t longest;
  };
  const row rows[] = {{10, 2, 3001}, {4, 2, 4096}, {4, 3, 777}, {1, 1, 50}, {2, 4, 129}};
  std::mt19937 random(7);
  for (const row &r : rows) {
    const group g(r.n, r.k, r.longest, random);
    // Each loss of at most k streams, none included, must rebuild from exactly n of the remaining
    // streams.
    for (const std::vector<unsigned> &lost : losses(r.n + r.k, r.k)) {
      std::string name = std::to_string(r.n) + "+" + std::to_string(r.k) + " lost";
      for (unsigned s : lost)
        name += " " + std::to_string(s);
      SCOPED_TRACE(name);
      std::vector<unsigned> present;
      for (unsigned s = 0; s < r.n + r.k; ++s)
        if (std::find(lost.begin(), lost.end(), s) == lost.end())
          present.push_back(s);
      const recovery::rebuild plan(r.n, r.k, present, lost);
      ASSERT_TRUE(plan.possible());
      ASSERT_EQ(plan.used().size(), r.n);
      // A random range of the group, from the pieces of the streams used.
      std::size_t from = random() % (g.longest + 1), to = random() % (g.longest + 1);
      if (from > to)
        std::swap(from, to);
      std::vector<recovery::piece> used;
      for (unsigned s : plan.used())
        used.push_back(g.at(s, from));
      std::vector<bytes> out(lost.size(), bytes(to - from, 0x33));
      std::vector<std::uint8_t *> op;
      for (bytes &o : out)
        op.push_back(o.data());
      // decode runs here without a kernel argument; out is prefilled with 0x33 so unwritten bytes
      // show.
      plan.decode(used.data(), to - from, op.data());
      for (std::size_t w = 0; w < lost.size(); ++w)
        EXPECT_EQ(out[w], g.padded(lost[w], from, to)) << "stream " << lost[w];
      // The same range summed from shares that come in a random order, one
      // of them offered twice and one stream that is not used offered too.
      std::vector<unsigned> order = plan.used();
      std::shuffle(order.begin(), order.end(), random);
      // The accumulator takes the plan's shares one at a time in any order; needed counts down
      // from n, and the sums must match decode once it reaches 0.
      recovery::accumulator sums(plan, to - from);
      for (std::size_t u = 0; u < order.size(); ++u) {
        EXPECT_EQ(sums.needed(), r.n - u);
        EXPECT_TRUE(sums.add(order[u], g.at(order[u], from)));
        // Re-offering the first share after each add, including straight after it is taken, must
        // be refused every time.
        EXPECT_FALSE(sums.add(order[0], g.at(order[0], from)));
      }
      if (!lost.empty()) {
        // A lost stream is not among those used, so it is refused.
        EXPECT_FALSE(sums.add(lost[0], g.at(lost[0], from)));
      }
      EXPECT_EQ(sums.needed(), 0u);
      for (std::size_t w = 0; w < lost.size(); ++w)
        EXPECT_EQ(sums.sum(w), g.padded(lost[w], from, to)) << "stream " << lost[w];
    }
  }
}

TEST(RecoveryTest, MoreLossesThanRecoveryStreamsCannotBeRebuilt) {
  struct row {
    unsigned n, k;
    std::vector<unsigned> present;
  };
  // In order: only 9 of the 10 needed streams; 0 and 5 counted once give 2 of 4; 9 and 200 lie
  // beyond the 6 streams of a 4 + 2 group, leaving 3; no data streams; and 250 + 10 streams,
  // refused as too many.
  const row rows[] = {
      {10, 2, {0, 1, 2, 3, 4, 5, 6, 7, 10}},
      {4, 2, {0, 5, 5, 5}},      // one stream read several times counts once
      {4, 2, {0, 1, 2, 9, 200}}, // streams beyond the group count not
      {0, 2, {0, 1}},            // no group
      {250, 10, {}},             // too many streams
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::to_string(r.n) + "+" + std::to_string(r.k));
    const recovery::rebuild plan(r.n, r.k, r.present, {0});
    EXPECT_FALSE(plan.possible());
    // An impossible plan yields 0 for any coefficient asked of it.
    EXPECT_EQ(plan.coefficient(0, 0), 0);
  }
}

TEST(RecoveryTest, TheLargestGroupInvertsExactly) {
  // 200 data streams, 55 recovery: the last 55 data streams lost, rebuilt
  // from the first 145 and every recovery stream.
  const unsigned n = 200, k = 55;
  std::mt19937 random(3);
  const group g(n, k, 64, random);
  // Losing streams 145 to 199 leaves 145 data and 55 recovery streams, exactly n, so every
  // recovery row enters the matrix to invert, 255 streams in all.
  std::vector<unsigned> present, lost;
  for (unsigned s = 0; s < n + k; ++s)
    (s >= n - k && s < n ? lost : present).push_back(s);
  const recovery::rebuild plan(n, k, present, lost);
  ASSERT_TRUE(plan.possible());
  std::vector<recovery::piece> used;
  for (unsigned s : plan.used())
    used.push_back(g.at(s, 0));
  std::vector<bytes> out(k, bytes(g.longest));
  std::vector<std::uint8_t *> op;
  for (bytes &o : out)
    op.push_back(o.data());
  plan.decode(used.data(), g.longest, op.data());
  for (std::size_t w = 0; w < k; ++w)
    EXPECT_EQ(out[w], g.padded(lost[w], 0, g.longest)) << "stream " << lost[w];
}

} // namespace
