// The recovery code against an erasure-code library built independently
// (ISA-L, test-only): the same field, the same matrix, the same bytes, so
// that recovery discs made by any build, or by a short script following the
// README, repair on any other.
#include "recovery/code.h"
#include "recovery/gf.h"

#include <isa-l/erasure_code.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// Only kernels that recovery::supported reports for this machine are returned, so each test below
// loops over what can run here and skips the rest rather than failing.
std::vector<recovery::kernel> kernels() {
  std::vector<recovery::kernel> all;
  for (recovery::kernel k :
       {recovery::kernel::portable, recovery::kernel::ssse3, recovery::kernel::avx2})
    if (recovery::supported(k))
      all.push_back(k);
  return all;
}

// All 65536 products are compared with the library's gf_mul; the first mismatch stops the test and
// prints the pair.
TEST(RecoveryIsalTest, TheFieldIsTheLibrarys) {
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b)
      ASSERT_EQ(recovery::gfmul(std::uint8_t(a), std::uint8_t(b)),
                gf_mul(std::uint8_t(a), std::uint8_t(b)))
          << a << " * " << b;
    // Zero has no inverse, so inverses are compared for a from 1 to 255 only.
    if (a) {
      ASSERT_EQ(recovery::gfinv(std::uint8_t(a)), gf_inv(std::uint8_t(a))) << a;
    }
  }
}

TEST(RecoveryIsalTest, TheCoefficientsAreTheLibrarysCauchyRows) {
  for (const auto &[n, k] :
       std::vector<std::pair<unsigned, unsigned>>{{10, 2}, {4, 2}, {1, 1}, {200, 55}}) {
    SCOPED_TRACE(std::to_string(n) + "+" + std::to_string(k));
    // The library's matrix has n + k rows of n bytes, the top n being the identity for the data
    // streams. Recovery stream j uses row n + j, so for n 4, j 1, i 3 the coefficient is a[5 * 4 +
    // 3], that is a[23].
    bytes a(std::size_t(n + k) * n);
    gf_gen_cauchy1_matrix(a.data(), int(n + k), int(n));
    for (unsigned j = 0; j < k; ++j)
      for (unsigned i = 0; i < n; ++i)
        ASSERT_EQ(recovery::cauchy(n, j, i), a[std::size_t(n + j) * n + i])
            << "j " << j << " i " << i;
  }
}

