// The tool's system calls beyond its files on POSIX systems.
#include <dlfcn.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <vector>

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

namespace {

// Opens file from the folders the dynamic linker searches for the program's own libraries, in
// its order: the program's run path (its $ORIGIN expanded), LD_LIBRARY_PATH and the system's
// folders. A plain dlopen of the bare name searches the run path of the object that calls it,
// which is not the program when a sanitizer's runtime stands between them.
void* OpenFromProgramSearchPath(const char* file) {
  void* program = dlopen(nullptr, RTLD_NOW);
  Dl_serinfo size;
  if (program == nullptr || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0) return nullptr;
  std::vector<std::max_align_t> storage(size.dls_size / sizeof(std::max_align_t) + 1);
  Dl_serinfo* info = reinterpret_cast<Dl_serinfo*>(storage.data());
  void* library = nullptr;
  if (dlinfo(program, RTLD_DI_SERINFOSIZE, info) == 0 &&
      dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
    for (unsigned i = 0; i < info->dls_cnt && library == nullptr; ++i) {
      const std::string path = std::string(info->dls_serpath[i].dls_name) + "/" + file;
      if (access(path.c_str(), F_OK) == 0) library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
  }
  dlclose(program);
  return library;
}

}  // namespace

bool OpenLibrary(const char* file, const char* const* names, LibraryFunction* functions,
                 size_t count, std::string* error) {
  // Never closed: the library's own unload handler stops its threads at exit. The system's
  // library cache comes last, as for a linked library.
  void* library = OpenFromProgramSearchPath(file);
  if (library == nullptr) library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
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
