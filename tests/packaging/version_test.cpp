// discmix.exe's version resource and icon, read the way Explorer reads them:
// GetFileVersionInfoW and VerQueryValueW for the Properties dialog, the icon
// group and its images for the file's icon. Runs under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

std::wstring widen(const char *s) {
  std::wstring w;
  for (; *s; ++s)
    w += static_cast<wchar_t>(static_cast<unsigned char>(*s));
  return w;
}

std::string narrow(const std::wstring &w) {
  std::string s;
  for (wchar_t c : w)
    s += c < 0x80 ? static_cast<char>(c) : '?';
  return s;
}

// The build's discmix.exe, or the one DISCMIX_EXE names (tools/check-packages
// points it at the copy in the zip).
std::wstring exepath() {
  const wchar_t *chosen = _wgetenv(L"DISCMIX_EXE");
  return chosen != nullptr && *chosen != 0 ? std::wstring(chosen) : widen(DISCMIX_EXE);
}

const std::wstring exe = exepath();

class VersionResource : public ::testing::Test {
protected:
  void SetUp() override {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_NE(size, 0u) << "no version resource in " << narrow(exe) << " (error " << GetLastError()
                        << ")";
    block.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));
  }

  // The string `name` of the first language the resource lists.
  std::string text(const char *name) {
    struct translation {
      WORD language, codepage;
    } *t = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&t),
                        &length) ||
        length < sizeof *t)
      return "<no translation>";
    wchar_t path[128];
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%hs", t->language, t->codepage, name);
    wchar_t *value = nullptr;
    if (!VerQueryValueW(block.data(), path, reinterpret_cast<void **>(&value), &length))
      return "<missing>";
    return narrow(std::wstring(value, length > 0 ? length - 1 : 0));
  }

  std::vector<unsigned char> block;
};

TEST_F(VersionResource, StringsShowTheProductAndTheBuildsVersion) {
  struct row {
    const char *name;
    std::string value;
  };
  const row rows[] = {
      {"ProductName", "discmix"},
      {"ProductVersion", DISCMIX_VERSION_TEXT},
      {"FileVersion", DISCMIX_VERSION_TEXT},
      {"FileDescription", "discmix: split the files of a folder into disc-sized folders"},
      {"OriginalFilename", "discmix.exe"},
      {"InternalName", "discmix"},
      {"CompanyName", "the discmix authors"},
      {"LegalCopyright", "Copyright (c) the discmix authors; MIT licence"},
  };
  for (const row &r : rows)
    EXPECT_EQ(text(r.name), r.value) << r.name;
}

TEST_F(VersionResource, FixedPartHoldsTheVersionNumbers) {
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
  ASSERT_GE(length, sizeof *fixed);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const DWORD ms = (DISCMIX_VERSION_MAJOR << 16) | DISCMIX_VERSION_MINOR;
  const DWORD ls = DISCMIX_VERSION_PATCH << 16;
  EXPECT_EQ(fixed->dwFileVersionMS, ms);
  EXPECT_EQ(fixed->dwFileVersionLS, ls);
  EXPECT_EQ(fixed->dwProductVersionMS, ms);
  EXPECT_EQ(fixed->dwProductVersionLS, ls);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "no debug or pre-release flag";
}

// The icon directory as stored in an RT_GROUP_ICON resource.
#pragma pack(push, 2)
struct groupentry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
struct groupdir {
  WORD reserved, type, count;
  groupentry entries[1];
};
#pragma pack(pop)

TEST(Icon, EverySizeExplorerAsksForLoads) {
  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  // The first icon group is the file's icon.
  HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
  ASSERT_NE(group, nullptr) << "no icon group 1";
  const auto *dir = static_cast<const groupdir *>(LockResource(LoadResource(module, group)));
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(dir->type, 1) << "an icon, not a cursor";
  std::set<int> sizes;
  for (int i = 0; i < dir->count; ++i) {
    const groupentry &e = dir->entries[i];
    const int size = e.width == 0 ? 256 : e.width;
    SCOPED_TRACE(size);
    EXPECT_EQ(e.width, e.height);
    EXPECT_EQ(e.bits, 32);
    HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(e.id), MAKEINTRESOURCEW(3)); // RT_ICON
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(SizeofResource(module, image), e.bytes);
    auto *bits = static_cast<BYTE *>(LockResource(LoadResource(module, image)));
    // PNG images are the large ones; the others are bitmaps.
    const bool png = e.bytes >= 8 && std::memcmp(bits, "\x89PNG", 4) == 0;
    EXPECT_EQ(png, size == 256);
    if (!png) {
      HICON icon = CreateIconFromResourceEx(bits, e.bytes, TRUE, 0x00030000, size, size, 0);
      EXPECT_NE(icon, nullptr) << "the image does not load";
      if (icon)
        DestroyIcon(icon);
    }
    sizes.insert(size);
  }
  for (int wanted : {16, 24, 32, 48, 256})
    EXPECT_EQ(sizes.count(wanted), 1u) << "no " << wanted << "x" << wanted << " image";
  FreeLibrary(module);
}

} // namespace
