// Current drive and directory helpers.
#include "frame/win32.h"
#include "z32misc.h"

extern "C" int Z32_API zkMiscDosChangeDrvDir(int drive, const char* directory) {
  if (drive < 0 || (drive == 0 && !directory)) return 0;
  if (drive > 0) {
    // Drive 1 is A; the letter is the 8-bit character 64 + drive.
    char root[] = "A:\\";
    root[0] = static_cast<char>(static_cast<unsigned>(drive) + 64u);
    if (GetDriveTypeA(root) == DRIVE_UNKNOWN) return -1;
    // A letter with no root directory still goes on: the drive change may fail unnoticed and
    // the directory alone decides the result.
    SetCurrentDirectoryA(root);
  }
  if (!directory) return 1;
  while (*directory == ' ') ++directory;  // blanks only; a tab is part of the name
  // A failed directory change leaves any drive change above in place.
  return SetCurrentDirectoryA(directory) ? 1 : -1;
}

extern "C" int Z32_API zkMiscDosGetCurPath(char* buffer) {
  if (!buffer) return 0;
  // The answer is the length written without the terminator, or the size needed when the
  // directory does not fit the 260 bytes.
  const DWORD length = GetCurrentDirectoryA(MAX_PATH, buffer);
  return length != 0 && length < MAX_PATH ? 1 : 0;
}

extern "C" int Z32_API zkMiscDosFileLength(void) {
  return 0;
}
