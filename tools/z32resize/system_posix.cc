// The tool's system calls beyond its files on POSIX systems.
#include <dlfcn.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "system.h"

namespace z32 {

unsigned ProcessorCount() {
  cpu_set_t set;
  int count = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
  if (count < 1) count = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

bool ErrorStreamIsTerminal() {
  return isatty(STDERR_FILENO) != 0;
}

int ErrorStreamColumns() {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool SetEnvironmentValue(const char* name, const std::string& value) {
  return setenv(name, value.c_str(), 1) == 0;
}

std::string FileNameKey(const std::string& name) {
  return name;
}

std::string BaseName(const std::string& path) {
  const size_t folder = path.rfind('/');
  return folder == std::string::npos ? path : path.substr(folder + 1);
}

bool OpenLibrary(const char* file, const char* const* names, LibraryFunction* functions,
                 size_t count, std::string* error) {
  // Never closed: the library's own unload handler stops its threads at exit.
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    *error = std::string("cannot load ") + file + ": " + (reason != nullptr ? reason : "");
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    functions[i] = reinterpret_cast<LibraryFunction>(dlsym(library, names[i]));
    if (functions[i] == nullptr) {
      *error = std::string(file) + " has no function " + names[i];
      return false;
    }
  }
  return true;
}

}  // namespace z32
