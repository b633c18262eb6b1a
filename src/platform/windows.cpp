// Windows implementation of the platform layer. Only Win32 and Microsoft C
// runtime calls here. Runtime calls report through errno; Win32 calls through
// GetLastError, turned into the same std::errc values by winerror() below.
#include "platform/platform.h"

#include "common/errors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <direct.h>
#include <io.h>
#include <windows.h>

// The start-up code expands wildcards in the command line before main runs.
int _dowildcard = -1;

namespace platform {

namespace {

std::error_code lasterrno() {
  return {errno, std::generic_category()};
}

// The one GetLastError mapping: the codes a caller can act on become the
// portable std::errc values; anything else keeps its Win32 number.
std::error_code winerror(DWORD code) {
  switch (code) {
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS:
    return std::make_error_code(std::errc::file_exists);
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_NAME:
  case ERROR_BAD_PATHNAME:
    return std::make_error_code(std::errc::no_such_file_or_directory);
  case ERROR_ACCESS_DENIED:
  case ERROR_WRITE_PROTECT:
    return std::make_error_code(std::errc::permission_denied);
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
    return std::make_error_code(std::errc::device_or_resource_busy);
  case ERROR_DIRECTORY:
    return std::make_error_code(std::errc::not_a_directory);
  case ERROR_FILENAME_EXCED_RANGE:
    return std::make_error_code(std::errc::filename_too_long);
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return std::make_error_code(std::errc::no_space_on_device);
  case ERROR_NOT_SAME_DEVICE:
    return std::make_error_code(std::errc::cross_device_link);
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY:
    return std::make_error_code(std::errc::not_enough_memory);
  default:
    return {static_cast<int>(code), std::system_category()};
  }
}

std::error_code lastwinerror() {
  return winerror(GetLastError());
}

} // namespace

std::error_code changedir(const std::string &path) {
  if (_chdir(path.c_str()) != 0)
    return lasterrno();
  return {};
}

std::error_code currentdir(std::string &out) {
  char buf[maxpath];
  if (_getcwd(buf, sizeof buf) == nullptr)
    return lasterrno();
  out.assign(buf);
  return {};
}

std::error_code filelength(const char *path, std::int64_t &length) {
  DWORD attrs = GetFileAttributesA(path);
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return lastwinerror();
  // A junction or symbolic link is never followed.
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
    return discmixerr::symlink_skipped;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY)
    return std::make_error_code(std::errc::is_a_directory);
  FILE *filein = std::fopen(path, "r");
  if (filein == nullptr)
    return lasterrno();
  _lseeki64(_fileno(filein), 0, SEEK_END);
  length = _lseeki64(_fileno(filein), 0, SEEK_CUR);
  std::fclose(filein);
  if (length < 0)
    return lasterrno();
  return {};
}

std::error_code enterfolder(const char *path) {
  DWORD attrs = GetFileAttributesA(path);
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    return discmixerr::symlink_skipped;
  return changedir(path);
}

std::error_code makefolder(const std::string &folder) {
  if (!CreateDirectoryA(folder.c_str(), nullptr))
    return lastwinerror();
  return {};
}

std::error_code movefile(const std::string &from, const std::string &to) {
  // Only a file is ever moved: an entry that became a folder since it was
  // catalogued stays where it is.
  DWORD attrs = GetFileAttributesA(from.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return lastwinerror();
  if (attrs & FILE_ATTRIBUTE_DIRECTORY)
    return std::make_error_code(std::errc::is_a_directory);
  // Only readable files are catalogued; one that cannot be opened for
  // reading any more is left alone as well.
  FILE *check = std::fopen(from.c_str(), "r");
  if (check == nullptr)
    return lasterrno();
  std::fclose(check);
  // MoveFileA never replaces an existing file.
  if (!MoveFileA(from.c_str(), to.c_str()))
    return lastwinerror();
  return {};
}

std::error_code removefolder(const std::string &folder) {
  if (!RemoveDirectoryA(folder.c_str()))
    return lastwinerror();
  return {};
}

bool ownsconsole() {
  // A console shared with the shell that started us lists two processes or more.
  DWORD list[2];
  return GetConsoleProcessList(list, 2) == 1;
}

std::string itoa10(int num) {
  char buf[12];
  _itoa(num, buf, 10);
  return buf;
}

void clearconsole() {
  std::fflush(stdout);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  // Not a console (a pipe or a file): nothing to clear, nothing written.
  if (!GetConsoleScreenBufferInfo(out, &info))
    return;
  // What "cls" does, without starting a process.
  COORD home = {0, 0};
  DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD written;
  FillConsoleOutputCharacterA(out, ' ', cells, home, &written);
  FillConsoleOutputAttribute(out, info.wAttributes, cells, home, &written);
  SetConsoleCursorPosition(out, home);
}

void pausekey() {
  DWORD mode;
  // Only an interactive console can answer; a pipe, a file or NUL cannot.
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode))
    return;
  std::fflush(stdout);
  std::system("pause");
}

} // namespace platform
