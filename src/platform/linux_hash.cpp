#include "platform/hash.h"

#include <openssl/evp.h>

#include <sys/random.h>

#include <cerrno>

namespace platform {

namespace {

// libcrypto keeps its reasons in a queue of its own, not in errno.
std::error_code failed() {
  return std::make_error_code(std::errc::io_error);
}

EVP_MD_CTX *ctx(const hashing &h) {
  return static_cast<EVP_MD_CTX *>(h.state);
}

} // namespace

hashing &hashing::operator=(hashing &&o) noexcept {
  if (this != &o) {
    EVP_MD_CTX_free(ctx(*this));
    state = o.state;
    o.state = nullptr;
  }
  return *this;
}

hashing::~hashing() {
  EVP_MD_CTX_free(ctx(*this));
}

std::error_code hashstart(hashing &h) {
  if (h.state == nullptr)
    h.state = EVP_MD_CTX_new();
  if (h.state == nullptr)
    return std::make_error_code(std::errc::not_enough_memory);
  if (EVP_DigestInit_ex(ctx(h), EVP_sha256(), nullptr) != 1)
    return failed();
  return {};
}

std::error_code hashadd(hashing &h, const void *data, std::size_t len) {
  if (h.state == nullptr)
    return std::make_error_code(std::errc::invalid_argument);
  if (len > 0 && EVP_DigestUpdate(ctx(h), data, len) != 1)
    return failed();
  return {};
}

std::error_code hashend(hashing &h, digest &out) {
  if (h.state == nullptr)
    return std::make_error_code(std::errc::invalid_argument);
  unsigned int len = 0;
  const int ok = EVP_DigestFinal_ex(ctx(h), out.data(), &len);
  EVP_MD_CTX_free(ctx(h));
  h.state = nullptr;
  if (ok != 1 || len != out.size())
    return failed();
  return {};
}

std::error_code randombytes(void *data, std::size_t len) {
  auto *p = static_cast<unsigned char *>(data);
  while (len > 0) {
    const ssize_t got = ::getrandom(p, len, 0);
    if (got < 0) {
      // A signal may break the wait for the pool before it is ready.
      if (errno == EINTR)
        continue;
      return std::error_code(errno, std::generic_category());
    }
    p += got;
    len -= static_cast<std::size_t>(got);
  }
  return {};
}

} // namespace platform
