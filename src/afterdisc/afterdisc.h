// A command per finished disc (--after-disc CMD): to master or burn each
// disc as soon as it is made.
#pragma once

#include <ostream>
#include <string>
#include <vector>

/// Runs `command` through the shell for the finished disc `disc`, whose
/// folder is `folder` and whose files are `names` (below the disc folder,
/// '/' between names): DISCMIX_DISC, DISCMIX_FOLDER and DISCMIX_LIST (a
/// file listing `paths`, one a line, in a temporary folder removed after
/// the command) are set for it. It runs in the folder `startdir`, where the
/// program was started (not the root being split, where what it writes would
/// join the next plan). Returns true when it ran and exited 0; otherwise
/// says why on `err`, naming the disc and the command.
bool afterdisc(const std::string &command, int disc, const std::string &folder,
               const std::vector<std::string> &names, const std::string &startdir,
               std::ostream &err);
