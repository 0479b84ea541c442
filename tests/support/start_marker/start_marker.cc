// Notes that a test program's own code started, so that its runner can tell a program the
// emulator ended before it ran from one that failed.
#include <cstdio>
#include <cstdlib>

namespace {

// The runner names a file in Z32_START_MARKER and, after the run, finds it made only if the
// program got this far. Priority 101 runs this before the program's other constructors (and so
// before anything they might print), as the first code of the program itself.
__attribute__((constructor(101))) void NoteStart() {
  const char* path = std::getenv("Z32_START_MARKER");
  if (path == nullptr || *path == '\0') {
    return;
  }
  if (std::FILE* file = std::fopen(path, "wb")) {
    std::fclose(file);
  }
}

}  // namespace
