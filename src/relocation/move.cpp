#include "relocation/move.h"

#include "common/common.h"
#include "common/errors.h"
#include "platform/platform.h"
#include "relocation/explode.h"

placement placefile(const std::string &root, const std::string &file, int num, char sep) {
  placement p;
  // A top folder ("/", "C:\") already ends in the separator; any other root
  // must be followed by one in the file's path.
  const bool top = !root.empty() && root.back() == sep;
  if (root.empty() || file.compare(0, root.size(), root) != 0)
    return p;
  if (!top && (file.size() <= root.size() || file[root.size()] != sep))
    return p;
  std::string below = file.substr(root.size());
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
  p.newdir += "Disc" + platform::itoa10(num);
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

std::string moveresult::reason() const {
  if (!ec)
    return {};
  if (badfolder.empty())
    return ec.message();
  return "cannot create folder " + badfolder + ": " + folderec.message() + "; " + ec.message();
}

bool PathExits(const char *pathtocheck) {
  return !platform::changedir(pathtocheck);
}

moveresult movefilezomg(std::string file, int num) {
  moveresult r;
  placement p = placefile(curdir, file, num, platform::sep);
  if (!p.ok) {
    r.ec = discmixerr::not_below_root;
    return r;
  }
  r.destination = p.destination;
  platform::changedir(curdir);
  // Every folder of the chain is tested, parents first. A test that succeeds
  // stands in that folder, so the next level is named from there by its own
  // name instead of by the whole path again. `pending` leads from the working
  // directory to the last folder tested without being entered.
  std::string pending;
  for (std::size_t k = 0; k < p.folders.size(); ++k) {
    const std::string step =
        k == 0 ? p.folders[0] : pending + p.folders[k].substr(p.folders[k - 1].size());
    if (PathExits(step.c_str())) {
      pending.clear();
      continue;
    }
    pending = step;
    std::error_code ec = platform::makefolder(step);
    if (ec && r.badfolder.empty()) {
      r.badfolder = p.folders[k];
      r.folderec = ec;
    }
  }
  r.ec = platform::movefile(file, p.destination);
  if (!r.ec) {
    r.badfolder.clear();
    r.folderec.clear();
  }
  return r;
}
