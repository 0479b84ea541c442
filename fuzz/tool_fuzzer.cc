// Fuzz target for the z32resize tool's command line and its BMP writing: the input's first
// bytes pick a command line, the rest is the input file. The command line goes through the
// tool's parser; a file read is sized and scaled as it asks, written in the format it names
// (and, unscaled, as a BMP), read back and compared.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "bitmap.h"
#include "options.h"
#include "scale.h"
#include "tool_fuzz_support.h"
#include "z32misc.h"

namespace {

using z32fuzz::Check;

// Pictures whose pixels take more than this are refused, and outputs larger are sized but not
// made, which keeps each input short.
constexpr uint64_t kMaxPixelBytes = 1 << 20;

// Numbers at the edges of what the options take, and a few ordinary ones.
const char* const kSides[] = {"0",     "1",     "2",     "3",          "7",     "16",
                              "65535", "65536", "65537", "999999",     "-1",    "+2",
                              "0x10",  "",      "1 ",    "4294967297", "00001", "64"};
// Besides plain factors the table holds text that a number parser may stumble on: 1e400 is beyond
// the range of a double, 1e-300 is tiny but still above 0, and nan compares false with everything.
const char* const kScales[] = {"0.5",   "2",     "1",      "0",      "-1",    "1e-9",
                               "65536", "65537", "nan",    "inf",    "1e400", "0x2",
                               ".5",    "3.",    "1e-300", "0.0001", "1.5",   "65536.0000001"};
// 18446744073709551616 is 2 to the 64th, one more than a uint64_t can hold, so a parser that lets
// the count wrap would see 0.
const char* const kByteCounts[] = {"0",          "1",  "1K", "1M",          "1G",
                                   "4G",         "8G", "1k", "17179869184", "18446744073709551616",
                                   "2147483647", "1T", "K",  "-5"};
// Only the parser sees these names; the scratch file written and read back is the input path.
const char* const kOutputs[] = {"out.bmp", "out.png", "out",     "-",    "out.dib",
                                "out.BMP", "out.txt", "out.Png", ".png", "dir/out.bmp"};
const char* const kFormats[] = {"bmp", "png", "BMP", "jpeg", ""};

// The array is taken by reference so that n is deduced, and the remainder keeps every byte value
// inside the table. Entries can be added without touching the callers.
template <size_t n>
const char* Pick(const char* const (&table)[n], uint8_t byte) {
  return table[byte % n];
}

// A command line drawn from the input: up to 7 options, an input and an output name.
std::vector<std::string> CommandLine(z32fuzz::Input* in, const std::string& input_path) {
  // The bytes are consumed in a fixed order: one for the count, three for each option, one for the
  // output name. LLVMFuzzerTestOneInput works out where the file begins from this layout, so a
  // change here must be made there too.
  std::vector<std::string> words = {"z32resize"};
  const int count = in->U8() % 8;
  for (int i = 0; i < count; ++i) {
    // All three bytes are read before the switch, even for options that use one or none of them,
    // so each option takes the same length of input.
    const uint8_t kind = in->U8();
    const uint8_t value = in->U8();
    const uint8_t second = in->U8();
    switch (kind % 16) {
      case 0:
        words.insert(words.end(), {"-m", value & 1 ? "nearest" : "bilinear"});
        break;
      case 1:
        words.insert(words.end(), {"--method=" + std::string(value & 1 ? "near" : "bilinear")});
        break;
      case 2:
        // A size of small sides, or of edge numbers.
        if (value & 0x80) {
          // The values 128 to 255 cover every remainder, so setting the top bit to get here leaves
          // no entry of the table out of reach.
          words.insert(words.end(),
                       {"-s", std::string(Pick(kSides, value)) + "x" + Pick(kSides, second)});
        } else {
          words.insert(words.end(), {"-s", std::to_string(1 + value % 80) + "x" +
                                               std::to_string(1 + second % 80)});
        }
        break;
      case 3:
      case 4:
        words.insert(words.end(),
                     {kind % 16 == 3 ? "-W" : "-H",
                      value & 0x80 ? Pick(kSides, second) : std::to_string(1 + second % 80)});
        break;
      case 5:
        // The ordinary scales run from 1e-1 to 24e-1 in tenths: a second byte of 9 gives "10e-1",
        // a factor of 1.
        words.insert(words.end(), {"-S", value & 0x80 ? Pick(kScales, second)
                                                      : std::to_string(1 + second % 24) + "e-1"});
        break;
      case 6:
        words.insert(words.end(), {"--format", Pick(kFormats, value)});
        break;
      case 7:
        words.insert(words.end(), {"--max-input", Pick(kByteCounts, value)});
        break;
      case 8:
        words.push_back(value & 1 ? "-f" : "--force");
        break;
      case 9:
        // "-fq" puts two short options in one word.
        words.push_back(value & 1 ? "-q" : "-fq");
        break;
      case 10:
        words.push_back("--info");
        break;
      case 11:
        words.push_back(value & 1 ? "-h" : "--help");
        break;
      case 12:
        words.push_back(value & 1 ? "-V" : "--version");
        break;
      case 13:
        words.push_back(value & 1 ? "--" : "-x");
        break;
      case 14:
        // No value is pushed after either word, so the parser meets whatever comes next: another
        // option, or the input path.
        words.push_back(value & 1 ? "--size" : "--sc");
        break;
      default:
        // A bare name among the options makes one file name more, so the parser also meets command
        // lines with too many.
        words.push_back(Pick(kOutputs, value));
        break;
    }
  }
  words.push_back(input_path);
  const uint8_t output = in->U8();
  // The byte 0xFF leaves the output name out, which gives the one-file command line that --info
  // needs.
  if (output != 0xFF) words.push_back(Pick(kOutputs, output));
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Declared first, so it is destroyed last, after the strings, vectors and bitmaps below have
  // released their memory.
  z32toolfuzz::BlockWatch watch;
  z32fuzz::Input in(data, size);
  const std::string path = z32toolfuzz::ScratchPath("in.bmp");
  std::vector<std::string> words = CommandLine(&in, path);
  // What follows the command line is the input file.
  size_t used = 0;
  {
    // A second reader starts again at the first byte and repeats the count taken by CommandLine. A
    // first byte of 10 means 2 options, so used is 1 + 6 + 1 = 8 and the file starts at byte 8.
    z32fuzz::Input count(data, size);
    const size_t options = count.U8() % 8;
    used = 1 + 3 * options + 1;
  }
  // An input that ends within the command line gives an empty file.
  const uint8_t* file = used < size ? data + used : data;
  const size_t file_size = used < size ? size - used : 0;

  std::vector<char*> argv;
  // The pointers refer to the strings' own storage, so words must neither change nor go away while
  // argv is in use.
  for (std::string& word : words) argv.push_back(word.data());
  // The closing null follows the convention of main's argv; the count passed to the parser leaves
  // it out.
  argv.push_back(nullptr);
  z32::Options options;
  std::string error;
  const bool parsed =
      z32::ParseArguments(static_cast<int>(words.size()), argv.data(), &options, &error);
  Check(parsed || !error.empty(), "a command line refused says why");
  if (!parsed || options.help || options.version) return 0;
  if (options.info) {
    Check(options.files.size() == 1 && options.sizing == z32::Sizing::kNone,
          "--info takes one file and no sizes");
    return 0;
  }
  Check(options.files.size() == 2 && options.sizing != z32::Sizing::kNone,
        "a command line taken has two files and one way to size");
  Check(options.method == Z32_METHOD_NEAREST || options.method == Z32_METHOD_BILINEAR,
        "a command line taken names a method");
  switch (options.sizing) {
    case z32::Sizing::kSize:
      Check(options.width >= 1 && options.width <= z32::kMaxSide && options.height >= 1 &&
                options.height <= z32::kMaxSide,
            "sizes taken lie between 1 and the largest side");
      break;
    case z32::Sizing::kWidth:
      Check(options.width >= 1 && options.width <= z32::kMaxSide, "a width taken is in range");
      break;
    case z32::Sizing::kHeight:
      Check(options.height >= 1 && options.height <= z32::kMaxSide, "a height taken is in range");
      break;
    default:
      // NaN fails both comparisons, so this also catches a parser that lets "nan" through.
      Check(options.scale > 0 && options.scale <= static_cast<double>(z32::kMaxSide),
            "a scale taken is above 0 and at most the largest side");
      break;
  }

  z32toolfuzz::WriteScratch(path, file, file_size);
  z32::Bitmap source;
  // The smaller bound wins: a max_input_bytes of 1024 stays 1024, while one of 1 GiB becomes
  // 1,048,576.
  const uint64_t limit =
      options.max_input_bytes < kMaxPixelBytes ? options.max_input_bytes : kMaxPixelBytes;
  const bool read = z32toolfuzz::ReadFile(path, limit, &source, &error);
  // Removed before the result is looked at, so a refused file leaves nothing behind either.
  remove(path.c_str());
  if (!read) {
    Check(!error.empty(), "a refused file says why");
    return 0;
  }
  z32toolfuzz::CheckShape(source);
  Check(static_cast<uint64_t>(source.stride) * source.height <= limit,
        "a file read keeps to the pixel limit");
  if (source.origin == z32::Origin::kBmp) z32toolfuzz::CheckBmpRoundTrip(source);

  int64_t width = 0, height = 0;
  const bool sized = z32::OutputSize(options, source, &width, &height);
  // Tested before sized is, because OutputSize must set both sides even when it refuses; the check
  // of a refusal below relies on them.
  Check(width >= 1 && height >= 1, "an output side is at least 1");
  // A height of 1 is left out because it may have been raised from a smaller value: a 100 x 1
  // picture at width 10 would need a tenth of a row.
  if (options.sizing == z32::Sizing::kWidth && height > 1) {
    // The height keeps the aspect ratio, rounded to the nearest row.
    const int64_t off = height * source.width - width * source.height;
    // Being within half a row of the exact height, multiplied out to stay in integers. A 3 x 2
    // source at width 4 needs 2.67 rows: height 3 gives off = 9 - 8 = 1 and 2 <= 3 passes, while
    // height 2 gives off = -2 and 4 > 3 fails.
    Check(2 * (off < 0 ? -off : off) <= source.width, "--width keeps the aspect ratio");
  }
  if (options.sizing == z32::Sizing::kHeight && width > 1) {
    const int64_t off = width * source.height - height * source.width;
    Check(2 * (off < 0 ? -off : off) <= source.height, "--height keeps the aspect ratio");
  }
  if (!sized) {
    // The sides are compared first, so the byte product is only formed for sides within kMaxSide.
    Check(width > z32::kMaxSide || height > z32::kMaxSide ||
              z32::RowStride(static_cast<uint64_t>(width), source.bits) *
                      static_cast<uint64_t>(height) >
                  z32::kMaxOutputBytes - 1158,
          "an output is refused only when it is too large");
    return 0;
  }
  // Counted at 32 bits whatever the picture's depth: 512 x 512 is exactly the limit and goes on,
  // 600 x 500 takes 1,200,000 bytes and stops here.
  if (z32::RowStride(static_cast<uint64_t>(width), 32) * static_cast<uint64_t>(height) >
      kMaxPixelBytes) {
    return 0;  // taken, but too large to make in a short run
  }
  z32::Bitmap scaled;
  Check(z32::ScaleBitmap(source, static_cast<int32_t>(width), static_cast<int32_t>(height),
                         options.method, &scaled, &error),
        "a picture read scales to a size taken");
  z32toolfuzz::CheckShape(scaled);
  Check(scaled.width == width && scaled.height == height && scaled.bits == source.bits &&
            scaled.palette == source.palette && scaled.top_down == source.top_down,
        "a scaled picture keeps its depth, palette and orientation");
  // This must hold for both methods, so bilinear interpolation has to hit the source pixels
  // exactly when the size is unchanged.
  if (width == source.width && height == source.height) {
    z32toolfuzz::CheckSameColours(scaled, source, "scaling to the same size changes nothing");
  }
  // The format the tool writes: the one named, else the input's own.
  const z32::Format format = options.output_format != z32::Format::kAuto ? options.output_format
                             : source.origin == z32::Origin::kPng        ? z32::Format::kPng
                                                                         : z32::Format::kBmp;
  if (format == z32::Format::kPng) {
    z32toolfuzz::CheckPngRoundTrip(scaled);
  } else if (format == z32::Format::kJpeg) {
    z32toolfuzz::CheckJpegRoundTrip(scaled);
  } else if (format == z32::Format::kTiff) {
    z32toolfuzz::CheckTiffRoundTrip(scaled);
  } else {
    // With no format named, a source of any origin other than PNG ends up here.
    z32toolfuzz::CheckBmpRoundTrip(scaled);
  }
  z32fuzz::Consume(scaled.rows.data(), scaled.rows.size());
  return 0;
}
