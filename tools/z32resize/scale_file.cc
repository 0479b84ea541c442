// One input file scaled into one output.
#include "scale_file.h"

#include <chrono>
#include <filesystem>

#include "bitmap.h"
#include "formats.h"
#include "input_file.h"
#include "output_file.h"
#include "scale.h"
#include "z32misc.h"

namespace z32 {
namespace {

// The method Resample applies to a code: packed bits and palette indices are never mixed.
int MethodUsed(int code, int method) {
  // ScaleFile only reports this value, in ScaledFile::method. ScaleBitmap is still handed the
  // requested method, so this rule must stay in step with what Resample does for these two codes.
  return code == Z32_DEPTH_MONO || code == Z32_DEPTH_INDEX ? Z32_METHOD_NEAREST : method;
}

// The message of an output of width x height that the tool does not make.
std::string TooLargeMessage(int64_t width, int64_t height, int bits) {
  std::string message =
      "output too large: " + std::to_string(width) + " x " + std::to_string(height);
  // The sides are tested first, so the byte count further down is worked out only for sides within
  // kMaxSide and is given as the reason only when neither side is at fault.
  if (width > kMaxSide || height > kMaxSide) {
    return message + " (each side at most " + std::to_string(kMaxSide) + ")";
  }
  const uint64_t bytes =
      RowStride(static_cast<uint64_t>(width), bits) * static_cast<uint64_t>(height);
  return message + " at " + std::to_string(bits) + " bits per pixel takes " +
         std::to_string(bytes) + " bytes of pixels; an output is at most " +
         std::to_string(kMaxOutputBytes) + " bytes (2 GiB), headers included";
}

// Returns false in every case, so that a failing step of ScaleFile can record the file and the
// reason in a single return statement. Fields of the result filled in earlier keep their values.
bool Fail(const std::string& name, const std::string& error, ScaledFile* result) {
  result->error_name = name;
  result->error = error;
  return false;
}

}  // namespace

bool ScaleFile(const Options& options, Format output_format, const std::string& input_path,
               const std::string& output_path, ScaledFile* result) {
  // A null pointer is not an error here: it means that the output takes the format the input turns
  // out to have, which is chosen once the picture is read.
  const FileFormat* wanted = FindFormat(output_format);
  if (wanted != nullptr && !wanted->supported()) {
    return Fail(output_path == kStandardStream ? "standard output" : output_path,
                std::string(wanted->name) + " support not built", result);
  }
  // The comparison is by file identity, so two different paths to one file are caught too. With an
  // error code passed, a failed comparison, as when the output does not exist yet, gives false
  // instead of throwing, and the run goes on.
  std::error_code code;
  if (input_path != kStandardStream && output_path != kStandardStream &&
      std::filesystem::equivalent(input_path, output_path, code)) {
    return Fail(output_path, "is the input file; the input is never replaced", result);
  }
  std::string error;
  OutputFile output;
  if (!output.Plan(output_path, options.force, &error)) return Fail(output.name(), error, result);

  InputFile input;
  if (!input.Open(input_path, &error)) return Fail(input.name(), error, result);
  result->input_name = input.name();
  result->output_name = output.name();
  Bitmap source;
  const FileFormat* read_format = nullptr;
  if (!ReadPicture(&input, options.max_input_bytes, &source, &read_format, &error)) {
    return Fail(input.name(), error, result);
  }
  result->note = source.note;
  const FileFormat& format = wanted != nullptr ? *wanted : *read_format;
  int64_t width, height;
  // The sizes stay 64-bit until this test has passed; only then are they narrowed to int32_t for
  // ScaleBitmap.
  if (!OutputSize(options, source, &width, &height)) {
    return Fail(input.name(), TooLargeMessage(width, height, source.bits), result);
  }
  result->code = ResampleCode(source);
  result->method = MethodUsed(result->code, options.method);
  result->bits = source.bits;
  result->source_width = source.width;
  result->source_height = source.height;
  result->width = width;
  result->height = height;
  Bitmap scaled;
  const auto scale_start = std::chrono::steady_clock::now();
  if (!ScaleBitmap(source, static_cast<int32_t>(width), static_cast<int32_t>(height),
                   options.method, &scaled, &error)) {
    return Fail(input.name(), error, result);
  }
  // The time covers ScaleBitmap alone, not reading, preparing or writing.
  result->scale_milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - scale_start)
          .count();
  source = Bitmap();  // the source pixels are not needed while writing
  scaled.jpeg.quality = options.quality;
  // The step is optional for a format. It runs before output.Open, so a picture it refuses fails
  // while the output is still unopened.
  if (format.prepare != nullptr && !format.prepare(&scaled, &error)) {
    return Fail(output.name(), error, result);
  }

  WriteSettings settings;
  settings.png_compression = options.compression;
  settings.threads = options.threads > 0 ? options.threads : 1;
  // The writer puts its note straight into the result, which must therefore outlive the write.
  settings.note = &result->output_note;
  if (!output.Open(&error)) return Fail(output.name(), error, result);
  // Commit is reached only when the whole picture was written; after a failed write it is skipped
  // and the writer's own error is reported.
  if (!format.write(output.stream(), scaled, settings, &error) || !output.Commit(&error)) {
    return Fail(output.name(), error, result);
  }
  return true;
}

}  // namespace z32
