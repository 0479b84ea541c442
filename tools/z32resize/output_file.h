// An output file written under a temporary name in its folder and renamed into place at the end.
#ifndef Z32RESIZE_OUTPUT_FILE_H_
#define Z32RESIZE_OUTPUT_FILE_H_

#include <cstdio>
#include <string>

namespace z32 {

// Until Commit succeeds, the final path is never touched; an uncommitted temporary is removed
// when the object goes, so a failure leaves neither a half-written output nor a stray file.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates a new, empty temporary file in the folder of path. false with *error on failure.
  bool Create(const std::string& path, std::string* error);

  std::FILE* stream() { return stream_; }

  // Flushes and closes the temporary and moves it to the final path. An existing file there is
  // replaced only when replace is set; otherwise the call fails and the existing file stays.
  bool Commit(bool replace, std::string* error);

 private:
  std::string final_path_;
  std::string temp_path_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

}  // namespace z32

#endif  // Z32RESIZE_OUTPUT_FILE_H_
