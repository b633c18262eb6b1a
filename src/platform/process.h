// Other programs: a command run through the system's shell, and a private
// temporary folder for what it is handed.
#pragma once

#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

/// Runs `command` through the system's shell (/bin/sh -c, or cmd /c on
/// Windows) with the variables `env` added to this process's environment,
/// its standard streams this process's own, in the folder `dir` (this
/// process's own when empty), and waits for it. `status` gets its exit
/// status (128 + the signal's number when a signal ended it). Fails only
/// when it could not be started.
std::error_code runshell(const std::string &command,
                         const std::vector<std::pair<std::string, std::string>> &env,
                         const std::string &dir, int &status);

/// Makes a new folder of this process's own in the system's temporary
/// folder (readable by this user alone where the system has such rights);
/// `path` gets its full path.
std::error_code maketempfolder(std::string &path);

} // namespace platform
