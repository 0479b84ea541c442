// Where a scaled picture goes: a new or replaced file, a FIFO or device, or standard output.
// The steps are the same everywhere; their system calls sit in output_file_posix.cc and
// output_file_windows.cc.
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "input_file.h"
#include "output_file_platform.h"

namespace z32 {

namespace {

// Writes an output so that a regular file appears under its final name only when it is complete.
// Plan looks at the path and settles the kind of output, Open prepares the stream for that kind,
// the caller writes to the stream, and Commit finishes it. A regular file is built as a temporary
// and moved into place, while standard output, FIFOs and devices are written directly. An object
// destroyed before a successful Commit removes its temporary, so the calls must come in this
// order.
const char kTerminal[] =
    "is a terminal; a picture is not written to one (use --force to write it anyway)";

}  // namespace

OutputFile::~OutputFile() {
  // The stream is closed before the file is removed, since Windows may not delete a file that is
  // still open. stdout belongs to the process and is left open.
  if (stream_ != nullptr && stream_ != stdout) std::fclose(stream_);
  if (!committed_ && !temp_path_.empty()) {
    output_platform::RemoveFile(temp_path_);
    output_platform::ForgetTemporary(temp_slot_);
  }
}

bool OutputFile::Plan(const std::string& path, bool replace, std::string* error) {
  namespace fs = std::filesystem;
  if (path == kStandardStream) {
    name_ = "standard output";
    if (!replace && output_platform::StandardOutputIsTerminal()) {
      *error = kTerminal;
      return false;
    }
    kind_ = Kind::kStandardOutput;
    return true;
  }
  name_ = path;
  final_path_ = path;
  // Asked before the file system is queried, so such a name skips the checks below and is opened
  // as it stands.
  if (output_platform::IsUnlistedDevice(path)) {
    kind_ = Kind::kInPlace;
    return true;
  }
  std::error_code code;
  fs::file_status status = fs::symlink_status(path, code);
  // Tested before code, because a missing path can set code as well, and the normal case of a new
  // file would then be reported as a failure.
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
    // symlink_status described the link itself; from here on status describes its target, and the
    // switch below judges that.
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
        *error = output_platform::kExists;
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
  const std::string folder = output_platform::FolderOf(final_path_);
  // The number at the end separates outputs that one process writes into the same folder at once:
  // if attempt 0 exists, attempt 1 is tried. Any error other than EEXIST ends the search.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + ".z32resize-" + std::to_string(output_platform::ProcessId()) +
                             "-" + std::to_string(attempt) + ".tmp";
    const int descriptor = output_platform::CreateTemporary(name, &temp_slot_);
    if (descriptor < 0) {
      if (errno == EEXIST) continue;
      *error = std::string("cannot create a file in its folder: ") + std::strerror(errno);
      return false;
    }
    // Stored only once the file has been created here, so the destructor cannot delete a file that
    // belongs to someone else.
    temp_path_ = name;
    stream_ = output_platform::StreamOf(descriptor);
    if (stream_ == nullptr) {
      *error = std::string("cannot write: ") + std::strerror(errno);
      // No stream took over the descriptor, so it has to be closed by hand. The message is built
      // first because closing may change errno.
      output_platform::CloseDescriptor(descriptor);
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
      // In text mode Windows would write each byte of value 10 as two bytes and damage the
      // picture.
      output_platform::SetStandardOutputBinary();
      stream_ = stdout;
      return true;
    case Kind::kInPlace: {
      const int descriptor = output_platform::OpenInPlace(final_path_, error);
      if (descriptor < 0) return false;
      stream_ = output_platform::StreamOf(descriptor);
      if (stream_ == nullptr) {
        *error = std::string("cannot write: ") + std::strerror(errno);
        output_platform::CloseDescriptor(descriptor);
        return false;
      }
      return true;
    }
    case Kind::kNewFile:
    case Kind::kReplace:
      return CreateTemporary(error);
    // Reached when Plan was not called or did not succeed.
    case Kind::kNone:
      break;
  }
  *error = "no output planned";
  return false;
}

// Needs a successful Open, since stream_ is used without a test.
bool OutputFile::Commit(std::string* error) {
  if (kind_ == Kind::kStandardOutput || kind_ == Kind::kInPlace) {
    // fflush pushes out what is still buffered, and ferror also catches an earlier write that
    // failed without the caller noticing.
    bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
    int write_errno = errno;
    if (kind_ == Kind::kInPlace) {
      // fclose stands first so that it runs even if written is already false.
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
  // The data goes to disk before the move, so that a crash does not leave the final name on a file
  // whose contents never arrived.
  written = written && output_platform::SyncToDisk(stream_);
  const int write_errno = errno;
  written = std::fclose(stream_) == 0 && written;
  // Cleared before any return, so the destructor does not close the stream a second time.
  stream_ = nullptr;
  if (!written) {
    *error = std::string("cannot write: ") + std::strerror(write_errno != 0 ? write_errno : errno);
    return false;
  }

  // On failure committed_ stays false and the destructor removes the temporary. The flag passes on
  // whether Plan agreed to replace an existing file.
  if (!output_platform::MoveIntoPlace(temp_path_, final_path_, kind_ == Kind::kReplace, error))
    return false;
  committed_ = true;
  output_platform::ForgetTemporary(temp_slot_);
  return true;
}

}  // namespace z32
