#include "afterdisc/afterdisc.h"

#include "common/common.h"
#include "platform/platform.h"

#include <iostream>

bool afterdisc(const std::string &command, int disc, const std::string &folder,
               const std::vector<std::string> &names, const std::string &startdir,
               std::ostream &err) {
  const std::string what = "--after-disc for disc " + std::to_string(disc);
  std::string tmp;
  if (std::error_code ec = platform::maketempfolder(tmp)) {
    err << "discmix: " << what << ": cannot make a temporary folder: " << ec.message() << std::endl;
    return false;
  }
  const std::string name = "Disc" + std::to_string(disc) + ".txt";
  const std::string list = tmp + platform::sep + name;
  platform::folder dir;
  platform::openfile f;
  std::string text;
  for (const std::string &p : names)
    text += p + '\n';
  std::error_code ec = platform::holdfolder(tmp, dir, false);
  if (!ec)
    ec = platform::createnew(dir, name, f);
  if (!ec)
    ec = platform::writeall(f, text.data(), text.size());
  if (f.open())
    if (std::error_code closed = platform::closefile(f); !ec)
      ec = closed;
  int status = 0;
  if (ec) {
    err << "discmix: " << what << ": cannot write " << shown(list) << ": " << ec.message()
        << std::endl;
  } else {
    std::cout << std::flush;
    ec = platform::runshell(command,
                            {{"DISCMIX_DISC", std::to_string(disc)},
                             {"DISCMIX_FOLDER", folder},
                             {"DISCMIX_LIST", list}},
                            startdir, status);
    if (ec)
      err << "discmix: " << what << ": cannot run " << shown(command) << ": " << ec.message()
          << std::endl;
    else if (status != 0)
      err << "discmix: " << what << ": " << shown(command) << " failed with exit status " << status
          << "; stopped before the next disc" << std::endl;
  }
  // The list was the command's alone; the folder goes with it.
  if (dir.held()) {
    platform::removefileat(dir, name);
    platform::folder up;
    const std::size_t cut = tmp.find_last_of(platform::sep);
    if (cut != std::string::npos && !platform::holdfolder(tmp.substr(0, cut), up, false)) {
      dir = platform::folder();
      platform::removeat(up, tmp.substr(cut + 1));
    }
  }
  return !ec && status == 0;
}
