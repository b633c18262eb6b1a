#include "relocation/explode.h"

std::vector<std::string> explode(std::string s, std::string e) {
  std::vector<std::string> ret;
  // An empty separator would be found at position 0 for ever.
  if (e.empty())
    return ret;
  const std::string::size_type iPit = e.size();
  // The string is consumed by an offset instead of erasing its front, which
  // gives the same pieces without moving the rest of the text each time.
  std::string::size_type start = 0;
  std::string::size_type iPos = s.find(e, start);
  while (iPos != std::string::npos) {
    if (iPos != start)
      ret.push_back(s.substr(start, iPos - start));
    start = iPos + iPit;
    iPos = s.find(e, start);
  }
  if (start < s.size())
    ret.push_back(s.substr(start));
  return ret;
}
