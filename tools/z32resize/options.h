// The command line of z32resize: its options, their checks and the help text.
#ifndef Z32RESIZE_OPTIONS_H_
#define Z32RESIZE_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "write_settings.h"

namespace z32 {

enum class Sizing { kNone, kSize, kWidth, kHeight, kScale };

// File formats; kAuto for an output means the input's own format.
enum class Format { kAuto, kBmp, kPng };

struct Options {
  int method = 0;  // Z32_METHOD_*
  Sizing sizing = Sizing::kNone;
  int64_t width = 0;
  int64_t height = 0;
  double scale = 0;
  bool force = false;
  bool info = false;
  bool help = false;
  bool version = false;
  bool quiet = false;
  Format output_format = Format::kAuto;  // from --format or the output's extension
  uint64_t max_input_bytes = 0;
  int compression = kDefaultPngCompression;  // zlib level of a PNG output
  unsigned threads = 0;                      // 0: as many as the processors available
  std::vector<std::string> files;
};

// The two usage lines printed after a usage error, and the whole text of --help.
extern const char kUsage[];
extern const char kHelp[];

// Parses the command line into *options; a one-line reason in *error on a usage error.
bool ParseArguments(int argc, char** argv, Options* options, std::string* error);

// The format an output's name asks for: kAuto for "-" or a name without an extension, false
// for an extension that names no format the tool writes.
bool FormatOfName(const std::string& name, Format* format);

}  // namespace z32

#endif  // Z32RESIZE_OPTIONS_H_
