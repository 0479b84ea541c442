/* The subset of the Win32 API that the imaging library uses, for hosts other than Windows.
 *
 * Declared from the public Win32 API documentation; names, types and signatures follow Win32 so
 * that the library's code reads the same on both targets. Only what the library calls is here:
 * a new call fails to link instead of silently succeeding.
 *
 * Choices of this layer where Win32 leaves room, or where a Linux host has no equivalent:
 * - Handles are non-zero 32-bit values, a per-table serial number and a kind, stored in the
 *   pointer-sized Win32 handle types. Every handle is looked up and checked; a null, freed,
 *   foreign or wrong-kind handle gives the documented failure value (0, null or FALSE). A freed
 *   handle stays dead until its table has made 2^28 more objects, whatever slot they take. Tables
 *   have fixed capacities (65535 moveable blocks, 16384 GDI objects, 1024 windows, 1024 device
 *   contexts, 64 modules); a full table is an ordinary failure.
 * - Global memory: a fixed block's handle is its data pointer; a moveable block has a table
 *   handle, and its data never moves. Only GMEM_MOVEABLE and GMEM_ZEROINIT are implemented; any
 *   other flag bit makes GlobalAlloc fail. GlobalAlloc answers null, never aborts, when memory
 *   runs out or the size exceeds the machine's memory and swap (at most 256 GiB). A zero-byte
 *   moveable block is a discarded block (GlobalFlags answers GMEM_DISCARDED, GlobalLock null,
 *   GlobalSize 0); a zero-byte fixed block is an ordinary block of size 0. Lock counts are kept
 *   for moveable blocks (GlobalFlags answers them in its low byte, saturating at 255); fixed
 *   blocks have none, so GlobalUnlock answers FALSE for them. GlobalFree frees a block whatever
 *   its lock count and answers the handle back when it is not a block. GlobalHandle answers only
 *   for the exact data pointer of a live block.
 * - The process heap: GetProcessHeap answers one fixed handle; HeapAlloc takes it with flags 0
 *   only (anything else fails), answers null, never aborts, when memory runs out or the size
 *   exceeds what GlobalAlloc would give, and a block of 0 bytes is a block of its own; HeapFree
 *   takes a block of it, or null, and answers TRUE.
 * - GDI objects: palettes only. CreatePalette fails for a null pointer, a version other than
 *   0x300 or 0 entries, and keeps every entry's flag byte. GetObjectA on a palette writes its
 *   entry count as 16 bits and answers 2 (the bytes written); it answers 2 for a null buffer and
 *   0 for a buffer of fewer than 2 bytes. GetPaletteEntries with a null buffer answers the
 *   entry count.
 * - Windows: simulated, made only through the test-control header. Each is a top-level window
 *   whose parent is its owner, as a dialog has: MoveWindow takes screen coordinates, visibility
 *   is the window's own, and destroying a window destroys the windows it owns. GetDesktopWindow
 *   answers a window as large as the simulated screen (1024 x 768 unless a test sets another
 *   size), which cannot be moved or destroyed. GetDC of a null window gives the screen's device
 *   context; GetDeviceCaps answers the screen size for HORZRES and VERTRES on every device
 *   context and 0 for any other index; ReleaseDC checks the device context only.
 * - Drives: drive C is the root of the file system ("C:\" names "/"); every other letter has no
 *   root directory. GetDriveTypeA answers DRIVE_FIXED for "C:\" or "C:/" (either case), for "\"
 *   or "/" and for a null path, DRIVE_NO_ROOT_DIR for anything else, and never DRIVE_UNKNOWN.
 * - Directories: a path with a drive is taken from drive C only, either slash separating its
 *   parts ("C:\tmp\x" names "/tmp/x"; "C:" alone keeps the current directory); another drive
 *   letter fails. A path without a drive is a host path, passed unchanged. GetCurrentDirectoryA
 *   answers the host's path ("/..."), or 0 when the host cannot tell it.
 * - Every function is thread-safe.
 * - Link names: each Win32 function here is defined and called under the symbol z32win_<Name>
 *   (z32win_GlobalAlloc), never under its Win32 name, so a program's own function of a Win32
 *   name (from another compatibility layer, say) neither captures the calls of a library built
 *   on this layer nor clashes with this layer. Code that includes this header calls the Win32
 *   names; code that cannot include it (it defines those names itself) may declare the
 *   z32win_ names with the same signatures.
 * - The handle types HINSTANCE, HWND and HPALETTE point to the same incomplete structures as
 *   z32misc.h's Z32_HINSTANCE, Z32_HWND and Z32_HPALETTE, and BOOL and HGLOBAL are Z32_BOOL and
 *   Z32_HGLOBAL, so the library's handles pass to these functions unchanged.
 */
#ifndef Z32WIN_H_
#define Z32WIN_H_

#include <stddef.h>
#include <stdint.h>

#if defined(Z32WIN_BUILDING)
#define Z32WIN_EXPORT __attribute__((visibility("default")))
#else
#define Z32WIN_EXPORT
#endif

#define Z32WIN_STR_(x) #x
#define Z32WIN_STR(x) Z32WIN_STR_(x)
#define Z32WIN_LINK_NAME(name) __asm__(Z32WIN_STR(__USER_LABEL_PREFIX__) "z32win_" #name)

