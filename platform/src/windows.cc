// Rectangles, simulated windows and device contexts on a simulated screen.
#include <mutex>

#include "handle_table.h"
#include "z32win_testing.h"

namespace z32win {
namespace {

struct Window {
  RECT rect = {0, 0, 0, 0};  // screen coordinates
  bool visible = false;
  uint32_t owner = 0;  // handle of the parent (owner) window, 0 for none
};

struct Dc {
  uint32_t window = 0;  // the window it was taken for; 0 for the whole screen
};

constexpr int kDefaultScreenWidth = 1024;
constexpr int kDefaultScreenHeight = 768;

// Windows, device contexts, the screen and the move record share one lock: they are touched
// together (a device context names a window; the desktop follows the screen).
struct Desktop {
  HandleTable<Window, kKindWindow, 1024> windows;
  HandleTable<Dc, kKindDc, 1024> dcs;
  uint32_t desktop = 0;  // created on first use
  int screen_width = kDefaultScreenWidth;
  int screen_height = kDefaultScreenHeight;
  int move_count = 0;
  BOOL last_move_repaint = FALSE;
};

constinit Desktop desk;

std::mutex& DeskMutex() {
  return desk.windows.mutex();
}

// Sums that may exceed 32 bits wrap, as Win32's own coordinate arithmetic does.
LONG WrapAdd(LONG a, LONG b) {
  return static_cast<LONG>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

uint32_t DesktopHandle() {
  if (desk.desktop == 0) {
    Window window;
    window.rect = {0, 0, desk.screen_width, desk.screen_height};
    window.visible = true;
    desk.desktop = desk.windows.Add(window);
  }
  return desk.desktop;
}

}  // namespace

void SkipWindowSerials(uint32_t count) {
  std::lock_guard<std::mutex> lock(DeskMutex());
  desk.windows.Skip(count);
  desk.dcs.Skip(count);
}

}  // namespace z32win

using namespace z32win;

extern "C" {

BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
  if (!lprc) return FALSE;
  *lprc = {xLeft, yTop, xRight, yBottom};
  return TRUE;
}

BOOL WINAPI IntersectRect(LPRECT lprcDst, LPCRECT lprcSrc1, LPCRECT lprcSrc2) {
  if (!lprcDst) return FALSE;
  if (!lprcSrc1 || !lprcSrc2) {
    *lprcDst = {0, 0, 0, 0};
    return FALSE;
  }
  RECT r;
  r.left = lprcSrc1->left > lprcSrc2->left ? lprcSrc1->left : lprcSrc2->left;
  r.top = lprcSrc1->top > lprcSrc2->top ? lprcSrc1->top : lprcSrc2->top;
  r.right = lprcSrc1->right < lprcSrc2->right ? lprcSrc1->right : lprcSrc2->right;
  r.bottom = lprcSrc1->bottom < lprcSrc2->bottom ? lprcSrc1->bottom : lprcSrc2->bottom;
  // An empty source rectangle also ends here, since its edges cross.
  if (r.left >= r.right || r.top >= r.bottom) {
    *lprcDst = {0, 0, 0, 0};
    return FALSE;
  }
  *lprcDst = r;
  return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
  if (!lpRect) return FALSE;
  std::lock_guard<std::mutex> lock(DeskMutex());
  Window* window = desk.windows.Find(HandleBits(hWnd));
  if (!window) return FALSE;
  *lpRect = window->rect;
  return TRUE;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) {
  std::lock_guard<std::mutex> lock(DeskMutex());
  Window* window = desk.windows.Find(HandleBits(hWnd));
  return window && window->visible ? TRUE : FALSE;
}

HWND WINAPI GetParent(HWND hWnd) {
  std::lock_guard<std::mutex> lock(DeskMutex());
  Window* window = desk.windows.Find(HandleBits(hWnd));
  return window ? MakeHandle<HWND>(window->owner) : nullptr;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  std::lock_guard<std::mutex> lock(DeskMutex());
  uint32_t handle = HandleBits(hWnd);
  Window* window = desk.windows.Find(handle);
  // The desktop stays where the screen is.
  if (!window || handle == desk.desktop) return FALSE;
  window->rect = {X, Y, WrapAdd(X, nWidth), WrapAdd(Y, nHeight)};
  if (desk.move_count < __INT_MAX__) ++desk.move_count;
  desk.last_move_repaint = bRepaint;
  return TRUE;
}

HWND WINAPI GetDesktopWindow(void) {
  std::lock_guard<std::mutex> lock(DeskMutex());
  return MakeHandle<HWND>(DesktopHandle());
}

HDC WINAPI GetDC(HWND hWnd) {
  std::lock_guard<std::mutex> lock(DeskMutex());
  uint32_t window = HandleBits(hWnd);
  if (window != 0 && !desk.windows.Find(window)) return nullptr;
  return MakeHandle<HDC>(desk.dcs.Add(Dc{window}));
}

int WINAPI ReleaseDC(HWND /*hWnd*/, HDC hDC) {
  // As in Win32, the device context alone decides; the window argument is not checked.
  std::lock_guard<std::mutex> lock(DeskMutex());
  return desk.dcs.Remove(HandleBits(hDC)) ? 1 : 0;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
  std::lock_guard<std::mutex> lock(DeskMutex());
  if (!desk.dcs.Find(HandleBits(hdc))) return 0;
  // Every device context is on the one simulated screen.
  switch (index) {
    case HORZRES:
      return desk.screen_width;
    case VERTRES:
      return desk.screen_height;
    default:
      return 0;
  }
}

#if Z32WIN_TEST_CONTROLS
void Z32WinSetScreenSize(int width, int height) {
  std::lock_guard<std::mutex> lock(DeskMutex());
  desk.screen_width = width;
  desk.screen_height = height;
  if (Window* desktop = desk.windows.Find(DesktopHandle())) desktop->rect = {0, 0, width, height};
}

HWND Z32WinCreateWindow(const RECT* rect, BOOL visible, HWND parent) {
  if (!rect) return nullptr;
  std::lock_guard<std::mutex> lock(DeskMutex());
  uint32_t owner = HandleBits(parent);
  if (parent && !desk.windows.Find(owner)) return nullptr;
  Window window;
  window.rect = *rect;
  window.visible = visible != FALSE;
  window.owner = owner;
  return MakeHandle<HWND>(desk.windows.Add(window));
}

BOOL Z32WinDestroyWindow(HWND window) {
  std::lock_guard<std::mutex> lock(DeskMutex());
  uint32_t handle = HandleBits(window);
  if (handle == desk.desktop || !desk.windows.Find(handle)) return FALSE;
  // Owned windows go with their owner, as in Win32. Each pass removes the windows whose owner is
  // gone; the table is finite, so the passes end.
  desk.windows.Remove(handle);
  for (bool removed = true; removed;) {
    removed = false;
    desk.windows.ForEach([&](uint32_t h, Window& w) {
      if (w.owner != 0 && !desk.windows.Find(w.owner)) {
        desk.windows.Remove(h);
        removed = true;
      }
    });
  }
  return TRUE;
}

int Z32WinMoveCount(void) {
  std::lock_guard<std::mutex> lock(DeskMutex());
  return desk.move_count;
}

BOOL Z32WinLastMoveRepaint(void) {
  std::lock_guard<std::mutex> lock(DeskMutex());
  return desk.last_move_repaint;
}
#endif  // Z32WIN_TEST_CONTROLS

}  // extern "C"
