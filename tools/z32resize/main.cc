// z32resize: scales a BMP or PNG picture with the library's Resample and writes the same kind.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>

#include "bitmap.h"
#include "formats.h"
#include "input_file.h"
#include "options.h"
#include "output_file.h"
#include "scale.h"
#include "z32misc.h"

#ifndef Z32RESIZE_VERSION
#error "Z32RESIZE_VERSION must be defined by the build"
#endif

namespace z32 {
namespace {

constexpr int kExitBadInput = 1;
constexpr int kExitUsage = 2;

int UsageError(const std::string& message) {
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

// The method Resample applies to a code: packed bits and palette indices are never mixed.
int MethodUsed(int code, int method) {
  return code == Z32_DEPTH_MONO || code == Z32_DEPTH_INDEX ? Z32_METHOD_NEAREST : method;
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

// The message of an output of width x height that the tool does not make.
std::string TooLargeMessage(int64_t width, int64_t height, int bits) {
  std::string message =
      "output too large: " + std::to_string(width) + " x " + std::to_string(height);
  if (width > kMaxSide || height > kMaxSide) {
    return message + " (each side at most " + std::to_string(kMaxSide) + ")";
  }
  const uint64_t bytes =
      RowStride(static_cast<uint64_t>(width), bits) * static_cast<uint64_t>(height);
  return message + " at " + std::to_string(bits) + " bits per pixel takes " +
         std::to_string(bytes) + " bytes of pixels; an output is at most " +
         std::to_string(kMaxOutputBytes) + " bytes (2 GiB), headers included";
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

  const std::string& input_path = options.files[0];
  const std::string& output_path = options.files[1];
  const FileFormat* wanted = FindFormat(options.output_format);
  if (wanted != nullptr && !wanted->supported()) {
    return FileError(output_path == kStandardStream ? "standard output" : output_path,
                     std::string(wanted->name) + " support not built");
  }
  std::error_code code;
  if (input_path != kStandardStream && output_path != kStandardStream &&
      std::filesystem::equivalent(input_path, output_path, code)) {
    return FileError(output_path, "is the input file; the input is never replaced");
  }
  OutputFile output;
  if (!output.Plan(output_path, options.force, &error)) return FileError(output.name(), error);

  InputFile input;
  if (!input.Open(input_path, &error)) return FileError(input.name(), error);
  Bitmap source;
  const FileFormat* read_format = nullptr;
  if (!ReadPicture(&input, options.max_input_bytes, &source, &read_format, &error)) {
    return FileError(input.name(), error);
  }
  const FileFormat& format = wanted != nullptr ? *wanted : *read_format;
  int64_t width, height;
  if (!OutputSize(options, source, &width, &height)) {
    return FileError(input.name(), TooLargeMessage(width, height, source.bits));
  }
  const int resample_code = ResampleCode(source);
  const int bits = source.bits;
  const int32_t source_width = source.width;
  const int32_t source_height = source.height;
  Bitmap scaled;
  const auto scale_start = std::chrono::steady_clock::now();
  if (!ScaleBitmap(source, static_cast<int32_t>(width), static_cast<int32_t>(height),
                   options.method, &scaled, &error)) {
    return FileError(input.name(), error);
  }
  const double scale_milliseconds = MillisecondsSince(scale_start);
  source = Bitmap();  // the source pixels are not needed while writing
  if (format.prepare != nullptr && !format.prepare(&scaled, &error)) {
    return FileError(output.name(), error);
  }

  WriteSettings settings;
  settings.png_compression = options.compression;
  settings.threads = options.threads;
  if (settings.threads == 0) {
    const unsigned processors = std::thread::hardware_concurrency();
    settings.threads = processors > 0 ? processors : 1;
  }
  if (!output.Open(&error)) return FileError(output.name(), error);
  if (!format.write(output.stream(), scaled, settings, &error) || !output.Commit(&error))
    return FileError(output.name(), error);

  if (!options.quiet) {
    // The scaling alone (the library's Resample and the rows to and from it), then the whole
    // run from the start, reading and writing included.
    std::fprintf(stderr,
                 "z32resize: %s %" PRId32 " x %" PRId32 " -> %s %" PRId64 " x %" PRId64
                 ", %d bits, code %d, %s, scaling %.1f ms, whole run %.1f ms\n",
                 input.name().c_str(), source_width, source_height, output.name().c_str(), width,
                 height, bits, resample_code, MethodName(MethodUsed(resample_code, options.method)),
                 scale_milliseconds, MillisecondsSince(start));
  }
  return 0;
}

}  // namespace
}  // namespace z32

int main(int argc, char** argv) {
  try {
    return z32::Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("z32resize: not enough memory\n", stderr);
  } catch (...) {
    std::fputs("z32resize: unexpected failure\n", stderr);
  }
  return z32::kExitBadInput;
}
