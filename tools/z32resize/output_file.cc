// An output file written under a temporary name in its folder and renamed into place at the end.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace z32 {
namespace {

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

long ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<long>(getpid());
#endif
}

const char kExists[] = "already exists (use --force to replace it)";

#ifdef _WIN32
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
  if (stream_ != nullptr) std::fclose(stream_);
  if (!committed_ && !temp_path_.empty()) std::remove(temp_path_.c_str());
}

bool OutputFile::Create(const std::string& path, std::string* error) {
  final_path_ = path;
  const std::string folder = FolderOf(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder + ".z32resize-" + std::to_string(ProcessId()) + "-" +
                       std::to_string(attempt) + ".tmp";
    int descriptor = CreateNew(name);
    if (descriptor < 0) {
      if (errno == EEXIST) continue;
      *error = std::string("cannot create a file in its folder: ") + std::strerror(errno);
      return false;
    }
#ifdef _WIN32
    stream_ = _fdopen(descriptor, "wb");
#else
    stream_ = fdopen(descriptor, "wb");
#endif
    if (stream_ == nullptr) {
      *error = std::string("cannot write: ") + std::strerror(errno);
#ifdef _WIN32
      _close(descriptor);
#else
      close(descriptor);
#endif
      std::remove(name.c_str());
      return false;
    }
    temp_path_ = name;
    return true;
  }
  *error = "cannot create a temporary file in its folder";
  return false;
}

bool OutputFile::Commit(bool replace, std::string* error) {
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
  return true;
}

}  // namespace z32
