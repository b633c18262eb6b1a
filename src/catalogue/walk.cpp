#include "catalogue/walk.h"

#include "catalogue/namelist.h"
#include "common/common.h"
#include "common/errors.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

namespace {

// Shows a name on standard error with its control bytes escaped, so that a
// line break in a name cannot forge a message line.
std::string escaped(const std::string &s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c < 0x20 || c == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else
      out += static_cast<char>(c);
  }
  return out;
}

void skipped(const std::string &path, const std::error_code &why) {
  std::cerr << "Skipped: " << escaped(path) << ": " << why.message() << std::endl;
}

// One heckle every 101 files, over the whole run.
void heckle(const walkstate &w) {
  ++stuff;
  if (stuff > 100) {
    --stuffcount;
    if (w.heckles)
      std::fputs(stuffcount <= 1 ? "  Not gonna do it!" : " No! ", stdout);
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
  int size = getsize(dirname);
  // The whole list is taken before the first entry is examined, because
  // examining moves the working directory into sub-folders and back.
  std::size_t capacity = size > 0 ? static_cast<std::size_t>(size) : 1;
  std::unique_ptr<char[]> list(new char[capacity]);
  scandir(dirname, list.get(), capacity);
  const char *entries = list.get();

  char name[1024];
  std::string Path;
  // The working directory as queried. Only entering a sub-folder and coming
  // back changes it, so it is queried anew only then, not for every name.
  std::string oldpath;
  // A folder that cannot be named, or come back to, is not walked further:
  // its entries would be taken for another folder's.
  if (std::error_code ec = platform::currentdir(oldpath)) {
    skipped(foldername(dirname), ec);
    return;
  }
  // Only the root holds this run's move log; asked once per folder.
  bool atroot = oldpath == curdir;
  for (;;) {
    int len = scanstring(name, entries);
    if (len == -1)
      return;
    entries += len + 1;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
      continue;
    Path = oldpath;
    Path += platform::sep;
    Path += name;
    std::int64_t length = 0;
    std::error_code ec;
    // The entry is examined by its name in the working directory, which is
    // the folder being listed: the same file as its full path, found without
    // walking the whole path again.
    if (Path.size() >= platform::maxpath) {
      skipped(Path, std::make_error_code(std::errc::filename_too_long));
    } else if (std::strpbrk(name, "\r\n") != nullptr) {
      skipped(Path, discmixerr::name_has_line_break);
    } else if (atroot && std::strcmp(name, logname) == 0) {
      // The move log of this run lies here; it is never a file of the plan.
    } else if (!(ec = platform::filelength(name, length))) {
      heckle(w);
      temp.file = Path;
      temp.size = static_cast<double>(length);
      v.push_back(temp);
    } else if (ec != std::errc::is_a_directory) {
      skipped(Path, ec);
    } else if (std::error_code in = platform::enterfolder(name)) {
      skipped(Path, in);
    } else {
      doit(".", w);
      // Back to the listed folder by its full path, as queried before.
      if (std::error_code back = platform::changedir(oldpath)) {
        skipped(oldpath, back);
        return;
      }
      if (std::error_code here = platform::currentdir(oldpath)) {
        skipped(oldpath, here);
        return;
      }
      atroot = oldpath == curdir;
    }
  }
}
