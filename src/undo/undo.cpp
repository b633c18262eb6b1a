#include "undo/undo.h"

#include "common/common.h"
#include "planner/movelog.h"
#include "platform/platform.h"
#include "relocation/explode.h"
#include "relocation/move.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <vector>

namespace {

struct moved {
  std::string file; // where it was before the run
  int disc;
  int line;
};

} // namespace

int undo(const std::string &folder) {
  if (std::error_code ec = platform::changedir(folder)) {
    std::cerr << "Cannot enter the folder " << folder << ": " << ec.message() << std::endl;
    return 1;
  }
  std::string root;
  if (std::error_code ec = platform::currentdir(root)) {
    std::cerr << "Cannot tell the full path of the folder " << folder << ": " << ec.message()
              << std::endl;
    return 1;
  }
  const std::string logpath =
      root + (root.back() == platform::sep ? "" : std::string(1, platform::sep)) + logname;
  std::ifstream in(logname, std::ios::binary);
  if (!in) {
    std::cerr << "Cannot read the move log " << logpath << ": nothing to undo" << std::endl;
    return 1;
  }

  // The whole log is checked before anything is touched.
  std::vector<moved> moves;
  int disc = 0, number = 0;
  bool first = true;
  std::string line, problem;
  while (std::getline(in, line)) {
    ++number;
    const bool complete = !in.eof();
    const movelog::entry e = movelog::parselogline(line);
    if (e.kind == movelog::kind::blank)
      continue;
    if (e.kind == movelog::kind::discheader) {
      disc = e.disc;
    } else if (e.kind == movelog::kind::total || e.kind == movelog::kind::summary) {
      // Totals and summary: nothing to undo.
    } else if (e.kind == movelog::kind::notmoved) {
      if (!moves.empty() && moves.back().line == number - 1)
        moves.pop_back();
    } else if (first) {
      problem = "its first line is not a disc header";
    } else if (e.kind == movelog::kind::file && disc > 0) {
      if (!platform::encodable(e.path)) {
        problem = "line " + std::to_string(number) +
                  " names a file in a code page, not in UTF-8 (a log of an older build?), "
                  "so it cannot be found again: " +
                  e.path;
        break;
      }
      // The root as the log spells it may differ from this one in the ways
      // the system ignores (an older build kept the spelling it was given).
      std::string path = e.path;
      if (path.compare(0, root.size(), root) != 0 && path.size() > root.size() &&
          platform::samepath(path.substr(0, root.size()), root))
        path = root + path.substr(root.size());
      if (!placefile(root, path, disc, platform::sep).ok) {
        problem = "line " + std::to_string(number) + " names a file that is not below " + root +
                  ": " + e.path;
        break;
      }
      moves.push_back({path, disc, number});
    } else if (!complete) {
      // A run that was stopped while writing this line never made its move.
    } else {
      problem = "line " + std::to_string(number) + " is not a line of a move log";
    }
    if (!problem.empty())
      break;
    first = false;
  }
  if (first && problem.empty())
    problem = "it is empty";
  if (!problem.empty()) {
    std::cerr << "Not a move log that can be undone: " << logpath << ": " << problem
              << "; nothing was touched" << std::endl;
    return 1;
  }

  // Last move first: a file may have moved into a place that an earlier
  // move had just emptied.
  int restored = 0, failed = 0;
  // The folders the restored files left, to remove those now empty.
  std::set<std::string> left;
  for (auto m = moves.rbegin(); m != moves.rend(); ++m) {
    placement p = placefile(root, m->file, m->disc, platform::sep);
    // The folders of the old place, below the root, parents first.
    std::string below = m->file.substr(root.size());
    std::vector<std::string> pieces = explode(below, std::string(1, platform::sep));
    std::string chain = root;
    std::error_code folderec;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
      if (chain.back() != platform::sep)
        chain += platform::sep;
      chain += pieces[i];
      std::int64_t len;
      if (platform::filelength(chain.c_str(), len) != std::errc::is_a_directory)
        if (std::error_code ec = platform::makefolder(chain))
          if (!folderec)
            folderec = ec;
    }
    std::error_code ec = platform::movefile(p.destination, m->file);
    if (ec) {
      ++failed;
      std::cerr << "Not restored: " << m->file << " (from " << p.destination
                << "): " << ec.message();
      if (folderec)
        std::cerr << " (a folder of its old place could not be made: " << folderec.message() << ")";
      std::cerr << std::endl;
    } else {
      ++restored;
      std::cout << "restored: " << m->file << std::endl;
      left.insert(p.folders.begin(), p.folders.end());
    }
  }
  // Deepest first, and only folders that are empty now: a folder that holds
  // anything, or that no restored file came from, stays.
  std::vector<std::string> order(left.begin(), left.end());
  std::sort(order.begin(), order.end(),
            [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
  int removed = 0;
  for (const std::string &f : order)
    if (!platform::removefolder(f))
      ++removed;
  std::cout << "Restored " << restored << " of " << moves.size() << " files; removed " << removed
            << " empty folders" << std::endl;
  if (failed > 0)
    std::cout << "not restored (still in the disc folders): " << failed << std::endl;
  return failed > 0 ? 2 : 0;
}
