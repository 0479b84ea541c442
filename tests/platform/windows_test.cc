// Rectangles, windows and the desktop's device context as the library relies on them.
#ifdef _WIN32
#include <windows.h>
#else
#include "z32win_testing.h"
#endif

#include <string.h>

#include <gtest/gtest.h>

namespace {

// A top-level window with the given screen rectangle, visibility and owner.
HWND MakeWindow(RECT rect, bool visible, HWND owner) {
#ifdef _WIN32
  // CreateWindowExA takes a position and a size, so the edges become differences: {100, 50, 400,
  // 250} asks for 300 by 200. WS_POPUP keeps the window top-level, which makes the handle passed
  // after the size its owner rather than a parent that would clip it and shift its coordinates.
  return CreateWindowExA(0, "STATIC", "", WS_POPUP | (visible ? WS_VISIBLE : 0), rect.left,
                         rect.top, rect.right - rect.left, rect.bottom - rect.top, owner, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
#else
  return Z32WinCreateWindow(&rect, visible ? TRUE : FALSE, owner);
#endif
}

BOOL DropWindow(HWND window) {
#ifdef _WIN32
  return DestroyWindow(window);
#else
  return Z32WinDestroyWindow(window);
#endif
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(Rect, SetRectStoresEdgesAsGiven) {
  RECT r;
  EXPECT_TRUE(SetRect(&r, 5, -6, -7, 8));  // no normalising
  EXPECT_TRUE(SameRect(r, RECT{5, -6, -7, 8}));
}

// The intersection takes the greater left and top and the lesser right and bottom: {0, 0, 10, 10}
// with {5, 3, 20, 8} gives {5, 3, 10, 8}. Right and bottom are exclusive, so rectangles that share
// only the edge x = 10 do not overlap, and every FALSE case expects an all-zero result.
TEST(Rect, IntersectRect) {
  struct Case {
    const char* name;
    RECT a, b, expected;
    BOOL overlap;
  } cases[] = {
      {"overlap", {0, 0, 10, 10}, {5, 3, 20, 8}, {5, 3, 10, 8}, TRUE},
      {"inside", {0, 0, 640, 480}, {638, 478, 640, 480}, {638, 478, 640, 480}, TRUE},
      {"clipped at the far edge",
       {639, 479, 641, 481},
       {0, 0, 640, 480},
       {639, 479, 640, 480},
       TRUE},
      {"negative", {-5, -5, 2, 2}, {0, 0, 9, 9}, {0, 0, 2, 2}, TRUE},
      {"edges touch", {0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}, FALSE},
      {"apart", {0, 0, 2, 2}, {5, 5, 9, 9}, {0, 0, 0, 0}, FALSE},
      {"empty source", {3, 3, 3, 9}, {0, 0, 10, 10}, {0, 0, 0, 0}, FALSE},
      {"inverted source", {8, 8, 2, 2}, {0, 0, 10, 10}, {0, 0, 0, 0}, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The odd starting values match no expected rectangle, so a call that returned FALSE without
    // zeroing the output would be caught.
    RECT out = {111, 222, 333, 444};
    EXPECT_EQ(IntersectRect(&out, &c.a, &c.b), c.overlap);
    EXPECT_TRUE(SameRect(out, c.expected));
    // Filled again so that the swapped call cannot pass on the result the first call left behind.
    out = {111, 222, 333, 444};
    EXPECT_EQ(IntersectRect(&out, &c.b, &c.a), c.overlap);
    EXPECT_TRUE(SameRect(out, c.expected));
  }
}

TEST(Desktop, DeviceContextAnswersTheScreenSize) {
  HWND desktop = GetDesktopWindow();
  ASSERT_NE(desktop, nullptr);
  EXPECT_TRUE(IsWindowVisible(desktop));
  RECT screen;
  ASSERT_TRUE(GetWindowRect(desktop, &screen));
  HDC dc = GetDC(desktop);
  ASSERT_NE(dc, nullptr);
  // The screen rectangle's far edges are exclusive, so the plain differences are the width and
  // height the device context must report.
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), screen.right - screen.left);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), screen.bottom - screen.top);
  EXPECT_GT(GetDeviceCaps(dc, HORZRES), 0);
  EXPECT_EQ(ReleaseDC(desktop, dc), 1);
#ifndef _WIN32
  // The simulated screen's size until a test sets another.
  EXPECT_TRUE(SameRect(screen, RECT{0, 0, 1024, 768}));
  // The handle is used here after its release on purpose: the simulation remembers that it is gone
  // and answers 0 both times.
  EXPECT_EQ(ReleaseDC(desktop, dc), 0);  // released already
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 0);
#endif
}

