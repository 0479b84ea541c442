// The tool's system calls beyond its files on Windows.
#include <io.h>
#include <windows.h>

#include <bit>
#include <cstdio>
#include <cstdlib>

#include "system.h"

namespace z32 {
namespace {

HANDLE ErrorConsole() {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_CHAR ||
      GetConsoleMode(handle, &mode) == 0) {
    return nullptr;
  }
  return handle;
}

}  // namespace

unsigned ProcessorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  int count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    count = std::popcount(static_cast<uintptr_t>(process));
  }
  if (count < 1) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    count = static_cast<int>(info.dwNumberOfProcessors);
  }
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

// A console counts as a terminal; NUL, also a character device, does not.
bool ErrorStreamIsTerminal() {
  return ErrorConsole() != nullptr;
}

int ErrorStreamColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE console = ErrorConsole();
  if (console != nullptr && GetConsoleScreenBufferInfo(console, &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

// _putenv changes the C runtime's copy of the environment, which getenv reads, and the
// process's own, which SetEnvironmentVariable changes: a library on the same C runtime sees
// the value either way.
bool SetEnvironmentValue(const char* name, const std::string& value) {
  const std::string entry = std::string(name) + "=" + value;
  return _putenv(entry.c_str()) == 0 && SetEnvironmentVariableA(name, value.c_str()) != 0;
}

std::string FileNameKey(const std::string& name) {
  std::string key = name;
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/') c = '\\';
  }
  return key;
}

std::string BaseName(const std::string& path) {
  const size_t folder = path.find_last_of("/\\:");
  return folder == std::string::npos ? path : path.substr(folder + 1);
}

bool OpenLibrary(const char* file, const char* const* names, LibraryFunction* functions,
                 size_t count, std::string* error) {
  // Never freed: the process ends with it loaded, as with a library it links to.
  HMODULE library = LoadLibraryA(file);
  if (library == nullptr) {
    *error = std::string("cannot load ") + file + " (system error " +
             std::to_string(GetLastError()) + ")";
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    functions[i] = reinterpret_cast<LibraryFunction>(GetProcAddress(library, names[i]));
    if (functions[i] == nullptr) {
      *error = std::string(file) + " has no function " + names[i];
      return false;
    }
  }
  return true;
}

}  // namespace z32