#ifdef __cplusplus
extern "C" {
#endif

#define WINAPI
#define CALLBACK

typedef int BOOL;
typedef int32_t LONG;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef size_t SIZE_T;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef void* HANDLE;
typedef HANDLE HGLOBAL;
typedef HANDLE HGDIOBJ;
typedef struct Z32_HINSTANCE_* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct Z32_HWND_* HWND;
typedef struct HDC__* HDC;
typedef struct Z32_HPALETTE_* HPALETTE;

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagPALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY, *LPPALETTEENTRY;

typedef struct tagLOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
} LOGPALETTE, *LPLOGPALETTE;

/* DllMain reasons. */
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

/* Global memory. */
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GMEM_DISCARDED 0x4000u
#define GMEM_LOCKCOUNT 0x00FFu
#define GMEM_INVALID_HANDLE 0x8000u

Z32WIN_EXPORT HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) Z32WIN_LINK_NAME(GlobalAlloc);
Z32WIN_EXPORT LPVOID WINAPI GlobalLock(HGLOBAL hMem) Z32WIN_LINK_NAME(GlobalLock);
Z32WIN_EXPORT BOOL WINAPI GlobalUnlock(HGLOBAL hMem) Z32WIN_LINK_NAME(GlobalUnlock);
Z32WIN_EXPORT HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) Z32WIN_LINK_NAME(GlobalFree);
Z32WIN_EXPORT HGLOBAL WINAPI GlobalHandle(LPCVOID pMem) Z32WIN_LINK_NAME(GlobalHandle);
Z32WIN_EXPORT SIZE_T WINAPI GlobalSize(HGLOBAL hMem) Z32WIN_LINK_NAME(GlobalSize);
Z32WIN_EXPORT UINT WINAPI GlobalFlags(HGLOBAL hMem) Z32WIN_LINK_NAME(GlobalFlags);

Z32WIN_EXPORT HANDLE WINAPI GetProcessHeap(void) Z32WIN_LINK_NAME(GetProcessHeap);
Z32WIN_EXPORT LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes)
    Z32WIN_LINK_NAME(HeapAlloc);
Z32WIN_EXPORT BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem)
    Z32WIN_LINK_NAME(HeapFree);

/* GDI. */
#define HORZRES 8
#define VERTRES 10

Z32WIN_EXPORT HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal)
    Z32WIN_LINK_NAME(CreatePalette);
Z32WIN_EXPORT UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries,
                                            LPPALETTEENTRY pPalEntries)
    Z32WIN_LINK_NAME(GetPaletteEntries);
Z32WIN_EXPORT int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv) Z32WIN_LINK_NAME(GetObjectA);
Z32WIN_EXPORT BOOL WINAPI DeleteObject(HGDIOBJ ho) Z32WIN_LINK_NAME(DeleteObject);
Z32WIN_EXPORT int WINAPI GetDeviceCaps(HDC hdc, int index) Z32WIN_LINK_NAME(GetDeviceCaps);

/* User: rectangles, windows, device contexts. */
Z32WIN_EXPORT BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom)
    Z32WIN_LINK_NAME(SetRect);
Z32WIN_EXPORT BOOL WINAPI IntersectRect(LPRECT lprcDst, LPCRECT lprcSrc1, LPCRECT lprcSrc2)
    Z32WIN_LINK_NAME(IntersectRect);
Z32WIN_EXPORT BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) Z32WIN_LINK_NAME(GetWindowRect);
Z32WIN_EXPORT BOOL WINAPI IsWindowVisible(HWND hWnd) Z32WIN_LINK_NAME(IsWindowVisible);
Z32WIN_EXPORT HWND WINAPI GetParent(HWND hWnd) Z32WIN_LINK_NAME(GetParent);
Z32WIN_EXPORT BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight,
                                     BOOL bRepaint) Z32WIN_LINK_NAME(MoveWindow);
Z32WIN_EXPORT HWND WINAPI GetDesktopWindow(void) Z32WIN_LINK_NAME(GetDesktopWindow);
Z32WIN_EXPORT HDC WINAPI GetDC(HWND hWnd) Z32WIN_LINK_NAME(GetDC);
Z32WIN_EXPORT int WINAPI ReleaseDC(HWND hWnd, HDC hDC) Z32WIN_LINK_NAME(ReleaseDC);

/* Drives and directories. */
#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_FIXED 3
#define MAX_PATH 260

Z32WIN_EXPORT UINT WINAPI GetDriveTypeA(LPCSTR lpRootPathName) Z32WIN_LINK_NAME(GetDriveTypeA);
Z32WIN_EXPORT BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName)
    Z32WIN_LINK_NAME(SetCurrentDirectoryA);
Z32WIN_EXPORT DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer)
    Z32WIN_LINK_NAME(GetCurrentDirectoryA);

/* Modules. A Linux shared library has no loader-given instance handle, so a module registers
 * itself when it is loaded and receives one; the name is kept for diagnostics only. */
Z32WIN_EXPORT HINSTANCE Z32WinRegisterModule(const char* name);

#ifdef __cplusplus
}
#endif

#endif /* Z32WIN_H_ */
