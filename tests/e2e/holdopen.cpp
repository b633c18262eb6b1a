// Holds a file open the way another program would, for the end-to-end tests
// of files in use: `discmix_holdopen none|read FILE READY` opens FILE with no
// sharing or with read sharing only, creates READY, and keeps FILE open until
// READY is removed (at most two minutes).
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t **argv) {
  if (argc != 4)
    return 2;
  const DWORD share = std::wstring(argv[1]) == L"read" ? FILE_SHARE_READ : 0;
  HANDLE f = CreateFileW(argv[2], GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE)
    return 1;
  HANDLE ready =
      CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE)
    return 1;
  CloseHandle(ready);
  for (int i = 0; i < 2400 && GetFileAttributesW(argv[3]) != INVALID_FILE_ATTRIBUTES; ++i)
    Sleep(50);
  CloseHandle(f);
  return 0;
}
