// OutputFile's system calls on Windows.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "output_file_platform.h"
#include "output_file_slots.h"

namespace z32 {
namespace output_platform {
namespace {

const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGBREAK};

extern "C" void RemoveTemporaryAndRaise(int signal_number) {
  for (TemporarySlot& slot : g_temporaries) {
    if (slot.state.load(std::memory_order_acquire) == kLive) _unlink(slot.path);
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Installs the handlers once; a signal ignored from the start stays ignored.
bool InstallHandlers() {
  for (int signal_number : kCleanupSignals) {
    if (std::signal(signal_number, RemoveTemporaryAndRaise) == SIG_IGN) {
      std::signal(signal_number, SIG_IGN);
    }
  }
  return true;
}

// Several threads may create temporaries at once: the handlers are installed by the first.
void InstallCleanupHandlers() {
  static const bool installed = InstallHandlers();
  (void)installed;
}

// The system's text for a Windows error code, with the code itself for reference.
std::string SystemMessage(DWORD code) {
  char text[256];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == ' ' || text[length - 1] == '.')) {
    --length;
  }
  const std::string number = "system error " + std::to_string(code);
  return length == 0 ? number : std::string(text, length) + " (" + number + ")";
}

}  // namespace

// A console counts as a terminal; NUL, also a character device, does not.
bool StandardOutputIsTerminal() {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR &&
         GetConsoleMode(handle, &mode) != 0;
}

// NUL, CON, COM1, \\.\pipe\... and the like.
bool IsUnlistedDevice(const std::string& path) {
  HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

std::string FolderOf(const std::string& path) {
  const size_t end = path.find_last_of("/\\:");
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// Windows has no signal mask to hold the signals back with while the file is made.
int CreateTemporary(const std::string& path, int* slot) {
  InstallCleanupHandlers();
  // Registered before it is made, so that a signal taken by another thread in between still
  // removes it; removing a name that was never made is harmless.
  *slot = RegisterTemporary(path);
  const int descriptor =
      _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) {
    ForgetTemporary(*slot);
    *slot = -1;
  }
  return descriptor;
}

void ForgetTemporary(int slot) {
  ReleaseTemporary(slot);
}

int OpenInPlace(const std::string& path, std::string* error) {
  const int descriptor = _open(path.c_str(), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) *error = std::string("cannot open: ") + std::strerror(errno);
  return descriptor;
}

std::FILE* StreamOf(int descriptor) {
  return _fdopen(descriptor, "wb");
}

void CloseDescriptor(int descriptor) {
  _close(descriptor);
}

long ProcessId() {
  return _getpid();
}

void RemoveFile(const std::string& path) {
  _unlink(path.c_str());
}

void SetStandardOutputBinary() {
  _setmode(_fileno(stdout), _O_BINARY);
}

bool SyncToDisk(std::FILE* stream) {
  return _commit(_fileno(stream)) == 0;
}

bool MoveIntoPlace(const std::string& temp_path, const std::string& final_path, bool replace,
                   std::string* error) {
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (MoveFileExA(temp_path.c_str(), final_path.c_str(), flags)) return true;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
    *error = kExists;
  } else {
    *error = "cannot write: " + SystemMessage(code);
  }
  return false;
}

}  // namespace output_platform
}  // namespace z32
