// What Windows shows of the program file, read back from this test program's own file, which is
// built with the program's resources; and the platform name the pages get on a Windows build.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lib/identity.h"
#include "lib/platform_name.h"

namespace velmora {
namespace {

// GetModuleFileNameW returns the characters copied, without the terminator, so the resize trims
// the buffer to the path.
std::wstring own_file() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path;
}

// With length -1, the size counts the terminating null, so the string gets size - 1 characters. If
// the conversion fails it returns 0, and the result is empty.
std::string narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

TEST(ProgramFile, CarriesTheProductsVersionInformation) {
  const std::wstring path = own_file();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "the file has no version information";
  std::vector<std::uint8_t> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  // A VS_FIXEDFILEINFO block always starts with this signature value, so this confirms the query
  // found a real fixed block.
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00000001u);  // 0.1
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);  // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  // The Translation value is an array of language and code page pairs. Only the first pair is
  // used.
  struct Translation {
    WORD language;
    WORD code_page;
  }* translations = nullptr;
  UINT translations_size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                             &translations_size));
  ASSERT_GE(translations_size, sizeof(Translation));
  wchar_t block[64];
  // Each value is printed as four hex digits. For example, language 0x0409 and code page 0x04B0
  // give \StringFileInfo\040904B0\.
  swprintf(block, 64, L"\\StringFileInfo\\%04X%04X\\", translations->language, translations->code_page);

  // Each string value in that block must equal its identity constant.
  const std::array<std::pair<const wchar_t*, const char*>, 5> expected{{
      {L"ProductName", identity::product_name},
      {L"FileDescription", identity::product_name},
      {L"FileVersion", identity::version},
      {L"ProductVersion", identity::version},
      {L"CompanyName", identity::company},
  }};
  for (const auto& [key, value] : expected) {
    wchar_t* text = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(block) + key;
    ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&text), &length))
        << narrow(key) << " is missing";
    EXPECT_EQ(narrow(text), value) << narrow(key);
  }
}

#pragma pack(push, 2)
// Packing to 2 bytes matches the icon group as stored in a resource: 14 bytes per entry, ending in
// a resource id, not a file offset.
struct IconGroupEntry {
  // One byte cannot hold 256, so 0 stands for it.
  BYTE width;  // 0 stands for 256
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  WORD id;
};
struct IconGroup {
  WORD reserved;
  WORD type;  // 1: icons
  WORD count;
  // entries is declared with one element, but count entries follow in the resource.
  IconGroupEntry entries[1];
};
#pragma pack(pop)

TEST(ProgramFile, CarriesTheIconInSixSizes) {
  // The file is loaded only as data, so its resources can be read without running any of its code.
  HMODULE file = LoadLibraryExW(own_file().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(file, nullptr) << GetLastError();
  // Looks up icon group 1, using the numeric resource types 14 for a group and 3 for an image.
  HRSRC group_resource = FindResourceW(file, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
  ASSERT_NE(group_resource, nullptr) << "the file has no icon";
  const auto* group = static_cast<const IconGroup*>(LockResource(LoadResource(file, group_resource)));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->type, 1);

  std::vector<int> sizes;
  for (WORD i = 0; i < group->count; ++i) {
    const IconGroupEntry& entry = group->entries[i];
    const int side = entry.width == 0 ? 256 : entry.width;
    sizes.push_back(side);
    EXPECT_EQ(entry.width, entry.height);
    EXPECT_EQ(entry.bit_count, 32);
    HRSRC image_resource = FindResourceW(file, MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3) /* RT_ICON */);
    ASSERT_NE(image_resource, nullptr) << "no image for size " << side;
    // The stored image must be exactly as long as its group entry says.
    ASSERT_EQ(SizeofResource(file, image_resource), entry.bytes);
    // Each image is a PNG of its size: the signature, then the IHDR chunk's width and height.
    const auto* image = static_cast<const std::uint8_t*>(LockResource(LoadResource(file, image_resource)));
    // The PNG signature is 8 bytes, and the IHDR chunk's length and type take 8 more. Width sits
    // at byte 16 and height at byte 20, so at least 24 bytes are needed.
    ASSERT_GE(entry.bytes, 24u);
    EXPECT_EQ(std::memcmp(image, "\x89PNG\r\n\x1a\n", 8), 0);
    // Reads four bytes as a big-endian integer, the byte order PNG uses.
    const auto be32 = [&](int at) {
      return static_cast<int>(image[at] << 24 | image[at + 1] << 16 | image[at + 2] << 8 | image[at + 3]);
    };
    EXPECT_EQ(be32(16), side);
    EXPECT_EQ(be32(20), side);
  }
  // The sizes must appear in exactly this ascending order, not just as a set.
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
  FreeLibrary(file);
}

// page_platform_name is fixed at build time, so a Windows build must give "windows".
TEST(PlatformName, IsWindowsOnAWindowsBuild) { EXPECT_STREQ(page_platform_name, "windows"); }

}  // namespace
}  // namespace velmora