TEST(Window, RectVisibilityOwnerAndMove) {
  HWND owner = MakeWindow(RECT{100, 50, 400, 250}, true, nullptr);
  ASSERT_NE(owner, nullptr);
  // The owner must exist first, since its handle is passed in here. GetParent returns the owner
  // for an owned popup, which the checks below rely on.
  HWND hidden = MakeWindow(RECT{10, 20, 40, 60}, false, owner);
  ASSERT_NE(hidden, nullptr);

  RECT r;
  ASSERT_TRUE(GetWindowRect(owner, &r));
  EXPECT_TRUE(SameRect(r, RECT{100, 50, 400, 250}));
  EXPECT_TRUE(IsWindowVisible(owner));
  EXPECT_FALSE(IsWindowVisible(hidden));
  EXPECT_EQ(GetParent(hidden), owner);
  EXPECT_EQ(GetParent(owner), nullptr);

  // Top-level windows move in screen coordinates, off-screen positions included.
  EXPECT_TRUE(MoveWindow(hidden, -76, 284, 301, 201, FALSE));
  ASSERT_TRUE(GetWindowRect(hidden, &r));
  // MoveWindow takes a width and a height while GetWindowRect returns edges: -76 + 301 = 225 and
  // 284 + 201 = 485.
  EXPECT_TRUE(SameRect(r, RECT{-76, 284, 225, 485}));
  EXPECT_FALSE(IsWindowVisible(hidden));  // moving does not show it

  // The owned window goes first. Destroying the owner would take it along, and this call would
  // then fail on a dead handle.
  EXPECT_TRUE(DropWindow(hidden));
  EXPECT_TRUE(DropWindow(owner));
}

// Three kinds of bad handle go through the same calls: none at all, one whose window is gone, and
// a live handle of another kind. Each call must report failure through its return value.
TEST(Window, BadHandlesFailTheWin32Way) {
  HWND destroyed = MakeWindow(RECT{0, 0, 10, 10}, true, nullptr);
  ASSERT_NE(destroyed, nullptr);
  ASSERT_TRUE(DropWindow(destroyed));
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_NE(block, nullptr);
  struct Case {
    const char* name;
    HWND window;
  } cases[] = {
      {"null", nullptr},
      {"destroyed", destroyed},
      {"global block", static_cast<HWND>(block)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set afresh for each case, so the next check shows that a failed GetWindowRect leaves the
    // caller's rectangle as it was.
    RECT r = {1, 2, 3, 4};
    EXPECT_FALSE(GetWindowRect(c.window, &r));
    EXPECT_TRUE(SameRect(r, RECT{1, 2, 3, 4}));
    EXPECT_FALSE(IsWindowVisible(c.window));
    EXPECT_EQ(GetParent(c.window), nullptr);
    EXPECT_FALSE(MoveWindow(c.window, 0, 0, 5, 5, FALSE));
  }
  // Freed only after the loop, so that the handle still names a live block while the window calls
  // are given it.
  GlobalFree(block);
}

#ifndef _WIN32

TEST(WindowControls, ScreenSizeReachesDesktopAndDeviceCaps) {
  // The screen size is state shared by all tests in the process, so it is set back to 1024 by 768
  // below, the size the Desktop test expects.
  Z32WinSetScreenSize(800, 600);
  HWND desktop = GetDesktopWindow();
  RECT r;
  ASSERT_TRUE(GetWindowRect(desktop, &r));
  EXPECT_TRUE(SameRect(r, RECT{0, 0, 800, 600}));
  HDC dc = GetDC(nullptr);  // the whole screen
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 800);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 600);
  // The context is still live here, so in the simulation a 0 from GetDeviceCaps can also mean an
  // index it gives no value for, not only a released context.
  EXPECT_EQ(GetDeviceCaps(dc, 12 /* BITSPIXEL */), 0);
  EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
  Z32WinSetScreenSize(1024, 768);
  // The desktop is not a window to move or destroy.
  EXPECT_FALSE(MoveWindow(desktop, 0, 0, 5, 5, FALSE));
  EXPECT_FALSE(Z32WinDestroyWindow(desktop));
}

TEST(WindowControls, MovesAreRecordedAndOwnedWindowsGoWithTheirOwner) {
  RECT rect = {0, 0, 10, 10};
  HWND owner = Z32WinCreateWindow(&rect, TRUE, nullptr);
  HWND owned = Z32WinCreateWindow(&rect, TRUE, owner);
  HWND grandchild = Z32WinCreateWindow(&rect, TRUE, owned);
  ASSERT_NE(grandchild, nullptr);
  // Other tests move windows too and the counter may already hold their moves, so the checks
  // compare against this starting value instead of fixed numbers.
  int moves = Z32WinMoveCount();
  EXPECT_TRUE(MoveWindow(owned, 1, 2, 3, 4, TRUE));
  EXPECT_EQ(Z32WinMoveCount(), moves + 1);
  EXPECT_TRUE(Z32WinLastMoveRepaint());
  EXPECT_TRUE(MoveWindow(owned, 1, 2, 3, 4, FALSE));
  EXPECT_FALSE(Z32WinLastMoveRepaint());
  EXPECT_FALSE(MoveWindow(nullptr, 1, 2, 3, 4, TRUE));
  // Two moves succeeded and the one on a null window failed, so the count is up by two: failed
  // moves are not recorded.
  EXPECT_EQ(Z32WinMoveCount(), moves + 2);

  // Destruction runs down the whole chain of ownership, so the grandchild goes as well although
  // its direct owner is the middle window. The later destroy of that window therefore fails.
  EXPECT_TRUE(Z32WinDestroyWindow(owner));
  EXPECT_FALSE(IsWindowVisible(owned));
  EXPECT_FALSE(IsWindowVisible(grandchild));
  EXPECT_FALSE(Z32WinDestroyWindow(owned));
  EXPECT_EQ(GetDC(owned), nullptr);
  EXPECT_EQ(Z32WinCreateWindow(nullptr, TRUE, nullptr), nullptr);
  EXPECT_EQ(Z32WinCreateWindow(&rect, TRUE, owner), nullptr);  // owner gone
}

#endif  // _WIN32

}  // namespace
