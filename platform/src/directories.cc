// Drives and the current directory: drive C is the root of the host's file system.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "z32win.h"

namespace z32win {
namespace {

bool IsDriveC(char c) {
  return c == 'C' || c == 'c';
}
bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace
}  // namespace z32win

using namespace z32win;

extern "C" {

UINT WINAPI GetDriveTypeA(LPCSTR lpRootPathName) {
  // No path names the root of the current directory, which is always on drive C.
  if (!lpRootPathName) return DRIVE_FIXED;
  const char* p = lpRootPathName;
  if (IsSeparator(p[0]) && p[1] == '\0') return DRIVE_FIXED;
  if (IsDriveC(p[0]) && p[1] == ':' && IsSeparator(p[2]) && p[3] == '\0') return DRIVE_FIXED;
  return DRIVE_NO_ROOT_DIR;
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName) {
  if (!lpPathName || lpPathName[0] == '\0') return FALSE;
  if (lpPathName[1] != ':') return chdir(lpPathName) == 0 ? TRUE : FALSE;
  // A drive path: only drive C exists. Its rest is taken with either slash as a separator.
  if (!IsDriveC(lpPathName[0])) return FALSE;
  const char* rest = lpPathName + 2;
  if (*rest == '\0') return TRUE;  // drive C alone: the current directory is already on it
  size_t length = strlen(rest);
  char* host = static_cast<char*>(malloc(length + 1));
  if (!host) return FALSE;
  for (size_t i = 0; i <= length; ++i) host[i] = rest[i] == '\\' ? '/' : rest[i];
  BOOL done = chdir(host) == 0 ? TRUE : FALSE;
  free(host);
  return done;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  char* current = getcwd(nullptr, 0);  // allocated to fit, however long
  if (!current) return 0;
  size_t length = strlen(current);
  DWORD answer;
  if (length >= 0xFFFFFFFFu) {
    answer = 0;
  } else if (lpBuffer && length < nBufferLength) {
    memcpy(lpBuffer, current, length + 1);
    answer = static_cast<DWORD>(length);
  } else {
    answer = static_cast<DWORD>(length + 1);  // the size needed, terminator included
  }
  free(current);
  return answer;
}

}  // extern "C"
