// The recovery code of a group of discs: systematic Reed-Solomon over
// GF(2^8) (polynomial 0x11d) across its n data streams, with k recovery
// streams, n + k <= 255. Each byte offset is one codeword across the
// streams, the shorter streams read as zeros up to the longest. Recovery
// stream j holds, at every offset, the sum over data streams i of
// c(j, i) * data_i, with the Cauchy coefficient
//
//     c(j, i) = 1 / ((n + j) xor i)        (i and j counted from 0)
//
// so the streams 0..n-1 (data) and n..n+k-1 (recovery) are the rows of an
// (n + k) x n matrix whose every n rows are independent: any n streams of
// the group give back the others.
#pragma once

#include "recovery/gf.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace recovery {

/// The most streams, data and recovery, a group can have.
inline constexpr unsigned maxstreams = 255;

/// Returns the coefficient c(j, i) of data stream i in recovery stream j of a
/// group of n data streams: the inverse of ((n + j) xor i).
std::uint8_t cauchy(unsigned n, unsigned j, unsigned i);

/// Returns true when a group of n data and k recovery streams can be coded
/// (n >= 1, k >= 1, n + k <= maxstreams).
bool valid(unsigned n, unsigned k);

/// One stream's bytes within a piece of the group: `length` bytes at
/// `data`, the rest of the piece zeros (a stream shorter than the piece).
struct piece {
  const std::uint8_t *data = nullptr; ///< the stream's bytes from the piece's start
  std::size_t length = 0;             ///< how many of them there are; 0: all zeros
};

/// The encoder of a group of n data and k recovery streams.
class encoder {
public:
  /// Makes the encoder; `valid(n, k)` must hold.
  encoder(unsigned n, unsigned k);
  /// Computes the k recovery pieces of `length` bytes each from the n data
  /// pieces of the same range of the group.
  void encode(const piece *data, std::size_t length, std::uint8_t *const *recovery,
              kernel with = fastest()) const;
  /// Returns n, the group's data streams.
  unsigned datastreams() const { return n_; }
  /// Returns k, the group's recovery streams.
  unsigned recoverystreams() const { return k_; }

private:
  unsigned n_, k_;
  gftables tables_;
};

/// How some streams of a group are rebuilt from n others that were read: a
/// row of n coefficients over the streams read for every stream wanted.
class rebuild {
public:
  /// Plans the rebuild of the streams `wanted` (indices 0..n+k-1, data or
  /// recovery: a lost disc of either kind) of a group from the streams
  /// `present` (at least n of them). When more than n are present, the data
  /// streams come first, then the recovery streams in order; `used()` tells
  /// which. `possible()` is false when fewer than n distinct streams of the
  /// group are present, a wanted index is beyond the group, or `valid(n, k)`
  /// does not hold.
  rebuild(unsigned n, unsigned k, const std::vector<unsigned> &present,
          const std::vector<unsigned> &wanted);
  /// Returns true when the streams present are enough.
  bool possible() const { return possible_; }
  /// Returns the n streams read, in the order of decode()'s pieces.
  const std::vector<unsigned> &used() const { return used_; }
  /// Returns the streams rebuilt, in the order of decode()'s outputs.
  const std::vector<unsigned> &wanted() const { return wanted_; }
  /// Returns n and k, the group's data and recovery streams.
  std::pair<unsigned, unsigned> group() const { return {n_, k_}; }
  /// Returns the coefficient of used stream `stream` in wanted stream number
  /// `w` (a position in wanted()); 0 for a stream not used.
  std::uint8_t coefficient(std::size_t w, unsigned stream) const;
  /// Rebuilds `length` bytes of every wanted stream from the pieces of the
  /// same range of the used streams, in the order of used().
  void decode(const piece *used, std::size_t length, std::uint8_t *const *out,
              kernel with = fastest()) const;
  /// Adds the share of used stream `stream` (its piece of a range of
  /// `length` bytes) into the sums `sums` of the wanted streams for the same
  /// range; when every used stream's share is in, the sums are the wanted
  /// streams' bytes. Shares add in any order.
  void share(unsigned stream, const piece &p, std::size_t length, std::uint8_t *const *sums,
             kernel with = fastest()) const;

private:
  unsigned n_, k_;
  bool possible_ = false;
  std::vector<unsigned> used_, wanted_;
  std::vector<std::uint8_t> rows_; // wanted x n, over used_
  std::vector<gftables> columns_;  // per used stream: its column of rows_
  gftables all_;
};

/// The rebuild of one range of the wanted streams from shares that come in
/// any order, one stream at a time (a drive that reads one disc after
/// another): a sum per wanted stream, kept here.
class accumulator {
public:
  /// Makes zero sums of `length` bytes for the wanted streams of `plan`,
  /// which must outlive the accumulator.
  accumulator(const rebuild &plan, std::size_t length);
  /// Adds the piece of stream `stream` over this range; returns false (and
  /// adds nothing) for a stream the plan does not use or one already added.
  bool add(unsigned stream, const piece &p, kernel with = fastest());
  /// Returns how many used streams have still to be added.
  std::size_t needed() const;
  /// Returns the sum of wanted stream number `w`: its bytes once needed() is 0.
  const std::vector<std::uint8_t> &sum(std::size_t w) const { return sums_[w]; }

private:
  const rebuild &plan_;
  std::size_t length_;
  std::vector<bool> added_;
  std::vector<std::vector<std::uint8_t>> sums_;
};

/// Inverts the n x n matrix `m` (row by row) over GF(2^8) into `inverse`;
/// returns false when it is singular.
bool invert(std::vector<std::uint8_t> m, unsigned n, std::vector<std::uint8_t> &inverse);

} // namespace recovery
