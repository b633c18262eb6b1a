#include "recovery/gf.h"

#include <array>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define DISCMIX_RECOVERY_X86 1
#include <immintrin.h>
#endif

namespace recovery {

namespace {

// Powers of the generator 2 and their logarithms; exp is doubled so that a
// sum of two logarithms needs no reduction.
struct fieldtables {
  std::array<std::uint8_t, 512> exp{};
  std::array<std::uint8_t, 256> log{};
  fieldtables() {
    unsigned x = 1;
    for (unsigned i = 0; i < 255; ++i) {
      exp[i] = exp[i + 255] = static_cast<std::uint8_t>(x);
      log[x] = static_cast<std::uint8_t>(i);
      x <<= 1;
      if (x & 0x100)
        x ^= 0x11d;
    }
  }
};

const fieldtables &field() {
  static const fieldtables f;
  return f;
}

// One destination row of the portable loop: 256 products of its constant.
void mulrow(const std::uint8_t *split, std::uint8_t *row) {
  for (unsigned x = 0; x < 256; ++x)
    row[x] = split[x & 15] ^ split[32 + (x >> 4)];
}

// The plain loop, also used for the last bytes the wide kernels leave.
void dotportable(const gftables &t, const std::uint8_t *const *source,
                 std::uint8_t *const *destination, std::size_t from, std::size_t to, bool add) {
  if (from >= to)
    return;
  std::uint8_t row[256];
  for (std::size_t r = 0; r < t.rows(); ++r) {
    std::uint8_t *d = destination[r] + from;
    const std::size_t n = to - from;
    if (!add)
      std::memset(d, 0, n);
    for (std::size_t c = 0; c < t.columns(); ++c) {
      if (!source[c])
        continue;
      mulrow(t.at(r, c), row);
      const std::uint8_t *s = source[c] + from;
      for (std::size_t x = 0; x < n; ++x)
        d[x] ^= row[s[x]];
    }
  }
}

#ifdef DISCMIX_RECOVERY_X86

// Up to four destinations at a time: each source's bytes are loaded and split
// once for all of them, and the sums stay in registers until stored, so each
// source is read once and each destination written once per block.
template <int rows>
__attribute__((target("ssse3"))) void
blockssse3(const gftables &t, std::size_t row0, const std::size_t *live, std::size_t nlive,
           const std::uint8_t *const *source, std::uint8_t *const *destination, std::size_t length,
           bool add) {
  const __m128i low = _mm_set1_epi8(0x0f);
  for (std::size_t x = 0; x + 16 <= length; x += 16) {
    __m128i sum[rows];
    for (int r = 0; r < rows; ++r)
      sum[r] = add ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(destination[row0 + r] + x))
                   : _mm_setzero_si128();
    for (std::size_t i = 0; i < nlive; ++i) {
      const std::size_t c = live[i];
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source[c] + x));
      const __m128i lo = _mm_and_si128(v, low);
      const __m128i hi = _mm_and_si128(_mm_srli_epi64(v, 4), low);
      for (int r = 0; r < rows; ++r) {
        const std::uint8_t *s = t.at(row0 + r, c);
        const __m128i tl = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        const __m128i th = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 32));
        sum[r] = _mm_xor_si128(sum[r],
                               _mm_xor_si128(_mm_shuffle_epi8(tl, lo), _mm_shuffle_epi8(th, hi)));
      }
    }
    for (int r = 0; r < rows; ++r)
      _mm_storeu_si128(reinterpret_cast<__m128i *>(destination[row0 + r] + x), sum[r]);
  }
}

template <int rows>
__attribute__((target("avx2"))) void
blockavx2(const gftables &t, std::size_t row0, const std::size_t *live, std::size_t nlive,
          const std::uint8_t *const *source, std::uint8_t *const *destination, std::size_t length,
          bool add) {
  const __m256i low = _mm256_set1_epi8(0x0f);
  for (std::size_t x = 0; x + 32 <= length; x += 32) {
    __m256i sum[rows];
    for (int r = 0; r < rows; ++r)
      sum[r] =
          add ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(destination[row0 + r] + x))
              : _mm256_setzero_si256();
    for (std::size_t i = 0; i < nlive; ++i) {
      const std::size_t c = live[i];
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source[c] + x));
      const __m256i lo = _mm256_and_si256(v, low);
      const __m256i hi = _mm256_and_si256(_mm256_srli_epi64(v, 4), low);
      for (int r = 0; r < rows; ++r) {
        const std::uint8_t *s = t.at(row0 + r, c);
        const __m256i tl = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
        const __m256i th = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 32));
        sum[r] = _mm256_xor_si256(
            sum[r], _mm256_xor_si256(_mm256_shuffle_epi8(tl, lo), _mm256_shuffle_epi8(th, hi)));
      }
    }
    for (int r = 0; r < rows; ++r)
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination[row0 + r] + x), sum[r]);
  }
}

