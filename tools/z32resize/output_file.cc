// Where a scaled picture goes: a new or replaced file, a FIFO or device, or standard output.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include "input_file.h"

namespace z32 {
namespace {

const char kExists[] = "already exists (use --force to replace it)";
const char kTerminal[] =
    "is a terminal; a picture is not written to one (use --force to write it anyway)";

// True when standard output is a terminal, where a picture's bytes are of no use. Under Windows
// a console counts, and NUL, also a character device, does not.
bool StandardOutputIsTerminal() {
#ifdef _WIN32
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR &&
         GetConsoleMode(handle, &mode) != 0;
#else
  return isatty(STDOUT_FILENO) != 0;
#endif
}

// The temporary file that a signal handler removes, set only while it exists.
char g_temp_path[4352];
volatile std::sig_atomic_t g_temp_live = 0;

#ifdef _WIN32
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGBREAK};
#else
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
#endif

extern "C" void RemoveTemporaryAndRaise(int signal_number) {
#ifdef _WIN32
  if (g_temp_live) _unlink(g_temp_path);
#else
  if (g_temp_live) unlink(g_temp_path);
#endif
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Installs the handlers once; a signal ignored from the start (as under nohup) stays ignored.
void InstallCleanupHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signal_number : kCleanupSignals) {
#ifdef _WIN32
    if (std::signal(signal_number, RemoveTemporaryAndRaise) == SIG_IGN) {
      std::signal(signal_number, SIG_IGN);
    }
#else
    struct sigaction old_action;
    if (sigaction(signal_number, nullptr, &old_action) == 0 && old_action.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveTemporaryAndRaise;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
#endif
  }
}

// Holds the cleanup signals back in this thread for its lifetime, so that a temporary is
// never created without being known to the handler.
class SignalBlock {
 public:
  SignalBlock() {
#ifndef _WIN32
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : kCleanupSignals) sigaddset(&set, signal_number);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
#endif
  }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;
  ~SignalBlock() {
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
#endif
  }

 private:
#ifndef _WIN32
  sigset_t saved_;
#endif
};

// The folder part of path, with its trailing separator; empty for a bare file name.
std::string FolderOf(const std::string& path) {
#ifdef _WIN32
  const size_t end = path.find_last_of("/\\:");
#else
  const size_t end = path.rfind('/');
#endif
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// Opens a file that did not exist before, for writing; -1 when it exists or cannot be made.
int CreateNew(const std::string& path) {
#ifdef _WIN32
  return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
}

void CloseDescriptor(int descriptor) {
#ifdef _WIN32
  _close(descriptor);
#else
  close(descriptor);
#endif
}

std::FILE* StreamOf(int descriptor) {
#ifdef _WIN32
  return _fdopen(descriptor, "wb");
#else
  return fdopen(descriptor, "wb");
#endif
}

long ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<long>(getpid());
#endif
}

void RemoveFile(const std::string& path) {
#ifdef _WIN32
  _unlink(path.c_str());
#else
  unlink(path.c_str());
#endif
}

#ifdef _WIN32
// True for a name that Windows resolves to a device or pipe (NUL, CON, COM1, \\.\pipe\...),
// which no folder lists; opening it to look writes nothing.
bool IsWindowsDevice(const std::string& path) {
  HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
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
#endif

}  // namespace

OutputFile::~OutputFile() {
  if (stream_ != nullptr && stream_ != stdout) std::fclose(stream_);
  if (!committed_ && !temp_path_.empty()) {
    RemoveFile(temp_path_);
    g_temp_live = 0;
  }
}

bool OutputFile::Plan(const std::string& path, bool replace, std::string* error) {
  namespace fs = std::filesystem;
  if (path == kStandardStream) {
    name_ = "standard output";
    if (!replace && StandardOutputIsTerminal()) {
      *error = kTerminal;
      return false;
    }
    kind_ = Kind::kStandardOutput;
    return true;
  }
  name_ = path;
  final_path_ = path;
#ifdef _WIN32
  if (IsWindowsDevice(path)) {
    kind_ = Kind::kInPlace;
    return true;
  }
#endif
  std::error_code code;
  fs::file_status status = fs::symlink_status(path, code);
  if (status.type() == fs::file_type::not_found) {
    kind_ = Kind::kNewFile;
    return true;
  }
  if (code) {
    *error = "cannot look at it: " + code.message();
    return false;
  }
  const bool link = fs::is_symlink(status);
  if (link) {
    status = fs::status(path, code);
    if (status.type() == fs::file_type::not_found) {
      *error = "is a symbolic link to a missing file; it is not followed";
      return false;
    }
    if (code) {
      *error = "cannot follow the symbolic link: " + code.message();
      return false;
    }
  }
  switch (status.type()) {
    case fs::file_type::regular:
      if (!replace) {
        *error = kExists;
        return false;
      }
      if (link) {
        // The target is replaced and the link stays: the temporary goes beside the target.
        final_path_ = fs::canonical(path, code).string();
        if (code) {
          *error = "cannot follow the symbolic link: " + code.message();
          return false;
        }
      }
      kind_ = Kind::kReplace;
      return true;
    case fs::file_type::fifo:
    case fs::file_type::character:
      kind_ = Kind::kInPlace;  // opened by its own name, which the system resolves
      return true;
    case fs::file_type::directory:
      *error = "is a folder; give the output a file name";
      return false;
    case fs::file_type::block:
      *error = "is a block device; it is never written";
      return false;
    case fs::file_type::socket:
      *error = "is a socket; it is never written";
      return false;
    default:
      *error = "is not a regular file; it is never written";
      return false;
  }
}

