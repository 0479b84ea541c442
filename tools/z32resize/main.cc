// z32resize: scales a BMP file with the library's Resample and writes a BMP of the same kind.
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "bitmap.h"
#include "bmp_reader.h"
#include "bmp_writer.h"
#include "output_file.h"
#include "scale.h"
#include "z32misc.h"

namespace z32 {
namespace {

constexpr int kExitBadInput = 1;
constexpr int kExitUsage = 2;

// Outputs are kept below 2 GiB, the most that every BMP reader's signed sizes hold.
constexpr uint64_t kMaxOutputBytes = 0x7FFFFFFF;

const char kUsage[] =
    "usage: z32resize [--method nearest|bilinear] (--size WxH | --width W | --height H |\n"
    "                 --scale F) [--force] INPUT.bmp OUTPUT.bmp\n"
    "       z32resize --info INPUT.bmp\n"
    "\n"
    "Scales a BMP file and writes a BMP of the same kind: the same bit depth, palette, masks\n"
    "and row order.\n"
    "\n"
    "  --method M   nearest or bilinear (the default); 1-bit images and images with a colour\n"
    "               palette are always scaled by nearest neighbour\n"
    "  --size WxH   output width and height in pixels, 1 to 65536 each\n"
    "  --width W    output width; the height keeps the aspect ratio\n"
    "  --height H   output height; the width keeps the aspect ratio\n"
    "  --scale F    multiplies width and height by F (0.5 halves, 2 doubles)\n"
    "  --force      replaces OUTPUT.bmp if it exists\n"
    "  --info       prints what INPUT.bmp holds and how it would be scaled\n"
    "  --help       prints this text\n";

enum class Sizing { kNone, kSize, kWidth, kHeight, kScale };

struct Options {
  int method = Z32_METHOD_BILINEAR;
  Sizing sizing = Sizing::kNone;
  int64_t width = 0;
  int64_t height = 0;
  double scale = 0;
  bool force = false;
  bool info = false;
  bool help = false;
  std::vector<std::string> files;
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "z32resize: %s\n%s", message.c_str(), kUsage);
  return kExitUsage;
}

int InputError(const std::string& file, const std::string& message) {
  std::fprintf(stderr, "z32resize: %s: %s\n", file.c_str(), message.c_str());
  return kExitBadInput;
}

// A side length: decimal digits only, 1 to kMaxSide.
bool ParseSide(const std::string& text, int64_t* side) {
  if (text.empty() || text.size() > 6) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kMaxSide) return false;
  *side = value;
  return true;
}

// A scale factor: a plain positive decimal number, at most kMaxSide. Only digits, a point and
// an exponent are taken, so that strtod's hexadecimal forms ("0x10") are refused.
bool ParseScale(const std::string& text, double* scale) {
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.') ||
      text.find_first_not_of("0123456789.eE+-") != std::string::npos) {
    return false;
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0 ||
      value > static_cast<double>(kMaxSide)) {
    return false;
  }
  *scale = value;
  return true;
}

