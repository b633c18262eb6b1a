#include "platform/process.h"
#include "platform/windows_internal.h"

namespace platform {

namespace {

// The UTF-16 form of `s`, for the wide calls.
std::error_code widen(const std::string &s, std::wstring &out) {
  out.clear();
  if (!win::appendwide(s, out))
    return std::make_error_code(std::errc::illegal_byte_sequence);
  return {};
}

} // namespace

std::error_code runshell(const std::string &command,
                         const std::vector<std::pair<std::string, std::string>> &env,
                         const std::string &dir, int &status) {
  // The child inherits this process's environment, with the variables set
  // here first.
  for (const auto &e : env) {
    std::wstring name, value;
    if (std::error_code ec = widen(e.first, name))
      return ec;
    if (std::error_code ec = widen(e.second, value))
      return ec;
    if (!SetEnvironmentVariableW(name.c_str(), value.c_str()))
      return winfs::lasterror();
  }
  std::wstring cmd;
  if (std::error_code ec = widen(command, cmd))
    return ec;
  wchar_t shell[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"ComSpec", shell, MAX_PATH);
  const std::wstring comspec = n > 0 && n < MAX_PATH ? std::wstring(shell, n) : L"cmd.exe";
  // /s: cmd takes what stands between the outer quotes as it is.
  std::wstring line = L"\"" + comspec + L"\" /d /s /c \"" + cmd + L"\"";
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  std::wstring wdir;
  if (!dir.empty())
    if (std::error_code ec = widen(dir, wdir))
      return ec;
  if (!CreateProcessW(comspec.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      dir.empty() ? nullptr : wdir.c_str(), &si, &pi))
    return winfs::lasterror();
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  status = static_cast<int>(code);
  return {};
}

std::error_code maketempfolder(std::string &path) {
  wchar_t dir[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  if (n == 0 || n > MAX_PATH)
    return winfs::lasterror();
  const std::wstring base(dir, n);
  // A name nobody holds: the process and a counter, tried until one is free.
  for (unsigned k = 0; k < 1000; ++k) {
    const std::wstring name = base + L"discmix-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount() + k);
    if (CreateDirectoryW(name.c_str(), nullptr)) {
      path = win::toutf8(name.c_str());
      return {};
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      return winfs::lasterror();
  }
  return std::make_error_code(std::errc::file_exists);
}

} // namespace platform
