// What single Win32 calls cost under Wine: each is made N times on one file
// and one folder of a tree, and the time per call is printed.
//
//   calls FOLDER FILE [N]     FOLDER a folder, FILE a file (full paths)
//
// Built with x86_64-w64-mingw32-g++ -O2 -municode; run with tools/wine-run.
#include <cstdio>
#include <functional>
#include <string>
#include <windows.h>

namespace {

double now() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

void timed(const char *what, int n, const std::function<void()> &call) {
  const double start = now();
  for (int i = 0; i < n; ++i)
    call();
  std::printf("%-44s %8.1f us\n", what, (now() - start) * 1e6 / n);
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: calls FOLDER FILE [N]\n");
    return 2;
  }
  const std::wstring dir = std::wstring(L"\\\\?\\") + argv[1];
  const std::wstring file = std::wstring(L"\\\\?\\") + argv[2];
  const int n = argc > 3 ? _wtoi(argv[3]) : 5000;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  timed("GetFileAttributesW(file)", n, [&] { GetFileAttributesW(file.c_str()); });
  timed("GetFileAttributesW(folder)", n, [&] { GetFileAttributesW(dir.c_str()); });
  timed("GetFileAttributesExW(file)", n, [&] {
    WIN32_FILE_ATTRIBUTE_DATA d;
    GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &d);
  });
  timed("CreateFileW(file, read)+CloseHandle", n, [&] {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    CloseHandle(h);
  });
  timed("CreateFileW(file, read)+GetFileType+CloseHandle", n, [&] {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    GetFileType(h);
    CloseHandle(h);
  });
  timed("CreateFileW(file, read|delete)+CloseHandle", n, [&] {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | DELETE, share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    CloseHandle(h);
  });
  timed("CreateFileW(file, attrs)+CloseHandle", n, [&] {
    HANDLE h = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    CloseHandle(h);
  });
  timed("CreateFileW(folder)+CloseHandle", n, [&] {
    HANDLE h = CreateFileW(dir.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    CloseHandle(h);
  });
  HANDLE f = CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  HANDLE d = CreateFileW(dir.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  timed("GetFileType(file)", n, [&] { GetFileType(f); });
  timed("GetFileInformationByHandleEx(AttributeTag)", n, [&] {
    FILE_ATTRIBUTE_TAG_INFO t;
    GetFileInformationByHandleEx(f, FileAttributeTagInfo, &t, sizeof t);
  });
  timed("GetFileInformationByHandleEx(Standard)", n, [&] {
    FILE_STANDARD_INFO s;
    GetFileInformationByHandleEx(f, FileStandardInfo, &s, sizeof s);
  });
  timed("GetFileInformationByHandleEx(Basic)", n, [&] {
    FILE_BASIC_INFO s;
    GetFileInformationByHandleEx(f, FileBasicInfo, &s, sizeof s);
  });
  timed("GetFileInformationByHandle", n, [&] {
    BY_HANDLE_FILE_INFORMATION i;
    GetFileInformationByHandle(f, &i);
  });
  timed("GetFinalPathNameByHandleW(folder)", n, [&] {
    wchar_t buf[1024];
    GetFinalPathNameByHandleW(d, buf, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
  timed("DuplicateHandle(folder)+CloseHandle", n, [&] {
    HANDLE x;
    DuplicateHandle(GetCurrentProcess(), d, GetCurrentProcess(), &x, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    CloseHandle(x);
  });
  CloseHandle(f);
  CloseHandle(d);
  return 0;
}
