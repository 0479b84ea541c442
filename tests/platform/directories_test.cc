// Drive types and the current directory as the library relies on them.
#ifdef _WIN32
#include <windows.h>
#else
#include "z32win_testing.h"
#endif

#include <string.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Exercises GetDriveTypeA, GetCurrentDirectoryA and SetCurrentDirectoryA, and checks their results
// against what std::filesystem reports for the same process. The current directory belongs to the
// whole process, so the tests that change it use a fixture that saves it first and restores it
// afterwards. CurrentDirectory reads it back through the Win32 call and gives an empty string on
// failure or when the path does not fit. The last group runs only off Windows and covers how drive
// C maps to the root directory.
std::string CurrentDirectory() {
  char buffer[4096];
  DWORD length = GetCurrentDirectoryA(sizeof(buffer), buffer);
  // A result of sizeof(buffer) or more is the size needed, not a length, so the buffer holds no
  // usable path then.
  return length > 0 && length < sizeof(buffer) ? std::string(buffer, length) : std::string();
}

// Makes a fresh directory and restores the current directory when the test ends.
class DirectoryTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    // The clock's tick count goes into the name to keep runs from meeting in one directory.
    scratch_ = fs::temp_directory_path() /
               ("z32win_dir_" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(scratch_ / "sub");
  }
  void TearDown() override {
    // Leave the scratch directory before removing it, since Windows will not remove a directory
    // that is some process's current one.
    fs::current_path(saved_);
    std::error_code ignored;
    // The error_code overload does not throw, so a failed cleanup does not fail the test.
    fs::remove_all(scratch_, ignored);
  }
  fs::path saved_;
  fs::path scratch_;
};

TEST(Drive, DriveCIsFixedAndLettersPastZHaveNoRoot) {
  EXPECT_EQ(GetDriveTypeA("C:\\"), static_cast<UINT>(DRIVE_FIXED));
  // '[' follows 'Z' in ASCII, so this is the first character past the valid letters.
  EXPECT_EQ(GetDriveTypeA("[:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
}

TEST_F(DirectoryTest, LengthWithoutTerminatorOrSizeNeeded) {
  ASSERT_TRUE(SetCurrentDirectoryA(scratch_.string().c_str()));
  std::string current = CurrentDirectory();
  ASSERT_FALSE(current.empty());
  // equivalent compares the directories themselves, so a symbolic link in the temporary path does
  // no harm.
  EXPECT_TRUE(fs::equivalent(current, scratch_));
  DWORD length = static_cast<DWORD>(current.size());

  EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), length + 1);
  // The '#' filling shows how far the call writes: the terminator lands at length and the byte
  // after it must stay '#'.
  std::string buffer(length + 8, '#');
  EXPECT_EQ(GetCurrentDirectoryA(length, &buffer[0]), length + 1);  // no room for the terminator
  EXPECT_EQ(GetCurrentDirectoryA(length + 1, &buffer[0]), length);
  EXPECT_EQ(buffer.substr(0, length), current);
  EXPECT_EQ(buffer[length], '\0');
  EXPECT_EQ(buffer[length + 1], '#');
}

TEST_F(DirectoryTest, SetChangesTheProcessDirectoryOrFailsLeavingIt) {
  ASSERT_TRUE(SetCurrentDirectoryA(scratch_.string().c_str()));
  EXPECT_TRUE(SetCurrentDirectoryA("sub"));  // relative to the current directory
  EXPECT_TRUE(fs::equivalent(fs::current_path(), scratch_ / "sub"));
  EXPECT_FALSE(SetCurrentDirectoryA("no such directory"));
  EXPECT_FALSE(SetCurrentDirectoryA(""));
  EXPECT_TRUE(fs::equivalent(CurrentDirectory(), scratch_ / "sub"));
}

#ifndef _WIN32

TEST(DriveControls, OnlyDriveCHasARoot) {
  struct Case {
    const char* path;
    UINT type;
  } cases[] = {
      {"C:\\", DRIVE_FIXED},     {"c:/", DRIVE_FIXED},           {nullptr, DRIVE_FIXED},
      {"\\", DRIVE_FIXED},       {"A:\\", DRIVE_NO_ROOT_DIR},    {"D:\\", DRIVE_NO_ROOT_DIR},
      {"C:", DRIVE_NO_ROOT_DIR}, {"C:\\tmp", DRIVE_NO_ROOT_DIR}, {"", DRIVE_NO_ROOT_DIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path ? c.path : "(null)");
    EXPECT_EQ(GetDriveTypeA(c.path), c.type);
  }
}

TEST_F(DirectoryTest, DriveCPathsStartAtTheRoot) {
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  EXPECT_EQ(CurrentDirectory(), "/");
  std::string windows_style = "c:" + scratch_.string();
  for (char& ch : windows_style) {
    // A scratch path of /tmp/x becomes c:\tmp\x, which must lead back to the same directory.
    if (ch == '/') ch = '\\';
  }
  ASSERT_TRUE(SetCurrentDirectoryA(windows_style.c_str()));
  EXPECT_TRUE(fs::equivalent(fs::current_path(), scratch_));
  EXPECT_TRUE(SetCurrentDirectoryA("C:"));  // drive C alone: stays
  EXPECT_TRUE(fs::equivalent(fs::current_path(), scratch_));
  EXPECT_FALSE(SetCurrentDirectoryA("D:\\"));
  EXPECT_FALSE(SetCurrentDirectoryA(nullptr));
  EXPECT_TRUE(fs::equivalent(fs::current_path(), scratch_));
}

#endif  // _WIN32

}  // namespace
