// Fuzz target: explode and placefile on arbitrary texts.
#include "relocation/discname.h"
#include "relocation/explode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The pieces as the plain rule gives them: cut at the leftmost occurrence,
// go on after it, keep what is not empty.
std::vector<std::string> reference(const std::string &s, const std::string &e) {
  std::vector<std::string> out;
  std::string piece;
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, e.size(), e) == 0) {
      if (!piece.empty())
        out.push_back(piece);
      piece.clear();
      i += e.size();
    } else {
      piece += s[i++];
    }
  }
  if (!piece.empty())
    out.push_back(piece);
  return out;
}

// The path with every run of separators taken as one, as the file system reads it.
std::string collapsed(const std::string &path, char sep) {
  std::string out;
  for (char c : path)
    if (c != sep || out.empty() || out.back() != sep)
      out += c;
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2)
    return 0;
  // First byte: separator length (0-3); then separator, then the text.
  std::size_t elen = data[0] % 4;
  if (size < 1 + elen)
    return 0;
  std::string e(reinterpret_cast<const char *>(data + 1), elen);
  std::string s(reinterpret_cast<const char *>(data + 1 + elen), size - 1 - elen);
  const std::string before = s;
  std::vector<std::string> pieces = explode(s, e);
  if (s != before)
    std::abort();
  if (e.empty()) {
    if (!pieces.empty())
      std::abort();
  } else {
    if (pieces != reference(s, e))
      std::abort();
    for (const std::string &p : pieces)
      if (p.empty())
        std::abort();
  }

  // The same bytes as a root and a file path: a placed file always lands
  // inside its disc folder, and every tested folder leads to the destination
  // (separators below the root are kept as the file has them, so runs of them
  // count as one).
  std::size_t cut = s.size() / 2;
  for (char sep : {'/', '\\'}) {
    placement p = placefile(s.substr(0, cut), s, 1 + data[0], sep);
    if (!p.ok)
      continue;
    const std::string dest = collapsed(p.destination, sep);
    const std::string disc = collapsed(p.newdir + sep, sep);
    if (p.folders.empty() || dest.compare(0, disc.size(), disc) != 0)
      std::abort();
    for (const std::string &f : p.folders) {
      const std::string folder = collapsed(f, sep);
      if (f.back() != sep || dest.compare(0, folder.size(), folder) != 0)
        std::abort();
    }
  }
  return 0;
}