using blockfn = void (*)(const gftables &, std::size_t, const std::size_t *, std::size_t,
                         const std::uint8_t *const *, std::uint8_t *const *, std::size_t, bool);

// The wide kernel over whole vectors, four rows at a time; returns the bytes
// it did (a multiple of `width`).
std::size_t dotwide(const gftables &t, const std::uint8_t *const *source,
                    std::uint8_t *const *destination, std::size_t length, bool add,
                    const blockfn *blocks, std::size_t width) {
  const std::size_t done = length / width * width;
  if (done == 0)
    return 0;
  std::vector<std::size_t> live;
  live.reserve(t.columns());
  for (std::size_t c = 0; c < t.columns(); ++c)
    if (source[c])
      live.push_back(c);
  for (std::size_t r = 0; r < t.rows(); r += 4) {
    const std::size_t n = t.rows() - r < 4 ? t.rows() - r : 4;
    blocks[n - 1](t, r, live.data(), live.size(), source, destination, done, add);
  }
  return done;
}

const blockfn ssse3blocks[4] = {blockssse3<1>, blockssse3<2>, blockssse3<3>, blockssse3<4>};
const blockfn avx2blocks[4] = {blockavx2<1>, blockavx2<2>, blockavx2<3>, blockavx2<4>};

#endif

} // namespace

std::uint8_t gfmul(std::uint8_t a, std::uint8_t b) {
  if (a == 0 || b == 0)
    return 0;
  const fieldtables &f = field();
  return f.exp[f.log[a] + f.log[b]];
}

std::uint8_t gfinv(std::uint8_t a) {
  const fieldtables &f = field();
  return f.exp[255 - f.log[a]];
}

const char *kernelname(kernel k) {
  switch (k) {
  case kernel::ssse3:
    return "ssse3";
  case kernel::avx2:
    return "avx2";
  case kernel::portable:
    break;
  }
  return "portable";
}

bool supported(kernel k) {
  switch (k) {
  case kernel::portable:
    return true;
#ifdef DISCMIX_RECOVERY_X86
  case kernel::ssse3:
    return __builtin_cpu_supports("ssse3");
  case kernel::avx2:
    // The compiler's check includes the system's saving of the wide
    // registers (XGETBV), not only the processor's flag.
    return __builtin_cpu_supports("avx2");
#else
  case kernel::ssse3:
  case kernel::avx2:
    return false;
#endif
  }
  return false;
}

kernel fastest() {
  static const kernel k = supported(kernel::avx2)    ? kernel::avx2
                          : supported(kernel::ssse3) ? kernel::ssse3
                                                     : kernel::portable;
  return k;
}

gftables::gftables(const std::uint8_t *coefficients, std::size_t rows, std::size_t columns)
    : rows_(rows), columns_(columns), split_(rows * columns * 64) {
  for (std::size_t i = 0; i < rows * columns; ++i) {
    std::uint8_t *s = split_.data() + i * 64;
    for (unsigned x = 0; x < 16; ++x) {
      s[x] = s[16 + x] = gfmul(coefficients[i], static_cast<std::uint8_t>(x));
      s[32 + x] = s[48 + x] = gfmul(coefficients[i], static_cast<std::uint8_t>(x << 4));
    }
  }
}

void gfdot(const gftables &t, const std::uint8_t *const *source, std::uint8_t *const *destination,
           std::size_t length, bool add, kernel k) {
  std::size_t done = 0;
#ifdef DISCMIX_RECOVERY_X86
  // A kernel the processor lacks is never run, whatever the caller asks.
  if (k == kernel::avx2 && supported(kernel::avx2))
    done = dotwide(t, source, destination, length, add, avx2blocks, 32);
  else if (k != kernel::portable && supported(kernel::ssse3))
    done = dotwide(t, source, destination, length, add, ssse3blocks, 16);
#else
  (void)k;
#endif
  dotportable(t, source, destination, done, length, add);
}

} // namespace recovery
