// The file a picture is read from: a named regular file or standard input, read as a stream.
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace z32 {
namespace {

// Bytes left in a regular file open on descriptor, or -1 when it is not a regular file.
int64_t RegularBytesLeft(int descriptor) {
#ifdef _WIN32
  struct _stati64 info;
  if (_fstati64(descriptor, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) return -1;
  const int64_t at = _lseeki64(descriptor, 0, SEEK_CUR);
#else
  struct stat info;
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  const int64_t at = lseek(descriptor, 0, SEEK_CUR);
#endif
  if (at < 0 || at > static_cast<int64_t>(info.st_size)) return -1;
  // Standard input may be a regular file that was already read in part, so the current offset is
  // taken off: at byte 100 of 1000, 900 are left.
  return static_cast<int64_t>(info.st_size) - at;
}

}  // namespace

InputFile::~InputFile() {
  // Standard input is borrowed and stays open.
  if (owned_ && file_ != nullptr) std::fclose(file_);
}

bool InputFile::Open(const std::string& path, std::string* error) {
  if (path == kStandardStream) {
    name_ = "standard input";
    file_ = stdin;
#ifdef _WIN32
    // In text mode Windows would turn CR LF into LF and end the input at a Ctrl-Z byte, which
    // spoils binary data.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
  } else {
    name_ = path;
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(path, code);
    if (code) {
      *error = "cannot open: " + code.message();
      return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
      *error = "not a regular file";
      return false;
    }
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
      *error = std::string("cannot open: ") + std::strerror(errno);
      return false;
    }
    owned_ = true;
  }
  // Measured before the first fread, because stdio's buffering moves the descriptor further than
  // the bytes handed out.
  const int64_t left = RegularBytesLeft(fileno(file_));
  size_known_ = left >= 0;
  size_ = size_known_ ? static_cast<uint64_t>(left) : 0;
  if (owned_ && !size_known_) {
    *error = "not a regular file";  // replaced between the look and the opening
    return false;
  }
  return true;
}

size_t InputFile::Peek(uint8_t* dst, size_t count) {
  count = std::min(count, kPeekBytes);
  // The bytes are kept in peeked_ for Read, as a pipe cannot be rewound. A repeated call reads
  // only what is still lacking; a 5-byte input asked for 8 gives 5.
  while (peeked_count_ < count) {
    const size_t got = std::fread(peeked_ + peeked_count_, 1, count - peeked_count_, file_);
    if (got == 0) break;
    peeked_count_ += got;
  }
  const size_t have = std::min(count, peeked_count_);
  std::memcpy(dst, peeked_, have);
  return have;
}

size_t InputFile::Read(void* dst, size_t count) {
  uint8_t* out = static_cast<uint8_t*>(dst);
  size_t done = 0;
  // Peeked bytes have already left the stream, so they are handed out first. They count towards
  // position_ only now.
  if (peeked_used_ < peeked_count_) {
    done = std::min(count, peeked_count_ - peeked_used_);
    std::memcpy(out, peeked_ + peeked_used_, done);
    peeked_used_ += done;
  }
  while (done < count) {
    const size_t got = std::fread(out + done, 1, count - done, file_);
    if (got == 0) break;
    done += got;
  }
  position_ += done;
  return done;
}

bool InputFile::ReadExact(void* dst, uint64_t count) {
  // Where size_t has 32 bits, the cast would otherwise shorten the count.
  if (count > SIZE_MAX) return false;
  return Read(dst, static_cast<size_t>(count)) == count;
}

bool InputFile::Skip(uint64_t count) {
  // Reading instead of seeking works on pipes too, and keeps the peeked bytes and position_ in
  // step.
  uint8_t scratch[4096];
  while (count > 0) {
    const size_t chunk = count < sizeof scratch ? static_cast<size_t>(count) : sizeof scratch;
    if (Read(scratch, chunk) != chunk) return false;
    count -= chunk;
  }
  return true;
}

}  // namespace z32