bool OutputFile::CreateTemporary(std::string* error) {
  InstallCleanupHandlers();
  const std::string folder = FolderOf(final_path_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + ".z32resize-" + std::to_string(ProcessId()) + "-" +
                             std::to_string(attempt) + ".tmp";
    int descriptor;
    {
      SignalBlock block;
      descriptor = CreateNew(name);
      if (descriptor >= 0 && name.size() < sizeof g_temp_path) {
        std::memcpy(g_temp_path, name.c_str(), name.size() + 1);
        g_temp_live = 1;
      }
    }
    if (descriptor < 0) {
      if (errno == EEXIST) continue;
      *error = std::string("cannot create a file in its folder: ") + std::strerror(errno);
      return false;
    }
    temp_path_ = name;
    stream_ = StreamOf(descriptor);
    if (stream_ == nullptr) {
      *error = std::string("cannot write: ") + std::strerror(errno);
      CloseDescriptor(descriptor);
      return false;  // the destructor removes the temporary
    }
    return true;
  }
  *error = "cannot create a temporary file in its folder";
  return false;
}

bool OutputFile::Open(std::string* error) {
  switch (kind_) {
    case Kind::kStandardOutput:
#ifdef _WIN32
      _setmode(_fileno(stdout), _O_BINARY);
#endif
      stream_ = stdout;
      return true;
    case Kind::kInPlace: {
#ifdef _WIN32
      const int descriptor = _open(final_path_.c_str(), _O_WRONLY | _O_BINARY);
#else
      const int descriptor = open(final_path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
#endif
      if (descriptor < 0) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return false;
      }
#ifndef _WIN32
      // Opening never truncates; a name that has become a regular file is left as it is.
      struct stat info;
      if (fstat(descriptor, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
        CloseDescriptor(descriptor);
        *error = "changed while it was opened; it was not written";
        return false;
      }
#endif
      stream_ = StreamOf(descriptor);
      if (stream_ == nullptr) {
        *error = std::string("cannot write: ") + std::strerror(errno);
        CloseDescriptor(descriptor);
        return false;
      }
      return true;
    }
    case Kind::kNewFile:
    case Kind::kReplace:
      return CreateTemporary(error);
    case Kind::kNone:
      break;
  }
  *error = "no output planned";
  return false;
}

bool OutputFile::Commit(std::string* error) {
  if (kind_ == Kind::kStandardOutput || kind_ == Kind::kInPlace) {
    bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
    int write_errno = errno;
    if (kind_ == Kind::kInPlace) {
      written = std::fclose(stream_) == 0 && written;
      if (write_errno == 0) write_errno = errno;
    }
    stream_ = nullptr;
    committed_ = true;
    if (!written) {
      *error = std::string("cannot write: ") + std::strerror(write_errno);
      return false;
    }
    return true;
  }

  bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
#ifdef _WIN32
  written = written && _commit(_fileno(stream_)) == 0;
#else
  written = written && fsync(fileno(stream_)) == 0;
#endif
  const int write_errno = errno;
  written = std::fclose(stream_) == 0 && written;
  stream_ = nullptr;
  if (!written) {
    *error = std::string("cannot write: ") + std::strerror(write_errno != 0 ? write_errno : errno);
    return false;
  }

  const bool replace = kind_ == Kind::kReplace;
#ifdef _WIN32
  DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExA(temp_path_.c_str(), final_path_.c_str(), flags)) {
    DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
      *error = kExists;
    } else {
      *error = "cannot write: " + SystemMessage(code);
    }
    return false;
  }
#else
  if (replace) {
    if (rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
      *error = std::string("cannot write: ") + std::strerror(errno);
      return false;
    }
  } else if (link(temp_path_.c_str(), final_path_.c_str()) == 0) {
    // The link claims the name only if nothing holds it, without a moment where it is free.
    unlink(temp_path_.c_str());
  } else if (errno == EEXIST) {
    *error = kExists;
    return false;
  } else {
    // A file system without hard links: check, then rename.
    struct stat info;
    if (lstat(final_path_.c_str(), &info) == 0) {
      *error = kExists;
      return false;
    }
    if (rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
      *error = std::string("cannot write: ") + std::strerror(errno);
      return false;
    }
  }
#endif
  committed_ = true;
  g_temp_live = 0;
  return true;
}

}  // namespace z32
