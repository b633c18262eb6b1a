// Arithmetic in GF(2^8) with the polynomial x^8 + x^4 + x^3 + x^2 + 1
// (0x11d), and the one kernel every recovery stream is computed with: many
// sources multiplied by constants and added into many destinations.
//
// The kernel follows the published split-table method: a product c * x is
// the sum (xor) of c * (x & 15) and c * (x & 0xf0), so two tables of 16
// bytes per constant, looked up 16 or 32 bytes at a time with one byte
// shuffle (SSSE3 pshufb, AVX2 vpshufb), give 16 or 32 products at once. The
// instructions are chosen when the program runs; a plain table loop serves
// every other processor, and all three give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace recovery {

/// Returns a * b in GF(2^8) (polynomial 0x11d).
std::uint8_t gfmul(std::uint8_t a, std::uint8_t b);

/// Returns the inverse of a (not 0) in GF(2^8): gfmul(a, gfinv(a)) == 1.
std::uint8_t gfinv(std::uint8_t a);

/// The instructions the kernel runs with.
enum class kernel {
  portable, ///< a table loop, on any processor
  ssse3,    ///< 16 bytes at a time with pshufb
  avx2,     ///< 32 bytes at a time with vpshufb
};

/// Returns the kernel's name as the bench prints it: "portable", "ssse3", "avx2".
const char *kernelname(kernel k);

/// Returns true when this processor (and this build) can run kernel `k`.
bool supported(kernel k);

/// Returns the fastest kernel this processor runs (found once).
kernel fastest();

/// The split tables of a matrix of constants, `rows` destinations by
/// `columns` sources, made once and used for any number of pieces.
class gftables {
public:
  /// Makes the tables of `coefficients`, row by row (rows * columns bytes).
  gftables(const std::uint8_t *coefficients, std::size_t rows, std::size_t columns);
  /// Returns how many destinations the matrix has.
  std::size_t rows() const { return rows_; }
  /// Returns how many sources the matrix has.
  std::size_t columns() const { return columns_; }
  /// Returns the 64 bytes of the constant of row r, column c: its products
  /// with 0..15 twice, then with 0x00, 0x10, ..., 0xf0 twice.
  /// Column by column, so that the rows of one source follow one another.
  const std::uint8_t *at(std::size_t r, std::size_t c) const {
    return split_.data() + (c * rows_ + r) * 64;
  }

private:
  std::size_t rows_, columns_;
  std::vector<std::uint8_t> split_;
};

/// Computes, for every row r of `t` and every byte offset x below `length`,
/// the sum over its columns c of t(r, c) * source[c][x], and stores it in
/// destination[r][x] (`add` false) or adds it there (`add` true). A null
/// source is all zeros (a stream that has ended). Sources and destinations
/// do not overlap.
void gfdot(const gftables &t, const std::uint8_t *const *source, std::uint8_t *const *destination,
           std::size_t length, bool add, kernel k = fastest());

} // namespace recovery
