// Notes that a test program's own code started and that it ended, so that its runner can tell a
// program the emulator ended before it ran, or crashed after it ended, from one that failed.
#include <cstdio>
#include <cstdlib>

namespace {

const char* MarkerPath() {
  const char* path = std::getenv("Z32_START_MARKER");
  return path != nullptr && *path != '\0' ? path : nullptr;
}

// Registered first, so run last of the program's exit handlers and static destructors: what
// follows is the process's own teardown. The marker then holds a line.
void NoteEnd() {
  if (std::FILE* file = std::fopen(MarkerPath(), "ab")) {
    std::fputs("ended\n", file);
    std::fclose(file);
  }
}

// The runner names a file in Z32_START_MARKER and, after the run, finds it made only if the
// program got this far. Priority 101 runs this before the program's other constructors (and so
// before anything they might print), as the first code of the program itself.
__attribute__((constructor(101))) void NoteStart() {
  const char* path = MarkerPath();
  if (path == nullptr) {
    return;
  }
  if (std::FILE* file = std::fopen(path, "wb")) {
    std::fclose(file);
  }
  std::atexit(NoteEnd);
}

}  // namespace
