// What the library keeps from process attach: its module handle and the screen size.
#include <gtest/gtest.h>

#include "support/recorder.h"
#include "z32misc.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "z32win_testing.h"
#endif

namespace {

TEST(Module, ReportsCarryTheModuleHandle) {
  unsigned char value = 0;
  z32test::ResetRecorder();
  EXPECT_EQ(zkMiscMemFill(nullptr, &value, 1, 4), 0);
  // One report, with a non-null module handle.
  ASSERT_EQ(z32test::ExpectOneReport(Z32_GROUP_MEMORY, 4, 1, Z32_REASON_BAD_ARGUMENT), "");
  uintptr_t module = z32test::RecordedCalls()[0].module;
#ifdef _WIN32
  EXPECT_EQ(module, reinterpret_cast<uintptr_t>(GetModuleHandleA("Z32MISC.dll")));
#endif
  // Every report carries the same handle.
  z32test::ResetRecorder();
  EXPECT_EQ(zkMiscMemCopy(nullptr, &value, 1), 0);
  ASSERT_EQ(z32test::ExpectOneReport(Z32_GROUP_MEMORY, 17, 1, Z32_REASON_BAD_ARGUMENT), "");
  EXPECT_EQ(z32test::RecordedCalls()[0].module, module);
}

// A 301 x 201 dialog centred on the screen lands where the screen size of attach puts it.
TEST(Module, ScreenSizeIsTheOneReadAtAttach) {
  RECT placed = {};
#ifdef _WIN32
  HDC dc = GetDC(GetDesktopWindow());
  int width = GetDeviceCaps(dc, HORZRES);
  int height = GetDeviceCaps(dc, VERTRES);
  ReleaseDC(GetDesktopWindow(), dc);
  HWND dialog = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 301, 201, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(dialog, nullptr);
  EXPECT_NE(zkMiscOMoveDlg2(dialog, nullptr, Z32_POS_CENTER), 0);
  GetWindowRect(dialog, &placed);
  DestroyWindow(dialog);
#else
  // The simulated screen was 1024 x 768 when the library was loaded; a later change of
  // resolution is not seen.
  int width = 1024;
  int height = 768;
  RECT rect = {0, 0, 301, 201};
  HWND dialog = Z32WinCreateWindow(&rect, TRUE, nullptr);
  ASSERT_NE(dialog, nullptr);
  Z32WinSetScreenSize(640, 480);
  EXPECT_NE(zkMiscOMoveDlg2(dialog, nullptr, Z32_POS_CENTER), 0);
  Z32WinSetScreenSize(1024, 768);
  GetWindowRect(dialog, &placed);
  Z32WinDestroyWindow(dialog);
#endif
  if (width == 1024 && height == 768) {
    EXPECT_EQ(placed.left, 362);
    EXPECT_EQ(placed.top, 284);
  }
  EXPECT_EQ(placed.left, width / 2 - 301 / 2);
  EXPECT_EQ(placed.top, height / 2 - 201 / 2);
  EXPECT_EQ(placed.right - placed.left, 301);
  EXPECT_EQ(placed.bottom - placed.top, 201);
}

}  // namespace
