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
enum class Format { kAuto, kBmp, kPng, kJpeg, kTiff };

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
  int quality = 0;                           // of a JPEG output, 1 to 100
  int compression = kDefaultPngCompression;  // zlib level of a PNG output
  // Threads for the whole run, scaling and compression, 1 to kMaxThreads: -j, else (settled
  // by the tool before it scales) Z32MISC_THREADS read as the library reads it, else the
  // processors the process may use. 0 after ParseArguments when -j was not given.
  unsigned threads = 0;
  // With --output-dir every file name is an input, and each output is named after its input
  // in this folder; empty for the one input and one output of a plain run.
  std::string output_dir;
  std::vector<std::string> files;
};

// The most threads the library takes part in one call with, and so the most -j takes.
constexpr unsigned kMaxThreads = 64;

// The thread count a Z32MISC_THREADS value asks for, by the library's rule: a decimal number N
// gives N (at most kMaxThreads), 0 or "auto" in any case the processors (at most 16), and
// anything else 1.
unsigned ThreadsOfSetting(const char* setting, unsigned processors);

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
