// The file a picture is read from: a named regular file or standard input, read as a stream.
#ifndef Z32RESIZE_INPUT_FILE_H_
#define Z32RESIZE_INPUT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace z32 {

// Name that stands for standard input or output on the command line.
constexpr char kStandardStream[] = "-";

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Opens path, or standard input for "-". A named input must be a regular file: opening a
  // pipe or a device could wait for ever. false with a one-line reason in *error.
  bool Open(const std::string& path, std::string* error);

  // The file's name in messages: its path, or "standard input".
  const std::string& name() const { return name_; }

  // The bytes from the current position to the end, when they are known in advance (a regular
  // file, also as standard input); unknown for a pipe or a terminal.
  bool size_known() const { return size_known_; }
  uint64_t size() const { return size_; }

  // Bytes read so far.
  uint64_t position() const { return position_; }

  // Reads up to count bytes; fewer only at the end of the input or on a read error.
  size_t Read(void* dst, size_t count);

  // Reads exactly count bytes; false on a short read.
  bool ReadExact(void* dst, uint64_t count);

  // Reads and drops count bytes; false on a short read.
  bool Skip(uint64_t count);

  // Looks at the first count bytes (at most kPeekBytes) without consuming them; returns how
  // many there are. Only before the first Read.
  static constexpr size_t kPeekBytes = 8;
  size_t Peek(uint8_t* dst, size_t count);

  // True when a read failed for another reason than the end of the input.
  bool read_error() const { return file_ != nullptr && std::ferror(file_) != 0; }

 private:
  std::FILE* file_ = nullptr;
  bool owned_ = false;
  std::string name_;
  bool size_known_ = false;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  uint8_t peeked_[kPeekBytes] = {};
  size_t peeked_count_ = 0;
  size_t peeked_used_ = 0;
};

}  // namespace z32

#endif  // Z32RESIZE_INPUT_FILE_H_
