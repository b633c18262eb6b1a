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
// source is read once and each destination written once per block (the row
// loops are unrolled so that the sums are registers, not memory). Two
// vectors per step halve the table loads and the loop's own work per byte.
// `sources` and `split` hold, per source that is not zeros, its bytes and its
// first table of the block (the block's rows follow it, 64 bytes apart).
template <int rows>
__attribute__((target("ssse3"))) void
blockssse3(const std::uint8_t *const *sources, const std::uint8_t *const *split, std::size_t count,
           std::uint8_t *const *destination, std::size_t length, bool add) {
  const __m128i low = _mm_set1_epi8(0x0f);
  std::size_t x = 0;
  for (; x + 32 <= length; x += 32) {
    __m128i a[rows], b[rows];
#pragma GCC unroll 4
    for (int r = 0; r < rows; ++r) {
      a[r] = add ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(destination[r] + x))
                 : _mm_setzero_si128();
      b[r] = add ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(destination[r] + x + 16))
                 : _mm_setzero_si128();
    }
    for (std::size_t i = 0; i < count; ++i) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sources[i] + x));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sources[i] + x + 16));
      const __m128i loa = _mm_and_si128(va, low), hia = _mm_and_si128(_mm_srli_epi64(va, 4), low);
      const __m128i lob = _mm_and_si128(vb, low), hib = _mm_and_si128(_mm_srli_epi64(vb, 4), low);
      const std::uint8_t *s = split[i];
#pragma GCC unroll 4
      for (int r = 0; r < rows; ++r, s += 64) {
        const __m128i tl = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        const __m128i th = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 32));
        a[r] = _mm_xor_si128(a[r],
                             _mm_xor_si128(_mm_shuffle_epi8(tl, loa), _mm_shuffle_epi8(th, hia)));
        b[r] = _mm_xor_si128(b[r],
                             _mm_xor_si128(_mm_shuffle_epi8(tl, lob), _mm_shuffle_epi8(th, hib)));
      }
    }
#pragma GCC unroll 4
    for (int r = 0; r < rows; ++r) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(destination[r] + x), a[r]);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(destination[r] + x + 16), b[r]);
    }
  }
}

template <int rows>
__attribute__((target("avx2"))) void
blockavx2(const std::uint8_t *const *sources, const std::uint8_t *const *split, std::size_t count,
          std::uint8_t *const *destination, std::size_t length, bool add) {
  const __m256i low = _mm256_set1_epi8(0x0f);
  std::size_t x = 0;
  for (; x + 64 <= length; x += 64) {
    __m256i a[rows], b[rows];
#pragma GCC unroll 4
    for (int r = 0; r < rows; ++r) {
      a[r] = add ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(destination[r] + x))
                 : _mm256_setzero_si256();
      b[r] = add ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(destination[r] + x + 32))
                 : _mm256_setzero_si256();
    }
    for (std::size_t i = 0; i < count; ++i) {
      const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sources[i] + x));
      const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sources[i] + x + 32));
      const __m256i loa = _mm256_and_si256(va, low),
                    hia = _mm256_and_si256(_mm256_srli_epi64(va, 4), low);
      const __m256i lob = _mm256_and_si256(vb, low),
                    hib = _mm256_and_si256(_mm256_srli_epi64(vb, 4), low);
      const std::uint8_t *s = split[i];
#pragma GCC unroll 4
      for (int r = 0; r < rows; ++r, s += 64) {
        const __m256i tl = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
        const __m256i th = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 32));
        a[r] = _mm256_xor_si256(
            a[r], _mm256_xor_si256(_mm256_shuffle_epi8(tl, loa), _mm256_shuffle_epi8(th, hia)));
        b[r] = _mm256_xor_si256(
            b[r], _mm256_xor_si256(_mm256_shuffle_epi8(tl, lob), _mm256_shuffle_epi8(th, hib)));
      }
    }
#pragma GCC unroll 4
    for (int r = 0; r < rows; ++r) {
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination[r] + x), a[r]);
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination[r] + x + 32), b[r]);
    }
  }
}

using blockfn = void (*)(const std::uint8_t *const *, const std::uint8_t *const *, std::size_t,
                         std::uint8_t *const *, std::size_t, bool);

// The wide kernel over whole steps, four rows at a time; returns the bytes it
// did (a multiple of `width`, the bytes of one step).
std::size_t dotwide(const gftables &t, const std::uint8_t *const *source,
                    std::uint8_t *const *destination, std::size_t length, bool add,
                    const blockfn *blocks, std::size_t width) {
  const std::size_t done = length / width * width;
  if (done == 0)
    return 0;
  std::vector<const std::uint8_t *> sources, split;
  sources.reserve(t.columns());
  split.reserve(t.columns());
  for (std::size_t r = 0; r < t.rows(); r += 4) {
    sources.clear();
    split.clear();
    for (std::size_t c = 0; c < t.columns(); ++c)
      if (source[c]) {
        sources.push_back(source[c]);
        split.push_back(t.at(r, c));
      }
    const std::size_t n = t.rows() - r < 4 ? t.rows() - r : 4;
    blocks[n - 1](sources.data(), split.data(), sources.size(), destination + r, done, add);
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
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < columns; ++c) {
      const std::uint8_t k = coefficients[r * columns + c];
      std::uint8_t *s = split_.data() + (c * rows + r) * 64;
      for (unsigned x = 0; x < 16; ++x) {
        s[x] = s[16 + x] = gfmul(k, static_cast<std::uint8_t>(x));
        s[32 + x] = s[48 + x] = gfmul(k, static_cast<std::uint8_t>(x << 4));
      }
    }
}

void gfdot(const gftables &t, const std::uint8_t *const *source, std::uint8_t *const *destination,
           std::size_t length, bool add, kernel k) {
  std::size_t done = 0;
#ifdef DISCMIX_RECOVERY_X86
  // A kernel the processor lacks is never run, whatever the caller asks.
  if (k == kernel::avx2 && supported(kernel::avx2))
    done = dotwide(t, source, destination, length, add, avx2blocks, 64);
  else if (k != kernel::portable && supported(kernel::ssse3))
    done = dotwide(t, source, destination, length, add, ssse3blocks, 32);
#else
  (void)k;
#endif
  dotportable(t, source, destination, done, length, add);
}

} // namespace recovery
