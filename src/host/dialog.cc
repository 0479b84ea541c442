// Dialog placement on a reference window or the screen.
#include <stdint.h>

#include "frame/module.h"
#include "z32misc.h"

namespace z32 {
namespace {

// Narrows a coordinate worked out in 64 bits to the int that MoveWindow takes. Window
// rectangles keep coordinates far inside this range; the wide arithmetic only keeps extreme
// rectangles from overflowing.
int ToInt(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int>(value);
}

int64_t Clamp(int64_t value, int64_t high) {
  if (value < 0) value = 0;  // the lower bound first: an oversized dialog ends at the far edge
  if (value > high) value = high;
  return value;
}

}  // namespace
}  // namespace z32

extern "C" BOOL Z32_API zkMiscOMoveDlg2(HWND dialog, HWND reference, int position) {
  // A dialog whose rectangle cannot be read is not a window: nothing is moved.
  RECT own;
  if (!GetWindowRect(dialog, &own)) return FALSE;
  const int64_t w = static_cast<int64_t>(own.right) - own.left;
  const int64_t h = static_cast<int64_t>(own.bottom) - own.top;

  const z32::ScreenSize screen = z32::Screen();
  RECT area;
  if (!reference || !IsWindowVisible(reference) || !GetWindowRect(reference, &area))
    SetRect(&area, 0, 0, screen.width, screen.height);
  const int64_t left = area.left, top = area.top, right = area.right, bottom = area.bottom;

  int64_t x, y;
  switch (position) {
    case Z32_POS_TOP_LEFT:
      x = left;
      y = top;
      break;
    case Z32_POS_BOTTOM_LEFT:
      x = left;
      y = bottom - h;
      break;
    case Z32_POS_TOP_RIGHT:
      x = right - w;
      y = top;
      break;
    case Z32_POS_BOTTOM_RIGHT:
      x = right - w;
      y = bottom - h;
      break;
    case Z32_POS_CENTER:
    default:  // codes outside 1 to 5 take the centre
      // Divisions truncate toward zero, as C++ integer division does.
      x = (left + right) / 2 - w / 2;
      y = (top + bottom) / 2 - h / 2;
      break;
  }
  // Clamped to the screen size read at load, never to the reference rectangle.
  x = z32::Clamp(x, screen.width - w);
  y = z32::Clamp(y, screen.height - h);
  return MoveWindow(dialog, z32::ToInt(x), z32::ToInt(y), z32::ToInt(w), z32::ToInt(h), FALSE);
}

extern "C" BOOL Z32_API zkMiscOMoveDlg(HWND dialog, int position) {
  return zkMiscOMoveDlg2(dialog, GetParent(dialog), position);
}
