#include "platform/hash.h"

#include <windows.h>

#include <bcrypt.h>

namespace platform {

namespace {

// BCrypt gives an NTSTATUS, not a Win32 error: a failure is told as one.
std::error_code failed() {
  return std::make_error_code(std::errc::io_error);
}

BCRYPT_HASH_HANDLE ctx(const hashing &h) {
  return static_cast<BCRYPT_HASH_HANDLE>(h.state);
}

// The algorithm's provider is opened once for the process: opening it is
// far slower than a hash of a small file.
BCRYPT_ALG_HANDLE provider() {
  static BCRYPT_ALG_HANDLE alg = [] {
    BCRYPT_ALG_HANDLE a = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&a, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      a = nullptr;
    return a;
  }();
  return alg;
}

void release(hashing &h) {
  if (h.state != nullptr)
    BCryptDestroyHash(ctx(h));
  h.state = nullptr;
}

} // namespace

hashing &hashing::operator=(hashing &&o) noexcept {
  if (this != &o) {
    release(*this);
    state = o.state;
    o.state = nullptr;
  }
  return *this;
}

hashing::~hashing() {
  release(*this);
}

std::error_code hashstart(hashing &h) {
  release(h);
  BCRYPT_ALG_HANDLE alg = provider();
  if (alg == nullptr)
    return failed();
  BCRYPT_HASH_HANDLE made = nullptr;
  // The system keeps the hash object itself (no buffer of ours).
  if (!BCRYPT_SUCCESS(BCryptCreateHash(alg, &made, nullptr, 0, nullptr, 0, 0)))
    return failed();
  h.state = made;
  return {};
}

std::error_code hashadd(hashing &h, const void *data, std::size_t len) {
  if (h.state == nullptr)
    return std::make_error_code(std::errc::invalid_argument);
  // BCryptHashData takes a 32-bit length: large buffers go in pieces.
  const auto *p = static_cast<const unsigned char *>(data);
  while (len > 0) {
    const ULONG n = len > 0x40000000 ? 0x40000000 : static_cast<ULONG>(len);
    if (!BCRYPT_SUCCESS(BCryptHashData(ctx(h), const_cast<PUCHAR>(p), n, 0)))
      return failed();
    p += n;
    len -= n;
  }
  return {};
}

std::error_code hashend(hashing &h, digest &out) {
  if (h.state == nullptr)
    return std::make_error_code(std::errc::invalid_argument);
  const NTSTATUS st = BCryptFinishHash(ctx(h), out.data(), static_cast<ULONG>(out.size()), 0);
  release(h);
  if (!BCRYPT_SUCCESS(st))
    return failed();
  return {};
}

std::error_code randombytes(void *data, std::size_t len) {
  auto *p = static_cast<PUCHAR>(data);
  while (len > 0) {
    const ULONG n = len > 0x40000000 ? 0x40000000 : static_cast<ULONG>(len);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return failed();
    p += n;
    len -= n;
  }
  return {};
}

} // namespace platform
