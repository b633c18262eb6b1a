// Fuzz target: reading packed name lists with scanstring, and filling them
// with scandir into buffers of any size.
#include "catalogue/namelist.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Any bytes, closed with the end mark, read as a list: every name comes
  // back whole and the read stops at the end mark, inside the buffer.
  std::vector<char> list(data, data + size);
  list.push_back('\0');
  list.push_back('\0');
  std::size_t at = 0;
  char name[1024];
  int len;
  while (at < list.size()) {
    const char *here = list.data() + at;
    if (std::strlen(here) >= sizeof name) // the walk's names are never this long
      return 0;
    len = scanstring(name, here);
    if (len == -1)
      break;
    if (len <= 0 || std::strcmp(name, here) != 0)
      std::abort();
    at += static_cast<std::size_t>(len) + 1;
  }
  if (at >= list.size())
    std::abort();

  // scandir of the working directory into a buffer of a fuzzed capacity:
  // it never writes past it and always leaves the end mark.
  std::size_t capacity = 1 + (size > 0 ? data[0] : 0);
  std::vector<char> buf(capacity + 16, '\x55');
  scandir(".", buf.data(), capacity);
  for (std::size_t i = capacity; i < buf.size(); ++i)
    if (buf[i] != '\x55')
      std::abort();
  if (std::memchr(buf.data(), '\0', capacity) == nullptr)
    std::abort();
  return 0;
}
