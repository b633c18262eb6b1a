#include "platform/linux_internal.h"
#include "platform/process.h"

#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform {

std::error_code runshell(const std::string &command,
                         const std::vector<std::pair<std::string, std::string>> &env,
                         const std::string &dir, int &status) {
  // The child's environment is built here, not set in this process: the
  // walk's threads may read the environment meanwhile.
  std::vector<std::string> vars;
  for (const auto &e : env)
    vars.push_back(e.first + "=" + e.second);
  std::vector<char *> envp;
  for (char **at = environ; at && *at; ++at) {
    bool replaced = false;
    for (const auto &e : env)
      if (std::strncmp(*at, e.first.c_str(), e.first.size()) == 0 && (*at)[e.first.size()] == '=')
        replaced = true;
    if (!replaced)
      envp.push_back(*at);
  }
  for (std::string &v : vars)
    envp.push_back(v.data());
  envp.push_back(nullptr);
  const char *argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  // The child changes its folder, not this process: the run stands in its root.
  posix_spawn_file_actions_t actions;
  if (int err = posix_spawn_file_actions_init(&actions))
    return {err, std::generic_category()};
  int err = dir.empty() ? 0 : posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  if (err == 0)
    err = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char *const *>(argv),
                      envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (err)
    return {err, std::generic_category()};
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0)
    if (errno != EINTR)
      return linuxfs::lasterror();
  status = WIFEXITED(ws) ? WEXITSTATUS(ws) : WIFSIGNALED(ws) ? 128 + WTERMSIG(ws) : 1;
  return {};
}

std::error_code maketempfolder(std::string &path) {
  const char *tmp = std::getenv("TMPDIR");
  std::string tmpl =
      (tmp && *tmp == '/' ? std::string(tmp) : std::string("/tmp")) + "/discmix-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr)
    return linuxfs::lasterror();
  path = tmpl;
  return {};
}

} // namespace platform
