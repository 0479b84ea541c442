/* Test-only controls of the Win32 subset: fault injection, live-object counts, the simulated
 * screen and simulated windows. Never used by the library itself. */
#ifndef Z32WIN_TESTING_H_
#define Z32WIN_TESTING_H_

#include "z32win.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Allocation kinds that fault injection can target. */
#define Z32WIN_FAULT_GLOBAL_ALLOC 1 /* GlobalAlloc, fixed or moveable */
#define Z32WIN_FAULT_CREATE_PALETTE 2
#define Z32WIN_FAULT_HEAP_ALLOC 3 /* HeapAlloc on the process heap */

/* Makes the nth following call (1 = the next one) of the given kind fail as if memory ran out;
 * 0 disarms. Counting is per kind and process-wide. */
Z32WIN_EXPORT void Z32WinFailNth(int kind, int nth);
/* Number of calls of the given kind made since the last Z32WinResetCounts, failed ones included.
 */
Z32WIN_EXPORT int Z32WinCallCount(int kind);
/* Zeroes every call count and disarms every armed failure. */
Z32WIN_EXPORT void Z32WinResetCounts(void);

/* Moves the handle count of every table (moveable blocks, GDI objects, windows, device contexts)
 * on as if count objects had been made and freed there, so that tests reach the point where
 * handle numbers wrap without making that many objects. */
Z32WIN_EXPORT void Z32WinSkipHandles(unsigned count);

/* Live objects: global blocks (fixed and moveable) not yet freed, palettes not yet deleted. */
Z32WIN_EXPORT int Z32WinLiveGlobalBlocks(void);
Z32WIN_EXPORT int Z32WinLivePalettes(void);

/* Discards a moveable block: its data is released and its size becomes 0, the handle stays
 * valid and GlobalFlags answers GMEM_DISCARDED. FALSE for any other handle. */
Z32WIN_EXPORT BOOL Z32WinDiscard(HGLOBAL block);

/* Simulated screen, as GetDeviceCaps answers HORZRES and VERTRES; the desktop window's
 * rectangle follows it. A library reads the size once, when it is loaded. */
Z32WIN_EXPORT void Z32WinSetScreenSize(int width, int height);

/* Simulated top-level windows with a rectangle in screen coordinates, a visibility and a parent
 * (owner), which must be a live window or null. Destroying a window also destroys the windows
 * it owns; the desktop cannot be destroyed. */
Z32WIN_EXPORT HWND Z32WinCreateWindow(const RECT* rect, BOOL visible, HWND parent);
Z32WIN_EXPORT BOOL Z32WinDestroyWindow(HWND window);
/* Number of MoveWindow calls so far and the repaint flag of the last one. */
Z32WIN_EXPORT int Z32WinMoveCount(void);
Z32WIN_EXPORT BOOL Z32WinLastMoveRepaint(void);

#ifdef __cplusplus
}
#endif

#endif /* Z32WIN_TESTING_H_ */
