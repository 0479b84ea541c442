// OutputFile's system calls on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "output_file_platform.h"
#include "output_file_slots.h"

namespace z32 {
namespace output_platform {
namespace {

const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RemoveTemporaryAndRaise(int signal_number) {
  for (TemporarySlot& slot : g_temporaries) {
    if (slot.state.load(std::memory_order_acquire) == kLive) unlink(slot.path);
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Installs the handlers once; a signal ignored from the start (as under nohup) stays ignored.
bool InstallHandlers() {
  for (int signal_number : kCleanupSignals) {
    struct sigaction old_action;
    if (sigaction(signal_number, nullptr, &old_action) == 0 && old_action.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveTemporaryAndRaise;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
  return true;
}

// Several threads may create temporaries at once: the handlers are installed by the first.
void InstallCleanupHandlers() {
  static const bool installed = InstallHandlers();
  (void)installed;
}

// Holds the cleanup signals back in this thread for its lifetime, so that a temporary is
// never created without being known to the handler.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : kCleanupSignals) sigaddset(&set, signal_number);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;
  ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

}  // namespace

bool StandardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) != 0;
}

bool IsUnlistedDevice(const std::string&) {
  return false;
}

std::string FolderOf(const std::string& path) {
  const size_t end = path.rfind('/');
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

int CreateTemporary(const std::string& path, int* slot) {
  InstallCleanupHandlers();
  SignalBlock block;
  // Registered before it is made, so that a signal taken by another thread in between still
  // removes it; removing a name that was never made is harmless.
  *slot = RegisterTemporary(path);
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
  const int descriptor = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return -1;
  }
  // Opening never truncates; a name that has become a regular file is left as it is.
  struct stat info;
  if (fstat(descriptor, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
    close(descriptor);
    *error = "changed while it was opened; it was not written";
    return -1;
  }
  return descriptor;
}

std::FILE* StreamOf(int descriptor) {
  return fdopen(descriptor, "wb");
}

void CloseDescriptor(int descriptor) {
  close(descriptor);
}

long ProcessId() {
  return static_cast<long>(getpid());
}

void RemoveFile(const std::string& path) {
  unlink(path.c_str());
}

void SetStandardOutputBinary() {}

bool SyncToDisk(std::FILE* stream) {
  return fsync(fileno(stream)) == 0;
}

bool MoveIntoPlace(const std::string& temp_path, const std::string& final_path, bool replace,
                   std::string* error) {
  if (replace) {
    if (rename(temp_path.c_str(), final_path.c_str()) != 0) {
      *error = std::string("cannot write: ") + std::strerror(errno);
      return false;
    }
  } else if (link(temp_path.c_str(), final_path.c_str()) == 0) {
    // The link claims the name only if nothing holds it, without a moment where it is free.
    unlink(temp_path.c_str());
  } else if (errno == EEXIST) {
    *error = kExists;
    return false;
  } else {
    // A file system without hard links: check, then rename.
    struct stat info;
    if (lstat(final_path.c_str(), &info) == 0) {
      *error = kExists;
      return false;
    }
    if (rename(temp_path.c_str(), final_path.c_str()) != 0) {
      *error = std::string("cannot write: ") + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace output_platform
}  // namespace z32