// Parses the command line into *options; a usage message in *error on failure.
bool ParseArguments(int argc, char** argv, Options* options, std::string* error) {
  bool method_given = false;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (options_done || argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
      options->files.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_done = true;
      continue;
    }
    std::string name = argument, value;
    bool has_value = false;
    const size_t equals = argument.find('=');
    if (equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      has_value = true;
    }
    const bool takes_value = name == "--method" || name == "--size" || name == "--width" ||
                             name == "--height" || name == "--scale";
    const bool is_flag = name == "--force" || name == "--info" || name == "--help";
    if (!takes_value && !is_flag) {
      *error = "unknown option " + name;
      return false;
    }
    if (is_flag) {
      if (has_value) {
        *error = name + " takes no value";
        return false;
      }
      if (name == "--force") options->force = true;
      if (name == "--info") options->info = true;
      if (name == "--help") options->help = true;
      continue;
    }
    if (!has_value) {
      if (i + 1 >= argc) {
        *error = name + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (name == "--method") {
      if (method_given) {
        *error = "--method given twice";
        return false;
      }
      method_given = true;
      if (value == "nearest") {
        options->method = Z32_METHOD_NEAREST;
      } else if (value == "bilinear") {
        options->method = Z32_METHOD_BILINEAR;
      } else {
        *error = "unknown method " + value + " (nearest or bilinear)";
        return false;
      }
      continue;
    }
    if (options->sizing != Sizing::kNone) {
      *error = "give one of --size, --width, --height and --scale";
      return false;
    }
    if (name == "--size") {
      const size_t x = value.find_first_of("xX");
      if (x == std::string::npos || !ParseSide(value.substr(0, x), &options->width) ||
          !ParseSide(value.substr(x + 1), &options->height)) {
        *error = "invalid size " + value + " (WxH, each 1 to 65536)";
        return false;
      }
      options->sizing = Sizing::kSize;
    } else if (name == "--width" || name == "--height") {
      int64_t* side = name == "--width" ? &options->width : &options->height;
      if (!ParseSide(value, side)) {
        *error = "invalid " + name.substr(2) + " " + value + " (1 to 65536)";
        return false;
      }
      options->sizing = name == "--width" ? Sizing::kWidth : Sizing::kHeight;
    } else {
      if (!ParseScale(value, &options->scale)) {
        *error = "invalid scale " + value + " (a number above 0)";
        return false;
      }
      options->sizing = Sizing::kScale;
    }
  }
  if (options->help) return true;
  if (options->info) {
    if (options->sizing != Sizing::kNone || method_given || options->force) {
      *error = "--info takes no other option";
      return false;
    }
    if (options->files.size() != 1) {
      *error = "--info takes one input file";
      return false;
    }
    return true;
  }
  if (options->files.size() != 2) {
    *error = options->files.size() < 2 ? "an input and an output file are needed"
                                       : "too many file names";
    return false;
  }
  if (options->sizing == Sizing::kNone) {
    *error = "give one of --size, --width, --height and --scale";
    return false;
  }
  return true;
}

// Rounds numerator / denominator to the nearest integer, halves up; at least 1.
int64_t RoundedRatio(int64_t numerator, int64_t denominator) {
  const int64_t value = (2 * numerator + denominator) / (2 * denominator);
  return value < 1 ? 1 : value;
}

// Output size from the options and the source size. false when it exceeds the caps.
bool OutputSize(const Options& options, const Bitmap& source, int64_t* width, int64_t* height) {
  switch (options.sizing) {
    case Sizing::kSize:
      *width = options.width;
      *height = options.height;
      break;
    case Sizing::kWidth:
      *width = options.width;
      *height = RoundedRatio(options.width * source.height, source.width);
      break;
    case Sizing::kHeight:
      *height = options.height;
      *width = RoundedRatio(options.height * source.width, source.height);
      break;
    default: {
      // Both products stay below 2^32 since scale and side are at most 65536.
      const double w = std::floor(source.width * options.scale + 0.5);
      const double h = std::floor(source.height * options.scale + 0.5);
      *width = w < 1 ? 1 : static_cast<int64_t>(w);
      *height = h < 1 ? 1 : static_cast<int64_t>(h);
      break;
    }
  }
  if (*width > kMaxSide || *height > kMaxSide) return false;
  // Headers, masks and palette take at most 14 + 108 + 12 + 1024 bytes.
  const uint64_t pixels =
      RowStride(static_cast<uint64_t>(*width), source.bits) * static_cast<uint64_t>(*height);
  return pixels + 14 + 108 + 12 + 1024 <= kMaxOutputBytes;
}

int PrintInfo(const std::string& path) {
  Bitmap bitmap;
  std::string error;
  if (!ReadBmp(path, &bitmap, &error)) return InputError(path, error);
  const int code = ResampleCode(bitmap);
  std::printf("file: %s\n", path.c_str());
  std::printf("width: %" PRId32 "\n", bitmap.width);
  std::printf("height: %" PRId32 "\n", bitmap.height);
  std::printf("bits per pixel: %d\n", bitmap.bits);
  std::printf("compression: %s\n", CompressionName(bitmap.compression, bitmap.header_size).c_str());
  std::printf("orientation: %s\n", bitmap.top_down ? "top-down" : "bottom-up");
  std::printf("palette: %s colours\n", std::to_string(bitmap.colours()).c_str());
  std::printf("header: %" PRIu32 " bytes\n", bitmap.header_size);
  if (bitmap.compression == kBiBitfields) {
    std::printf("masks: red 0x%08" PRIX32 ", green 0x%08" PRIX32 ", blue 0x%08" PRIX32
                ", alpha 0x%08" PRIX32 "\n",
                bitmap.masks[kRed], bitmap.masks[kGreen], bitmap.masks[kBlue],
                bitmap.masks[kAlpha]);
  }
  std::printf("code: %d (%s)\n", code, CodeDescription(code));
  return 0;
}

int Run(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseArguments(argc, argv, &options, &error)) return UsageError(error);
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options.info) return PrintInfo(options.files[0]);

  const std::string& input = options.files[0];
  const std::string& output = options.files[1];
  std::error_code code;
  if (std::filesystem::equivalent(input, output, code)) {
    return InputError(output, "is the input file; the input is never replaced");
  }
  if (std::filesystem::is_directory(output, code)) {
    return InputError(output, "is a folder; give the output a file name");
  }
  if (!options.force && std::filesystem::exists(std::filesystem::symlink_status(output, code))) {
    return InputError(output, "already exists (use --force to replace it)");
  }

  Bitmap source;
  if (!ReadBmp(input, &source, &error)) return InputError(input, error);
  int64_t width, height;
  if (!OutputSize(options, source, &width, &height)) {
    return InputError(
        input, "output too large: " + std::to_string(width) + " x " + std::to_string(height));
  }
  Bitmap scaled;
  if (!ScaleBitmap(source, static_cast<int32_t>(width), static_cast<int32_t>(height),
                   options.method, &scaled, &error)) {
    return InputError(input, error);
  }
  source = Bitmap();  // the source pixels are not needed while writing

  OutputFile file;
  if (!file.Create(output, &error) || !WriteBmp(file.stream(), scaled, &error) ||
      !file.Commit(options.force, &error)) {
    return InputError(output, error);
  }
  std::printf("%s: %s x %s\n", output.c_str(), std::to_string(width).c_str(),
              std::to_string(height).c_str());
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
