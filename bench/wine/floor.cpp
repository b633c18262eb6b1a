// The floor under Wine: the fewest Win32 calls a walk, a readable walk and a
// move of a tree can make, to set discmix.exe's time beside.
//
//   floor walk ROOT    list every folder, sum the sizes the listing gives
//   floor open ROOT    the same, plus one open for reading per file
//   floor move ROOT    the same, then per file one open (read and delete),
//                      a size check and a rename without replacing into
//                      ROOT\DiscN\..., folders created as needed
//   floor openlink ROOT, floor movelink ROOT
//                      open and move, and each open file's path asked for
//                      once (GetFinalPathNameByHandleW): the least the check
//                      that a file was not reached through a link costs
//
// Built with x86_64-w64-mingw32-g++ -O2 -municode; run with tools/wine-run
// and a path such as Z:\tmp\copy.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>
#include <windows.h>

namespace {

struct entry {
  std::wstring rel; // below the root, "\"-separated
  std::int64_t size;
};

std::wstring root;
std::vector<entry> files;
bool openeach = false;
bool linkcheck = false;
std::int64_t total = 0;
std::int64_t unreadable = 0;

// The path the open file `h` reports, asked for as the link check asks.
void reportedpath(HANDLE h) {
  wchar_t buf[1024];
  GetFinalPathNameByHandleW(h, buf, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
}

void walk(const std::wstring &rel) {
  std::wstring pattern = root + rel + L"\\*";
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (f == INVALID_HANDLE_VALUE)
    return;
  std::vector<std::wstring> dirs;
  do {
    if (std::wcscmp(fd.cFileName, L".") == 0 || std::wcscmp(fd.cFileName, L"..") == 0)
      continue;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
      continue;
    std::wstring r = rel + L"\\" + fd.cFileName;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      dirs.push_back(r);
      continue;
    }
    const std::int64_t size = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
    if (openeach) {
      HANDLE h = CreateFileW((root + r).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        ++unreadable;
        continue;
      }
      if (linkcheck)
        reportedpath(h);
      CloseHandle(h);
    }
    total += size;
    files.push_back({r, size});
  } while (FindNextFileW(f, &fd));
  FindClose(f);
  for (const std::wstring &d : dirs)
    walk(d);
}

// Creates every folder of `rel` (below the root) not made yet by this run.
void makefolders(const std::wstring &rel, std::unordered_set<std::wstring> &made) {
  std::size_t at = rel.rfind(L'\\');
  if (at == 0 || at == std::wstring::npos)
    return;
  const std::wstring dir = rel.substr(0, at);
  if (made.count(dir))
    return;
  makefolders(dir, made);
  CreateDirectoryW((root + dir).c_str(), nullptr);
  made.insert(dir);
}

int move() {
  const std::int64_t disc = 4693641820LL;
  std::unordered_set<std::wstring> made;
  std::int64_t fill = 0;
  int num = 1;
  int failed = 0;
  std::vector<char> buf;
  for (const entry &e : files) {
    if (e.size > disc)
      continue;
    if (fill + e.size > disc) {
      ++num;
      fill = 0;
    }
    fill += e.size;
    const std::wstring to = L"\\Disc" + std::to_wstring(num) + e.rel;
    makefolders(to, made);
    HANDLE h = CreateFileW((root + e.rel).c_str(), GENERIC_READ | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      ++failed;
      continue;
    }
    if (linkcheck)
      reportedpath(h);
    FILE_STANDARD_INFO st;
    if (!GetFileInformationByHandleEx(h, FileStandardInfo, &st, sizeof st) ||
        st.EndOfFile.QuadPart != e.size) {
      CloseHandle(h);
      ++failed;
      continue;
    }
    std::wstring nt = L"\\??\\" + (root + to).substr(4);
    buf.assign(sizeof(FILE_RENAME_INFO) + nt.size() * sizeof(wchar_t), 0);
    auto *ri = reinterpret_cast<FILE_RENAME_INFO *>(buf.data());
    ri->ReplaceIfExists = FALSE;
    ri->RootDirectory = nullptr;
    ri->FileNameLength = static_cast<DWORD>(nt.size() * sizeof(wchar_t));
    std::memcpy(ri->FileName, nt.data(), nt.size() * sizeof(wchar_t));
    if (!SetFileInformationByHandle(h, FileRenameInfo, ri, static_cast<DWORD>(buf.size())))
      ++failed;
    CloseHandle(h);
  }
  std::printf("%d discs, %d failed\n", num, failed);
  return failed != 0;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor walk|open|move|openlink|movelink ROOT\n");
    return 2;
  }
  const std::wstring mode = argv[1];
  root = argv[2];
  if (root.compare(0, 4, L"\\\\?\\") != 0)
    root = L"\\\\?\\" + root;
  while (!root.empty() && root.back() == L'\\')
    root.pop_back();
  openeach = mode != L"walk";
  linkcheck = mode == L"openlink" || mode == L"movelink";
  walk(L"");
  std::printf("%zu files, %lld bytes, %lld unreadable\n", files.size(),
              static_cast<long long>(total), static_cast<long long>(unreadable));
  return mode == L"move" || mode == L"movelink" ? move() : 0;
}
