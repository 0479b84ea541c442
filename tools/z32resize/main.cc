// z32resize: scales BMP, PNG, JPEG and TIFF pictures with the library's Resample and writes the
// same kind.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "batch.h"
#include "formats.h"
#include "input_file.h"
#include "library.h"
#include "options.h"
#include "scale_file.h"
#include "system.h"
#include "z32misc.h"

#ifndef Z32RESIZE_VERSION
#error "Z32RESIZE_VERSION must be defined by the build"
#endif

namespace z32 {
namespace {

// Scales one picture into an output file, or describes one for --info. Run parses the options,
// refuses unusable output choices before reading, then reads the source, fixes the output size,
// scales, and converts the result where BMP needs it. The output is opened only after that, so a
// failure in reading or scaling comes before any writing. The steps hand back false with a reason,
// which UsageError and FileError turn into a message and an exit status; main does the same for
// exceptions.
constexpr int kExitBadInput = 1;
constexpr int kExitUsage = 2;

int UsageError(const std::string& message) {
  // No newline stands between the second %s and "Try", since kUsage ends with its own.
  std::fprintf(stderr, "z32resize: %s\n%sTry 'z32resize --help' for more information.\n",
               message.c_str(), kUsage);
  return kExitUsage;
}

int FileError(const std::string& file, const std::string& message) {
  std::fprintf(stderr, "z32resize: %s: %s\n", file.c_str(), message.c_str());
  return kExitBadInput;
}

const char* MethodName(int method) {
  return method == Z32_METHOD_NEAREST ? "nearest" : "bilinear";
}

int PrintInfo(const Options& options) {
  InputFile input;
  std::string error;
  if (!input.Open(options.files[0], &error)) return FileError(input.name(), error);
  std::string text;
  if (!DescribePicture(&input, options.max_input_bytes, &text, &error)) {
    return FileError(input.name(), error);
  }
  std::printf("file: %s\n%s", input.name().c_str(), text.c_str());
  return 0;
}

int PrintVersion() {
  std::printf("z32resize %s\n", Z32RESIZE_VERSION);
  std::printf("formats: %s\n", FormatsLine().c_str());
  return 0;
}

// The thread count without -j: Z32MISC_THREADS when it is set, read as the library reads it,
// and otherwise the processors this process may run on.
unsigned DefaultThreads() {
  const char* setting = std::getenv("Z32MISC_THREADS");
  if (setting != nullptr) return ThreadsOfSetting(setting, ProcessorCount());
  return std::min(ProcessorCount(), kMaxThreads);
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

int Run(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  Options options;
  std::string error;
  if (!ParseArguments(argc, argv, &options, &error)) return UsageError(error);
  if (options.help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (options.version) return PrintVersion();
  if (options.info) return PrintInfo(options);
  if (options.threads == 0) options.threads = DefaultThreads();

  // The library takes all the threads of a plain run, and what the files scaled at once leave
  // of a run into a folder.
  const ThreadSplit split = options.output_dir.empty()
                                ? ThreadSplit{1, options.threads}
                                : SplitThreads(options.threads, options.files.size());
  if (!LoadScalingLibrary(split.library_threads, &error)) {
    std::fprintf(stderr, "z32resize: %s\n", error.c_str());
    return kExitBadInput;
  }
  if (!options.output_dir.empty()) return RunBatch(options, split);

  ScaledFile result;
  const bool scaled =
      ScaleFile(options, options.output_format, options.files[0], options.files[1], &result);
  if (!result.note.empty() && !options.quiet) {
    std::fprintf(stderr, "z32resize: %s: %s\n", result.input_name.c_str(), result.note.c_str());
  }
  if (!scaled) return FileError(result.error_name, result.error);
  if (!result.output_note.empty()) {
    std::fprintf(stderr, "z32resize: %s: %s\n", result.output_name.c_str(),
                 result.output_note.c_str());
  }
  if (!options.quiet) {
    // The scaling alone (the library's Resample and the rows to and from it), then the whole
    // run from the start, reading and writing included.
    std::fprintf(stderr,
                 "z32resize: %s %" PRId32 " x %" PRId32 " -> %s %" PRId64 " x %" PRId64
                 ", %d bits, code %d, %s, scaling %.1f ms, whole run %.1f ms\n",
                 result.input_name.c_str(), result.source_width, result.source_height,
                 result.output_name.c_str(), result.width, result.height, result.bits, result.code,
                 MethodName(result.method), result.scale_milliseconds, MillisecondsSince(start));
  }
  return 0;
}

}  // namespace
}  // namespace z32

int main(int argc, char** argv) {
  // Catching here makes sure the stack is unwound, so the destructors of Run's locals run; an
  // exception that leaves main may end the program without them.
  try {
    return z32::Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("z32resize: not enough memory\n", stderr);
  } catch (...) {
    std::fputs("z32resize: unexpected failure\n", stderr);
  }
  return z32::kExitBadInput;
}
