// The recovery kernel beside ISA-L's ec_encode_data in one run on the same
// machine: 10 data + 2 recovery streams, 1 MiB pieces, the same Cauchy
// matrix. Each round times one of ours and the library's of the same
// instruction set back to back (pairs, in alternating order), so that a
// machine loaded by something else slows both alike; the median and the best
// of the rounds are printed, in data bytes per second.
//
//   discmix_recoverybench [ROUNDS [PIECES]]   (PIECES: pieces encoded per timing, 20)
#include "recovery/code.h"
#include "recovery/gf.h"

#include <isa-l/erasure_code.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr unsigned n = 10, k = 2;
constexpr std::size_t piece = 1 << 20;

using isalencode = void (*)(int, int, int, unsigned char *, unsigned char **, unsigned char **);

struct pairing {
  const char *name;
  recovery::kernel ours;
  isalencode theirs;
  const char *theirset;
  std::vector<double> oursrate, theirsrate;
};

double seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

} // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 20;
  if (rounds < 1 || repeats < 1) {
    std::fprintf(stderr, "usage: discmix_recoverybench [ROUNDS [PIECES]]\n");
    return 1;
  }
  std::mt19937 random(1);
  std::vector<std::vector<std::uint8_t>> data(n, std::vector<std::uint8_t>(piece));
  for (auto &d : data)
    for (auto &x : d)
      x = std::uint8_t(random());
  std::vector<std::vector<std::uint8_t>> ours(k, std::vector<std::uint8_t>(piece)),
      theirs(k, std::vector<std::uint8_t>(piece));

  std::vector<recovery::piece> pieces;
  std::vector<unsigned char *> src;
  for (auto &d : data) {
    pieces.push_back({d.data(), piece});
    src.push_back(d.data());
  }
  std::vector<std::uint8_t *> op, tp;
  for (unsigned j = 0; j < k; ++j) {
    op.push_back(ours[j].data());
    tp.push_back(theirs[j].data());
  }
  const recovery::encoder code(n, k);
  std::vector<unsigned char> a((n + k) * n), tables(32 * n * k);
  gf_gen_cauchy1_matrix(a.data(), n + k, n);
  ec_init_tables(n, k, a.data() + n * n, tables.data());

  std::vector<pairing> pairs;
  if (recovery::supported(recovery::kernel::avx2))
    pairs.push_back({"avx2", recovery::kernel::avx2, ec_encode_data_avx2, "avx2", {}, {}});
  if (recovery::supported(recovery::kernel::ssse3))
    pairs.push_back({"ssse3", recovery::kernel::ssse3, ec_encode_data_sse, "sse (ssse3)", {}, {}});
  pairs.push_back(
      {"portable", recovery::kernel::portable, ec_encode_data_base, "base (C)", {}, {}});
  // The library's own choice on this processor (AVX-512 or GFNI where there
  // is one), beside our fastest, for the record.
  pairs.push_back({"fastest", recovery::fastest(), ec_encode_data, "its own dispatch", {}, {}});

  const double bytes = double(n) * piece * repeats;
  for (int round = 0; round < rounds; ++round)
    for (pairing &p : pairs) {
      const int reps = p.ours == recovery::kernel::portable ? 1 : repeats;
      auto runours = [&] {
        const auto t = std::chrono::steady_clock::now();
        for (int r = 0; r < reps; ++r)
          code.encode(pieces.data(), piece, op.data(), p.ours);
        p.oursrate.push_back(bytes / repeats * reps / seconds(t));
      };
      auto runtheirs = [&] {
        const auto t = std::chrono::steady_clock::now();
        for (int r = 0; r < reps; ++r)
          p.theirs(int(piece), n, k, tables.data(), src.data(), tp.data());
        p.theirsrate.push_back(bytes / repeats * reps / seconds(t));
      };
      if (round % 2) {
        runtheirs();
        runours();
      } else {
        runours();
        runtheirs();
      }
      if (ours != theirs) {
        std::fprintf(stderr, "recoverybench: %s differs from the library's %s\n", p.name,
                     p.theirset);
        return 1;
      }
    }

  std::printf(
      "10 data + 2 recovery, 1 MiB pieces, %d rounds of %d pieces; MB/s of data (10^6 bytes)\n",
      rounds, repeats);
  std::printf("%-22s %12s %12s %12s %12s %8s\n", "ours / ISA-L", "ours med", "ISA-L med",
              "ours best", "ISA-L best", "ratio");
  for (pairing &p : pairs) {
    // The ratio of the medians of paired rounds.
    std::vector<double> ratio;
    for (std::size_t r = 0; r < p.oursrate.size(); ++r)
      ratio.push_back(p.oursrate[r] / p.theirsrate[r]);
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    char label[64];
    std::snprintf(label, sizeof label, "%s / %s", recovery::kernelname(p.ours), p.theirset);
    std::printf("%-22s %12.0f %12.0f %12.0f %12.0f %8.3f\n", label, median(p.oursrate) / 1e6,
                median(p.theirsrate) / 1e6,
                *std::max_element(p.oursrate.begin(), p.oursrate.end()) / 1e6,
                *std::max_element(p.theirsrate.begin(), p.theirsrate.end()) / 1e6, median(ratio));
  }
  return 0;
}
