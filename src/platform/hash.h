// SHA-256 through the system's own implementation: OpenSSL's libcrypto on
// Linux, the Cryptography API (BCrypt) on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <system_error>

namespace platform {

/// A SHA-256 digest: 32 bytes.
using digest = std::array<std::uint8_t, 32>;

/// A SHA-256 computation under way. Move-only; frees itself.
struct hashing {
  void *state = nullptr; ///< the system's object; null when none is under way
  /// Holds none.
  hashing() = default;
  /// Takes over what `o` holds; `o` is left holding none.
  hashing(hashing &&o) noexcept : state(o.state) { o.state = nullptr; }
  /// Frees the one held, then takes over what `o` holds.
  hashing &operator=(hashing &&o) noexcept;
  hashing(const hashing &) = delete;
  hashing &operator=(const hashing &) = delete;
  /// Frees what it holds.
  ~hashing();
};

/// Starts a new SHA-256 computation in `h` (one under way there is dropped).
std::error_code hashstart(hashing &h);

/// Adds the `len` bytes at `data` to the computation in `h`.
std::error_code hashadd(hashing &h, const void *data, std::size_t len);

/// Ends the computation in `h`, its digest in `out`; `h` then holds none.
std::error_code hashend(hashing &h, digest &out);

/// Fills the `len` bytes at `data` from the system's random source (Linux
/// getrandom, Windows BCryptGenRandom): bytes no two calls share.
std::error_code randombytes(void *data, std::size_t len);

} // namespace platform
