#include "catalogue/walk.h"

#include "catalogue/namelist.h"
#include "common/common.h"
#include "platform/errors.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Names a left-out entry. Links, FIFOs and the like are left out by design;
// anything else is an error, which the run counts and reports at its end.
// Runs with options name only the first few of each reason by design, and
// count them all for the summary.
void skipped(walkstate &w, const std::string &path, const std::error_code &why) {
  const bool bydesign = why == discmixerr::symlink_skipped || why == discmixerr::not_regular ||
                        why == discmixerr::name_has_line_break;
  if (bydesign) {
    const int seen = w.asides[why.message()]++;
    if (w.asidenames >= 0 && seen >= w.asidenames)
      return;
  } else {
    ++w.errors;
  }
  std::cerr << "Skipped: " << escaped(path) << ": " << why.message() << std::endl;
}

// One heckle every 101 files, over the whole run.
void heckle(const walkstate &w) {
  ++stuff;
  if (stuff > 100) {
    --stuffcount;
    if (w.heckles)
      std::cout << (stuffcount <= 1 ? "  Not gonna do it!" : " No! ");
    if (stuffcount <= 0)
      stuffcount = std::rand() % 15;
    stuff = 0;
  }
}

} // namespace

void doit(const char *dirname) {
  walkstate w;
  doit(dirname, w);
}

void doit(const char *dirname, walkstate &w) {
  // The outermost call starts the measurer that every folder of the walk
  // shares, and stops it when the walk is over.
  struct owned {
    walkstate &w;
    bool mine;
    ~owned() {
      if (mine) {
        platform::stopmeasurer(w.measure);
        w.measure = nullptr;
      }
    }
  } measurer{w, w.measure == nullptr};
  if (measurer.mine)
    w.measure = platform::startmeasurer();
  // The whole list is taken before the first entry is examined, because
  // examining moves the working directory into sub-folders and back. It is
  // read in one listing, and sized from what was read.
  std::vector<char> list;
  // A folder that cannot be listed was named by the listing; what it holds
  // is left out, and that is an error of the run.
  const bool listed = listnames(dirname, list) != 0;
  if (!listed)
    ++w.errors;
  const char *entries = list.data();

  char name[1024];
  std::string Path;
  // The working directory as queried. Only entering a sub-folder and coming
  // back changes it, so it is queried anew only then, not for every name.
  std::string oldpath;
  if (std::error_code ec = platform::currentdir(oldpath)) {
    std::cerr << "Skipped: " << escaped(foldername(dirname))
              << ": cannot tell its full path: " << ec.message() << std::endl;
    ++w.errors;
    return;
  }
  // Only the root holds this run's move log; asked once per folder.
  bool atroot = oldpath == curdir;
  // The folder's path below the root, '/' between names, for the patterns
  // that name paths; made once a folder, only when there are patterns.
  std::string relfolder;
  auto findrel = [&]() {
    relfolder.clear();
    if (w.exclude == nullptr || w.exclude->none() || atroot)
      return;
    std::size_t start = curdir.size() + (curdir.back() == platform::sep ? 0 : 1);
    relfolder = start < oldpath.size() ? oldpath.substr(start) : std::string();
    for (char &c : relfolder)
      if (c == platform::sep)
        c = '/';
    relfolder += '/';
  };
  findrel();
  // Every name of the folder is measured before the first is handled (the
  // list is the folder as it was listed anyway), so that the measures can
  // run side by side; each is then handled in the list's order.
  std::vector<const char *> names;
  for (const char *at = entries; *at != '\0'; at += std::strlen(at) + 1)
    if (std::strcmp(at, ".") != 0 && std::strcmp(at, "..") != 0)
      names.push_back(at);
  // A folder below the root that holds nothing, which no plan of files
  // carries: counted for the summary.
  if (listed && names.empty() && !atroot) {
    ++w.emptyfolders;
    if (w.emptylist)
      w.emptylist->push_back(oldpath);
  }
  std::vector<platform::namemeasure> measures;
  platform::measurenames(w.measure, names, measures);
  std::size_t next = 0;
  for (;;) {
    int len = scanstring(name, entries);
    if (len == -1)
      return;
    entries += len + 1;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
      continue;
    const platform::namemeasure &measured = measures[next++];
    // The entry's full path, spelled out only where a message names it: a
    // catalogued file's path is written once, straight into the catalogue.
    auto fullpath = [&]() -> const std::string & {
      Path = oldpath;
      Path += platform::sep;
      Path += name;
      return Path;
    };
    std::error_code ec;
    // The entry is examined by its name in the working directory, which is
    // the folder being listed: the same file as its full path, found without
    // walking the whole path again.
    if (oldpath.size() + 1 + static_cast<std::size_t>(len) >= platform::maxpath) {
      skipped(w, fullpath(), std::make_error_code(std::errc::filename_too_long));
    } else if (std::strpbrk(name, "\r\n") != nullptr) {
      skipped(w, fullpath(), discmixerr::name_has_line_break);
    } else if (atroot && std::strcmp(name, logname) == 0) {
      // The move log of this run lies here; it is never a file of the plan.
    } else if (atroot && !w.leaveout.empty() && w.leaveout.count(name) != 0) {
      // A disc folder of links that the root's log records: the same files
      // again, never a part of the tree.
    } else if (w.exclude != nullptr && !w.exclude->none() &&
               excluded(*w.exclude, relfolder + std::string(name, static_cast<std::size_t>(len)),
                        std::string_view(name, static_cast<std::size_t>(len)))) {
      // Left where it is, and all below it: counted, never planned.
      ++(measured.ec == std::errc::is_a_directory ? w.exclude->folders : w.exclude->files);
    } else if (!(ec = measured.ec)) {
      heckle(w);
      temp.file = paths.keep(oldpath, platform::sep, std::string_view(name, len));
      temp.size = static_cast<double>(measured.length);
      v.push_back(temp);
    } else if (ec != std::errc::is_a_directory) {
      skipped(w, fullpath(), ec);
    } else if (std::error_code in = platform::enterfolder(name)) {
      skipped(w, fullpath(), in);
    } else {
      doit(".", w);
      // Back to the listed folder by its full path, as queried before.
      // A folder that cannot be gone back to ends here: the names left in its
      // list would be looked for in the wrong folder.
      std::error_code back = platform::changedir(oldpath);
      if (!back)
        back = platform::currentdir(oldpath);
      if (back) {
        std::cerr << "Skipped: the rest of " << escaped(oldpath)
                  << ": cannot go back into it: " << back.message() << std::endl;
        ++w.errors;
        return;
      }
      atroot = oldpath == curdir;
      findrel();
    }
  }
}
