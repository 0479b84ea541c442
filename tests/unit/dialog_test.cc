// Dialog placement on real windows under Windows, on the platform's simulated windows elsewhere.
#include <stdint.h>

#include <vector>

#include "gtest/gtest.h"
#include "support/recorder.h"
#include "z32misc.h"
#ifndef _WIN32
#include "z32win_testing.h"
#endif

namespace {

using z32test::ExpectNoCalls;
using z32test::ResetRecorder;

// A top-level window with this rectangle in screen coordinates; owned by parent, if any.
HWND MakeWindow(int left, int top, int right, int bottom, bool visible, HWND parent = nullptr) {
#ifdef _WIN32
  // A popup without frame or caption keeps exactly the rectangle it is given; with an owner,
  // GetParent answers that owner.
  return CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "", WS_POPUP | (visible ? WS_VISIBLE : 0),
                         left, top, right - left, bottom - top, parent, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
#else
  RECT rect = {left, top, right, bottom};
  return Z32WinCreateWindow(&rect, visible, parent);
#endif
}

void DestroyTestWindow(HWND window) {
#ifdef _WIN32
  DestroyWindow(window);
#else
  Z32WinDestroyWindow(window);
#endif
}

// The screen size as the library read it when it was loaded.
struct Screen {
  int width, height;
};
Screen ScreenSize() {
  HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  Screen s = {GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
  ReleaseDC(desktop, dc);
  return s;
}

RECT RectOf(HWND window) {
  RECT rect = {};
  EXPECT_TRUE(GetWindowRect(window, &rect));
  return rect;
}

// Moves the dialog and checks where it went, with its size kept.
void ExpectMove(HWND dialog, HWND reference, int position, int x, int y) {
  SCOPED_TRACE(testing::Message() << "position " << position);
  const RECT before = RectOf(dialog);
#ifndef _WIN32
  const int moves = Z32WinMoveCount();
#endif
  ResetRecorder();
  EXPECT_NE(zkMiscOMoveDlg2(dialog, reference, position), FALSE);
  EXPECT_EQ(ExpectNoCalls(), "");
  const RECT after = RectOf(dialog);
  EXPECT_EQ(after.left, x);
  EXPECT_EQ(after.top, y);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
#ifndef _WIN32
  EXPECT_EQ(Z32WinMoveCount(), moves + 1);
  EXPECT_FALSE(Z32WinLastMoveRepaint());
#endif
}

class DialogPlacement : public testing::Test {
 protected:
  void SetUp() override {
    screen_ = ScreenSize();
    ASSERT_GT(screen_.width, 400);
    ASSERT_GT(screen_.height, 300);
  }
  void TearDown() override {
    for (HWND w : windows_) DestroyTestWindow(w);
  }
  HWND Window(int left, int top, int right, int bottom, bool visible, HWND parent = nullptr) {
    HWND w = MakeWindow(left, top, right, bottom, visible, parent);
    EXPECT_NE(w, nullptr);
    windows_.push_back(w);
    return w;
  }
  Screen screen_;
  std::vector<HWND> windows_;
};

TEST_F(DialogPlacement, OnTheScreen) {
  const int sw = screen_.width, sh = screen_.height;
  HWND dialog = Window(5, 5, 306, 206, false);  // 301 x 201
  HWND hidden = Window(100, 100, 500, 400, false);
  HWND gone = MakeWindow(100, 100, 500, 400, true);
  DestroyTestWindow(gone);
  const int cx = sw / 2 - 150, cy = sh / 2 - 100;  // (362, 284) on a 1024 x 768 screen
  const struct {
    int position, x, y;
  } kCases[] = {
      {1, cx, cy}, {2, 0, 0},   {3, 0, sh - 201}, {4, sw - 301, 0},   {5, sw - 301, sh - 201},
      {0, cx, cy}, {6, cx, cy}, {-1, cx, cy},     {INT32_MIN, cx, cy}};
  // No reference, a hidden one and one that is no longer a window all give the screen.
  for (HWND reference : {static_cast<HWND>(nullptr), hidden, gone}) {
    SCOPED_TRACE(reference == hidden ? "hidden" : reference ? "destroyed" : "none");
    for (const auto& c : kCases) ExpectMove(dialog, reference, c.position, c.x, c.y);
  }
  if (sw == 1024 && sh == 768) ExpectMove(dialog, nullptr, 1, 362, 284);
}

TEST_F(DialogPlacement, OnAVisibleReference) {
  HWND reference = Window(100, 50, 500, 350, true);  // 400 x 300
  HWND dialog = Window(0, 0, 101, 51, false);
  const struct {
    int position, x, y;
  } kCases[] = {{1, 250, 175}, {2, 100, 50},  {3, 100, 299},
                {4, 399, 50},  {5, 399, 299}, {9, 250, 175}};
  for (const auto& c : kCases) ExpectMove(dialog, reference, c.position, c.x, c.y);
}

TEST_F(DialogPlacement, ClampedToTheScreen) {
  const int sw = screen_.width, sh = screen_.height;
  HWND dialog = Window(0, 0, 301, 201, false);
  // Near the bottom-right corner, partly off the screen: pulled back to end at its edges.
  HWND corner = Window(sw - 124, sh - 118, sw + 76, sh + 32, true);
  ExpectMove(dialog, corner, 5, sw - 301, sh - 201);
  ExpectMove(dialog, corner, 2, sw - 301, sh - 201);
  // Left of the screen: the centre (-101 + 0) / 2 = -50 is clamped to 0.
  HWND left = Window(-101, -60, 0, -10, true);
  ExpectMove(dialog, left, 1, 0, 0);
  ExpectMove(dialog, left, 3, 0, 0);
}

TEST_F(DialogPlacement, DialogLargerThanTheScreen) {
  const int sw = screen_.width, sh = screen_.height;
  HWND reference = Window(100, 50, 500, 350, true);
  HWND dialog = Window(0, 0, sw + 76, 500, false);  // 1100 x 500 on a 1024-wide screen
  const int w = RectOf(dialog).right - RectOf(dialog).left;
  ASSERT_GT(w, sw);
  // The lower bound is applied first: the right edge meets the screen's right edge.
  for (int position = 0; position <= 6; ++position) {
    SCOPED_TRACE(position);
    EXPECT_NE(zkMiscOMoveDlg2(dialog, reference, position), FALSE);
    EXPECT_EQ(RectOf(dialog).left, sw - w);
  }
  HWND tall = Window(0, 0, 200, sh + 40, false);
  ExpectMove(tall, nullptr, 1, sw / 2 - 100, -40);
  ExpectMove(tall, reference, 3, 100, -40);
}

TEST_F(DialogPlacement, ParentIsTheReference) {
  HWND parent = Window(100, 50, 500, 350, true);
  HWND dialog = Window(0, 0, 101, 51, false, parent);
  HWND orphan = Window(0, 0, 101, 51, false);
  HWND hidden_parent = Window(100, 50, 500, 350, false);
  HWND hidden_child = Window(0, 0, 101, 51, false, hidden_parent);
  ASSERT_EQ(GetParent(dialog), parent);
  EXPECT_NE(zkMiscOMoveDlg(dialog, 5), FALSE);
  EXPECT_EQ(RectOf(dialog).left, 399);
  EXPECT_EQ(RectOf(dialog).top, 299);
  EXPECT_NE(zkMiscOMoveDlg(orphan, 5), FALSE);
  EXPECT_EQ(RectOf(orphan).left, screen_.width - 101);
  EXPECT_EQ(RectOf(orphan).top, screen_.height - 51);
  EXPECT_NE(zkMiscOMoveDlg(hidden_child, 2), FALSE);
  EXPECT_EQ(RectOf(hidden_child).left, 0);
  EXPECT_EQ(RectOf(hidden_child).top, 0);
}

TEST_F(DialogPlacement, NoWindowNoMove) {
  HWND gone = MakeWindow(0, 0, 100, 100, false);
  DestroyTestWindow(gone);
  HWND reference = Window(100, 50, 500, 350, true);
#ifndef _WIN32
  const int moves = Z32WinMoveCount();
#endif
  ResetRecorder();
  EXPECT_EQ(zkMiscOMoveDlg2(nullptr, reference, 1), FALSE);
  EXPECT_EQ(zkMiscOMoveDlg2(gone, nullptr, 1), FALSE);
  EXPECT_EQ(zkMiscOMoveDlg(gone, 1), FALSE);
  EXPECT_EQ(zkMiscOMoveDlg(nullptr, 1), FALSE);
  EXPECT_EQ(ExpectNoCalls(), "");
#ifndef _WIN32
  EXPECT_EQ(Z32WinMoveCount(), moves);
#endif
}

#ifndef _WIN32
// The clamp uses the screen size read when the library was loaded, not the current one.
TEST_F(DialogPlacement, ScreenSizeIsTheOneReadAtLoad) {
  HWND dialog = Window(0, 0, 301, 201, false);
  Z32WinSetScreenSize(640, 480);
  ExpectMove(dialog, nullptr, 5, screen_.width - 301, screen_.height - 201);
  Z32WinSetScreenSize(screen_.width, screen_.height);
}
#endif

}  // namespace
