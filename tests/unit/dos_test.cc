// Drive and directory changes in temporary folders; the current directory is restored after
// every test.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/recorder.h"
#include "z32misc.h"
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using z32test::ExpectNoCalls;
using z32test::ResetRecorder;

constexpr char kSep =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

std::string CurrentDirectory() {
  char buffer[MAX_PATH] = {};
  EXPECT_NE(GetCurrentDirectoryA(MAX_PATH, buffer), 0u);
  return buffer;
}

bool MakeFolder(const std::string& path) {
#ifdef _WIN32
  return CreateDirectoryA(path.c_str(), nullptr) != 0;
#else
  return mkdir(path.c_str(), 0700) == 0;
#endif
}

void RemoveFolder(const std::string& path) {
#ifdef _WIN32
  RemoveDirectoryA(path.c_str());
#else
  rmdir(path.c_str());
#endif
}

// A fresh folder under the system's temporary folder.
std::string MakeTempFolder() {
#ifdef _WIN32
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  for (unsigned n = GetTickCount();; ++n) {
    std::string path = std::string(base) + "z32dos" + std::to_string(n);
    if (MakeFolder(path)) return path;
  }
#else
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/z32dosXXXXXX";
  return mkdtemp(pattern.data()) ? pattern : "";
#endif
}

// Whether a file of this name can be opened relative to the current directory.
bool FileHere(const char* name) {
  FILE* f = fopen(name, "rb");
  if (f) fclose(f);
  return f != nullptr;
}

// Each test works in its own temporary folder holding "target", which holds "marker.txt".
class DosHelpers : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = CurrentDirectory();
    base_ = MakeTempFolder();
    ASSERT_FALSE(base_.empty());
    target_ = base_ + kSep + "target";
    ASSERT_TRUE(MakeFolder(target_));
    marker_ = target_ + kSep + "marker.txt";
    FILE* f = fopen(marker_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // The directory the drive change makes current, as the system itself gives it.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
    root_ = CurrentDirectory();
    ASSERT_TRUE(SetCurrentDirectoryA(base_.c_str()));
    start_ = CurrentDirectory();
  }
  void TearDown() override {
    SetCurrentDirectoryA(saved_.c_str());
    remove(marker_.c_str());
    RemoveFolder(target_);
    RemoveFolder(base_);
  }
  std::string saved_, base_, target_, marker_, root_, start_;
};

TEST_F(DosHelpers, ChangeDriveAndDirectory) {
  const std::string blanks = "  " + target_;
  const std::string tab = "\t" + target_;
  const char* missing = "z32-no-such-folder";
  const struct {
    const char* name;
    int drive;
    const char* directory;
    int result;
    const std::string* current;  // the directory current afterwards; null for target
  } kCases[] = {
      {"negative drive", -1, target_.c_str(), 0, &start_},
      {"most negative drive", INT32_MIN, nullptr, 0, &start_},
      {"no drive, no directory", 0, nullptr, 0, &start_},
      {"directory only", 0, target_.c_str(), 1, nullptr},
      {"leading blanks skipped", 0, blanks.c_str(), 1, nullptr},
      {"a tab is not a blank", 0, tab.c_str(), -1, &start_},
      {"missing directory", 0, missing, -1, &start_},
      {"empty directory", 0, "", -1, &start_},
      {"drive C only", 3, nullptr, 1, &root_},
      {"drive C, then a directory", 3, target_.c_str(), 1, nullptr},
      {"drive C kept when the directory fails", 3, missing, -1, &root_},
      // 27 names the character after Z: no root directory, the change fails unnoticed.
      {"drive without a root", 27, nullptr, 1, &start_},
      {"drive without a root, then a directory", 27, target_.c_str(), 1, nullptr},
      {"drive without a root, missing directory", 27, missing, -1, &start_},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SetCurrentDirectoryA(base_.c_str()));
    ResetRecorder();
    EXPECT_EQ(zkMiscDosChangeDrvDir(c.drive, c.directory), c.result);
    EXPECT_EQ(ExpectNoCalls(), "");
    if (c.current) {
      EXPECT_EQ(CurrentDirectory(), *c.current);
    } else {
      EXPECT_TRUE(FileHere("marker.txt")) << CurrentDirectory();
    }
  }
}

TEST_F(DosHelpers, RelativeDirectoryAfterDriveChangeIsTakenFromTheRoot) {
  // After drive C's root is made current, a relative name is looked up there, not in base_.
  EXPECT_EQ(zkMiscDosChangeDrvDir(3, "target"), -1);
  EXPECT_EQ(CurrentDirectory(), root_);
  ASSERT_TRUE(SetCurrentDirectoryA(base_.c_str()));
  EXPECT_EQ(zkMiscDosChangeDrvDir(0, " target"), 1);
  EXPECT_TRUE(FileHere("marker.txt"));
}

TEST_F(DosHelpers, CurrentPath) {
  ResetRecorder();
  EXPECT_EQ(zkMiscDosGetCurPath(nullptr), 0);
  char buffer[MAX_PATH];
  memset(buffer, 0x5A, sizeof buffer);
  ASSERT_TRUE(SetCurrentDirectoryA(target_.c_str()));
  EXPECT_EQ(zkMiscDosGetCurPath(buffer), 1);
  EXPECT_EQ(std::string(buffer), CurrentDirectory());
  EXPECT_EQ(ExpectNoCalls(), "");
}

#ifndef _WIN32
// A current directory of 260 bytes or more does not fit the buffer.
TEST_F(DosHelpers, CurrentPathTooLongForTheBuffer) {
  std::string deep = base_;
  std::vector<std::string> made;
  while (deep.size() < 300) {
    deep += "/deeper-folder-name";
    ASSERT_TRUE(MakeFolder(deep));
    made.push_back(deep);
  }
  ASSERT_EQ(chdir(deep.c_str()), 0);
  char buffer[MAX_PATH];
  EXPECT_EQ(zkMiscDosGetCurPath(buffer), 0);
  ASSERT_EQ(chdir(base_.c_str()), 0);
  for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveFolder(*it);
}
#endif

TEST(DosFileLength, AlwaysZero) {
  ResetRecorder();
  EXPECT_EQ(zkMiscDosFileLength(), 0);
  EXPECT_EQ(ExpectNoCalls(), "");
}

}  // namespace
