// Where a scaled picture goes: a new or replaced file, a FIFO or device, or standard output.
#ifndef Z32RESIZE_OUTPUT_FILE_H_
#define Z32RESIZE_OUTPUT_FILE_H_

#include <cstdio>
#include <string>

namespace z32 {

// An output in three steps. Plan looks at what the name stands for before any work is done;
// Open makes the stream; Commit finishes it. A regular file is written under a temporary name
// in its folder and renamed into place, so until Commit succeeds the final path is never
// touched; the temporary is removed when the object goes, and also when the process is ended
// by SIGINT, SIGTERM, SIGHUP or SIGQUIT while it exists. A FIFO, a character device or a
// terminal is written in place, never replaced, and "-" is standard output.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Decides how path is written. Refuses (false with a one-line *error) a folder, a socket, a
  // block device, a symbolic link to nothing, and an existing regular file or, for "-", a
  // standard output that is a terminal, unless replace is set. A symbolic link is followed: its
  // target is what is written or replaced.
  bool Plan(const std::string& path, bool replace, std::string* error);

  // The output's name in messages: its path, or "standard output".
  const std::string& name() const { return name_; }

  // Opens what Plan chose (a FIFO waits here for its reader). false with *error on failure.
  bool Open(std::string* error);

  std::FILE* stream() { return stream_; }

  // Flushes and closes the stream and, for a file, moves the temporary to the final path.
  bool Commit(std::string* error);

 private:
  enum class Kind { kNone, kStandardOutput, kInPlace, kNewFile, kReplace };

  bool CreateTemporary(std::string* error);

  Kind kind_ = Kind::kNone;
  std::string name_;
  std::string final_path_;
  std::string temp_path_;
  int temp_slot_ = -1;  // the signal handlers' record of the temporary, or -1
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

}  // namespace z32

#endif  // Z32RESIZE_OUTPUT_FILE_H_
