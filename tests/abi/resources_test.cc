// The DLL's resources as Windows loads them: the message table in language 0x0404 only and the
// version resource. A Linux shared object carries no resources.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "support/message_table.h"

namespace {

constexpr WORD kTaiwan = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL);
// MAKELANGID puts the sublanguage above the ten bits of the primary language: 1 << 10 | 4 gives
// 0x0404.
static_assert(kTaiwan == 0x0404);

// The load runs once, on the first call, and its result is kept even when null, so each user
// asserts the handle before going on. The module is not freed here.
HMODULE Library() {
  static HMODULE module = LoadLibraryA("Z32MISC.dll");
  return module;
}

// WCHAR is 16 bits wide on Windows, which is what lets the cast keep the units as they are. The
// length is explicit because string table entries carry no terminator.
std::u16string Utf16(const WCHAR* text, size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

// String `number` of the module's string table in language 0x0404, read from its block of 16
// length-prefixed strings; false when the block or the string is missing.
bool LoadTaiwanString(HMODULE module, int number, std::u16string* out) {
  // Block ids start at 1: number 9001 gives 9001 / 16 + 1 = 563, and 9001 % 16 = 9 is its slot in
  // that block.
  HRSRC found = FindResourceExW(module, reinterpret_cast<LPCWSTR>(RT_STRING),
                                MAKEINTRESOURCEW(number / 16 + 1), kTaiwan);
  if (!found) return false;
  HGLOBAL loaded = LoadResource(module, found);
  const WCHAR* p = loaded ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
  if (!p) return false;
  const WCHAR* end = p + SizeofResource(module, found) / sizeof(WCHAR);
  // Each slot is a length word followed by that many units. An empty slot is a lone zero word, so
  // the step is then 1.
  for (int i = 0; i < number % 16; ++i) {
    if (p >= end) return false;
    p += 1 + *p;
  }
  // The bounds test comes first because *p may be read only inside the block. A zero length counts
  // as missing, and the last test rejects a text that would run past the end.
  if (p >= end || *p == 0 || p + 1 + *p > end) return false;
  *out = Utf16(p + 1, *p);
  return true;
}

// Ids made by MAKEINTRESOURCE arrive as small integers in the pointer itself, so the value is
// stored as a number and not dereferenced. Returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  reinterpret_cast<std::vector<ULONG_PTR>*>(param)->push_back(reinterpret_cast<ULONG_PTR>(name));
  return TRUE;
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
  reinterpret_cast<std::set<WORD>*>(param)->insert(language);
  return TRUE;
}

TEST(MessageTable, TextsInTaiwaneseChinese) {
  HMODULE module = Library();
  ASSERT_NE(module, nullptr);
  for (const z32test::Message& m : z32test::kMessages) {
    SCOPED_TRACE(m.number);
    std::u16string text;
    ASSERT_TRUE(LoadTaiwanString(module, m.number, &text));
    EXPECT_EQ(text, std::u16string(m.text));
  }
  for (int number : z32test::kNumbersWithoutText) {
    std::u16string text;
    EXPECT_FALSE(LoadTaiwanString(module, number, &text)) << number;
  }
}

TEST(MessageTable, OnlyTwoBlocksAndOnlyLanguage0404) {
  HMODULE module = Library();
  ASSERT_NE(module, nullptr);
  std::vector<ULONG_PTR> blocks;
  EnumResourceNamesW(module, reinterpret_cast<LPCWSTR>(RT_STRING), CollectName,
                     reinterpret_cast<LONG_PTR>(&blocks));
  // Numbers 1 to 15 share block 1; 9001 is in block 9001 / 16 + 1.
  EXPECT_EQ(blocks, (std::vector<ULONG_PTR>{1, 563}));
  for (ULONG_PTR block : blocks) {
    std::set<WORD> languages;
    EnumResourceLanguagesW(module, reinterpret_cast<LPCWSTR>(RT_STRING), MAKEINTRESOURCEW(block),
                           CollectLanguage, reinterpret_cast<LONG_PTR>(&languages));
    // Comparing whole sets fails on an extra language and also when the enumeration found none.
    EXPECT_EQ(languages, std::set<WORD>{kTaiwan}) << "block " << block;
  }
}

// Each test gets a fresh copy of the version data, read from the path of the module that was
// loaded. A failed assertion in SetUp keeps the test body from running.
class VersionResource : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Library(), nullptr);
    WCHAR path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(Library(), path, MAX_PATH), 0u);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    ASSERT_GT(size, 0u);
    data_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, data_.data()));
  }

  // The value at `key`, or nothing.
  bool Query(const WCHAR* key, void** value, UINT* size) {
    // The returned pointer leads into data_, so it holds only while that vector is neither resized
    // nor destroyed.
    return VerQueryValueW(data_.data(), key, value, size) && *value;
  }

  std::vector<BYTE> data_;
};

TEST_F(VersionResource, FixedPartIsVersion3000ForFileAndProduct) {
  void* value = nullptr;
  UINT size = 0;
  ASSERT_TRUE(Query(L"\\", &value, &size));
  ASSERT_GE(size, sizeof(VS_FIXEDFILEINFO));
  auto fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // The high word is the major number and the low word the minor, so 0x00030000 reads as 3.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00030000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00030000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(VersionResource, TranslationIsUsEnglishUnicode) {
  void* value = nullptr;
  UINT size = 0;
  ASSERT_TRUE(Query(L"\\VarFileInfo\\Translation", &value, &size));
  // Four bytes are exactly one pair of language and code page. 1200 is 0x04B0, so the pair spells
  // the block name 040904B0.
  ASSERT_EQ(size, 4u);
  auto pair = static_cast<const WORD*>(value);
  EXPECT_EQ(pair[0], 0x0409);
  EXPECT_EQ(pair[1], 1200);
}

TEST_F(VersionResource, StringsOfBlock040904B0) {
  struct Case {
    const WCHAR* key;
    const char16_t* text;
  };
  const Case cases[] = {
      {L"\\StringFileInfo\\040904B0\\FileVersion", u"3.0"},
      {L"\\StringFileInfo\\040904B0\\FileDescription", u"File I/O Plug in"},
      {L"\\StringFileInfo\\040904B0\\InternalName", u"z32misc"},
      {L"\\StringFileInfo\\040904B0\\OriginalFilename", u"z32misc.dll"},
  };
  for (const Case& c : cases) {
    void* value = nullptr;
    UINT size = 0;
    ASSERT_TRUE(Query(c.key, &value, &size)) << std::string(c.key, c.key + wcslen(c.key));
    const WCHAR* text = static_cast<const WCHAR*>(value);
    EXPECT_EQ(Utf16(text, wcslen(text)), std::u16string(c.text));
  }
}

}  // namespace
#endif