TEST(RecoveryIsalTest, EncodingAndRebuildingGiveTheLibrarysBytes) {
  struct row {
    unsigned n, k;
    std::size_t length;
  };
  const row rows[] = {{10, 2, 1 << 16}, {10, 2, 12345}, {4, 2, 4096},
                      {4, 2, 100},      {6, 6, 777},    {20, 4, 64}};
  // A fixed seed makes every run, and so any failure, use the same bytes.
  std::mt19937 random(17);
  for (const recovery::kernel kern : kernels())
    for (const row &r : rows) {
      SCOPED_TRACE(std::string(recovery::kernelname(kern)) + " " + std::to_string(r.n) + "+" +
                   std::to_string(r.k) + " length " + std::to_string(r.length));
      // Streams n to n + k - 1 receive this code's recovery bytes at encode, so the rebuild below
      // reads those, already checked equal to the library's.
      std::vector<bytes> streams(r.n + r.k, bytes(r.length));
      for (unsigned i = 0; i < r.n; ++i)
        for (std::uint8_t &x : streams[i])
          x = std::uint8_t(random());
      // The library's parity.
      bytes a(std::size_t(r.n + r.k) * r.n), tables(std::size_t(32) * r.n * r.k);
      gf_gen_cauchy1_matrix(a.data(), int(r.n + r.k), int(r.n));
      // The k recovery rows start n * n bytes into the matrix; ec_init_tables expands each
      // coefficient into 32 bytes of table, hence the 32 * n * k buffer.
      ec_init_tables(int(r.n), int(r.k), a.data() + std::size_t(r.n) * r.n, tables.data());
      std::vector<bytes> theirs(r.k, bytes(r.length));
      std::vector<std::uint8_t *> src, dst;
      for (unsigned i = 0; i < r.n; ++i)
        src.push_back(streams[i].data());
      for (bytes &t : theirs)
        dst.push_back(t.data());
      ec_encode_data(int(r.length), int(r.n), int(r.k), tables.data(), src.data(), dst.data());
      // Ours.
      std::vector<recovery::piece> data;
      for (unsigned i = 0; i < r.n; ++i)
        data.push_back({streams[i].data(), r.length});
      std::vector<std::uint8_t *> ours;
      for (unsigned j = 0; j < r.k; ++j)
        ours.push_back(streams[r.n + j].data());
      recovery::encoder(r.n, r.k).encode(data.data(), r.length, ours.data(), kern);
      for (unsigned j = 0; j < r.k; ++j)
        ASSERT_EQ(streams[r.n + j], theirs[j]) << "recovery stream " << j;
      // The first k data streams lost: the library's inverse of the same
      // rows gives the same decode coefficients and bytes.
      std::vector<unsigned> present, lost;
      // Lost are streams 0 to min(n, k) - 1: for 10+2 that is data streams 0 and 1, for 6+6 all
      // six data streams, leaving only recovery streams present.
      for (unsigned s = 0; s < r.n + r.k; ++s)
        (s < r.k && s < r.n ? lost : present).push_back(s);
      const recovery::rebuild plan(r.n, r.k, present, lost);
      ASSERT_TRUE(plan.possible());
      // The library's rows for the n streams the plan uses form a square matrix; gf_invert_matrix
      // returns 0 only when it could invert it.
      bytes sub(std::size_t(r.n) * r.n), inverse(std::size_t(r.n) * r.n);
      for (unsigned u = 0; u < r.n; ++u)
        for (unsigned i = 0; i < r.n; ++i)
          sub[std::size_t(u) * r.n + i] = a[std::size_t(plan.used()[u]) * r.n + i];
      ASSERT_EQ(gf_invert_matrix(sub.data(), inverse.data(), int(r.n)), 0);
      bytes decode(lost.size() * r.n);
      for (std::size_t w = 0; w < lost.size(); ++w)
        for (unsigned u = 0; u < r.n; ++u) {
          // Each lost stream is a data stream, so its decode row is its own row of the inverse,
          // which maps the used streams back to data streams 0 to n - 1; plan.coefficient must
          // give the same byte.
          decode[w * r.n + u] = inverse[std::size_t(lost[w]) * r.n + u];
          ASSERT_EQ(plan.coefficient(w, plan.used()[u]), decode[w * r.n + u])
              << "w " << w << " u " << u;
        }
      bytes dtables(std::size_t(32) * r.n * lost.size());
      ec_init_tables(int(r.n), int(lost.size()), decode.data(), dtables.data());
      std::vector<std::uint8_t *> usedp;
      std::vector<recovery::piece> used;
      for (unsigned s : plan.used()) {
        usedp.push_back(streams[s].data());
        used.push_back({streams[s].data(), r.length});
      }
      std::vector<bytes> back(lost.size(), bytes(r.length)), mine(lost.size(), bytes(r.length));
      std::vector<std::uint8_t *> bp, mp;
      for (std::size_t w = 0; w < lost.size(); ++w) {
        bp.push_back(back[w].data());
        mp.push_back(mine[w].data());
      }
      // The library decodes with those rows as if encoding; both its output and this code's must
      // equal the original streams.
      ec_encode_data(int(r.length), int(r.n), int(lost.size()), dtables.data(), usedp.data(),
                     bp.data());
      plan.decode(used.data(), r.length, mp.data(), kern);
      for (std::size_t w = 0; w < lost.size(); ++w) {
        ASSERT_EQ(back[w], streams[lost[w]]) << "stream " << lost[w];
        ASSERT_EQ(mine[w], back[w]) << "stream " << lost[w];
      }
    }
}

} // namespace
