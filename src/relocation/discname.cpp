#include "relocation/discname.h"

#include "platform/platform.h"
#include "relocation/explode.h"

std::string discname(int num) {
  return "Disc" + platform::itoa10(num);
}

bool isdiscname(std::string_view name) {
  return name.size() > 4 && name.compare(0, 4, "Disc") == 0 &&
         name.find_first_not_of("0123456789", 4) == std::string_view::npos;
}

placement placefile(const std::string &root, std::string_view file, int num, char sep) {
  placement p;
  // A top folder ("/", "C:\") already ends in the separator; any other root
  // must be followed by one in the file's path.
  const bool top = !root.empty() && root.back() == sep;
  if (root.empty() || file.compare(0, root.size(), root) != 0)
    return p;
  if (!top && (file.size() <= root.size() || file[root.size()] != sep))
    return p;
  std::string below(file.substr(root.size()));
  std::vector<std::string> pieces = explode(below, std::string(1, sep));
  if (pieces.empty())
    return p;
  // A "." or ".." piece (or, where the separator is a backslash, a piece
  // holding the other separator or a drive colon) could lead out of the
  // root. The walk never makes such a path; a move log could hold one.
  for (const std::string &piece : pieces)
    if (piece == "." || piece == ".." ||
        (sep == '\\' && piece.find_first_of("/:") != std::string::npos))
      return p;
  p.newdir = root;
  if (!top)
    p.newdir += sep;
  p.newdir += discname(num);
  std::string folder = p.newdir + sep;
  p.folders.push_back(folder);
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    folder += pieces[i];
    folder += sep;
    p.folders.push_back(folder);
  }
  // The destination keeps every separator below the root as the file's own
  // path has it; only a top folder's own separator is not doubled.
  p.destination = p.newdir;
  if (below.front() != sep)
    p.destination += sep;
  p.destination += below;
  p.ok = true;
  return p;
}
