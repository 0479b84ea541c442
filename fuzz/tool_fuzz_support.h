// Shared pieces of the z32resize fuzz targets: scratch files, the tool's readers on them, a cap
// on single allocations, and the checks that a picture written reads back as it was.
#ifndef Z32_FUZZ_TOOL_FUZZ_SUPPORT_H_
#define Z32_FUZZ_TOOL_FUZZ_SUPPORT_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bitmap.h"
#include "bmp_reader.h"
#include "bmp_writer.h"
#include "fuzz_support.h"
#include "input_file.h"
#include "jpeg_io.h"
#include "pixels.h"
#include "png_io.h"
#include "scale.h"
#include "tiff_io.h"
#include "z32misc.h"

#ifdef Z32_FUZZ_ASAN
// The sanitizer runtime's allocation hooks (GCC ships no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace z32toolfuzz {

using z32fuzz::Check;

// The tool reads and writes paths, so each input goes through files of this process's own
// (z32tool-<pid>-<tag> in the temporary directory), removed after each use and when a check
// fails; files of runs that ended otherwise are swept at the first use.
constexpr char kScratchPrefix[] = "z32tool-";
constexpr const char* kScratchTags[] = {"in.png", "in.bmp",  "out.bmp", "out.png",
                                        "in.jpg", "out.jpg", "in.tif",  "out.tif"};

inline void RemoveScratch() {
  for (const char* tag : kScratchTags) {
    std::error_code ignored;
    std::filesystem::remove(z32fuzz::ScratchPath(kScratchPrefix, tag), ignored);
  }
}

inline std::string ScratchPath(const char* tag) {
  static const bool swept = [] {
    z32fuzz::SweepScratch(kScratchPrefix);
    z32fuzz::AtFailure(RemoveScratch);
    return true;
  }();
  (void)swept;
  return z32fuzz::ScratchPath(kScratchPrefix, tag).string();
}

inline void WriteScratch(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) z32fuzz::Fail("cannot write a scratch file");
  const bool ok = size == 0 || fwrite(data, 1, size, file) == size;
  if (fclose(file) != 0 || !ok) z32fuzz::Fail("cannot write a scratch file");
  z32fuzz::DieHereWhenAsked();
}

// Any single block larger than this while an input runs is a finding: the pictures the targets
// take are small, so only a size taken on trust from a file asks for more.
constexpr size_t kMaxBlock = size_t{96} << 20;

#ifdef Z32_FUZZ_ASAN
inline bool& Watching() {
  static bool watching = false;
  return watching;
}

extern "C" inline void OnToolFuzzMalloc(const volatile void*, size_t size) {
  if (Watching() && size > kMaxBlock) {
    Watching() = false;
    z32fuzz::Fail("a single block of more than 96 MiB was asked for");
  }
}

extern "C" inline void OnToolFuzzFree(const volatile void*) {}
#endif

// Watches allocations for the life of one input (under AddressSanitizer only).
class BlockWatch {
 public:
  BlockWatch() {
#ifdef Z32_FUZZ_ASAN
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(OnToolFuzzMalloc, OnToolFuzzFree) != 0;
    (void)installed;
    Watching() = true;
#endif
  }
  ~BlockWatch() {
#ifdef Z32_FUZZ_ASAN
    Watching() = false;
#endif
  }
  BlockWatch(const BlockWatch&) = delete;
  BlockWatch& operator=(const BlockWatch&) = delete;
};

// Reads path as the tool does: a PNG by its signature, anything else as a BMP.
inline bool ReadFile(const std::string& path, uint64_t max_pixel_bytes, z32::Bitmap* bitmap,
                     std::string* error) {
  z32::InputFile input;
  if (!input.Open(path, error)) z32fuzz::Fail("a scratch file does not open");
  uint8_t signature[8];
  const size_t got = input.Peek(signature, sizeof signature);
  if (z32::HasPngSignature(signature, got)) {
    return z32::ReadPng(&input, max_pixel_bytes, bitmap, error);
  }
  return z32::ReadBmp(&input, max_pixel_bytes, bitmap, error);
}

// What every picture the tool holds satisfies.
inline void CheckShape(const z32::Bitmap& b) {
  Check(b.width >= 1 && b.width <= z32::kMaxSide && b.height >= 1 && b.height <= z32::kMaxSide,
        "a picture has sides of 1 to the largest side");
  Check(b.stride == z32::RowStride(static_cast<uint64_t>(b.width), b.bits),
        "rows are padded to four bytes");
  Check(b.rows.size() == b.stride * static_cast<size_t>(b.height), "every row is held");
  Check(b.palette.size() % 4 == 0 && b.colours() <= 256, "the palette is whole entries");
}

// The picture's row y counted from the top, whatever its order in the file.
inline const uint8_t* TopRow(const z32::Bitmap& b, int32_t y) {
  const int32_t file_row = b.top_down ? y : b.height - 1 - y;
  return b.rows.data() + static_cast<size_t>(file_row) * b.stride;
}

// Every pixel of a and b has the same red, green, blue and alpha, row by row from the top.
inline void CheckSameColours(const z32::Bitmap& a, const z32::Bitmap& b, const char* what) {
  Check(a.width == b.width && a.height == b.height, what);
  std::vector<uint8_t> ra(4 * static_cast<size_t>(a.width)), rb(ra.size());
  for (int32_t y = 0; y < a.height; ++y) {
    z32::RowToRgba(a, TopRow(a, y), ra.data());
    z32::RowToRgba(b, TopRow(b, y), rb.data());
    Check(ra == rb, what);
  }
}

// The resolution a BMP file written of b holds: b's own when the reader takes it, else unknown.
inline void BmpDensity(const z32::Bitmap& b, int32_t* x, int32_t* y) {
  const bool kept = b.x_density >= 0 && b.x_density <= z32::kMaxDensity && b.y_density >= 0 &&
                    b.y_density <= z32::kMaxDensity;
  *x = kept ? b.x_density : 0;
  *y = kept ? b.y_density : 0;
}

// Writes picture as the tool writes a BMP output, reads it back and checks that it holds the
// same pixels, palette, masks, orientation and resolution.
inline void CheckBmpRoundTrip(const z32::Bitmap& picture) {
  z32::Bitmap form = picture;
  std::string error;
  if (!z32::MakeBmpForm(&form, &error)) {
    Check(!error.empty(), "a picture not made a BMP says why");
    return;
  }
  const std::string path = ScratchPath("out.bmp");
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) z32fuzz::Fail("cannot write a scratch file");
  const bool written = z32::WriteBmp(file, form, z32::WriteSettings(), &error);
  Check(fclose(file) == 0 && written, "a scaled picture is written as a BMP");
  Check(std::filesystem::file_size(path) == z32::BmpFileSize(form),
        "a BMP file has the size the writer says");

  z32::Bitmap back;
  const bool read = ReadFile(path, z32::kDefaultMaxInputBytes, &back, &error);
  remove(path.c_str());
  if (!read) fprintf(stderr, "BMP written and refused: %s\n", error.c_str());
  Check(read, "a BMP the tool writes, the tool reads");
  CheckShape(back);
  Check(back.bits == form.bits && back.format == form.format && back.top_down == form.top_down,
        "a BMP reads back with its depth, layout and orientation");
  Check(back.palette == form.palette, "a BMP reads back with its palette");
  Check(back.compression == form.compression, "a BMP reads back with its compression");
  if (form.compression == z32::kBiBitfields) {
    Check(memcmp(back.masks, form.masks, sizeof form.masks) == 0,
          "a BMP reads back with its masks");
  }
  int32_t x = 0, y = 0;
  BmpDensity(form, &x, &y);
  Check(back.x_density == x && back.y_density == y, "a BMP reads back with its resolution");
  Check(back.rows == form.rows, "a BMP reads back with its pixel bytes");
  CheckSameColours(back, picture, "a BMP reads back with the picture's colours");
}

// Writes picture as the tool writes a PNG output, reads it back and checks that it holds the
// same colours and what the PNG file carried beside them.
inline void CheckPngRoundTrip(const z32::Bitmap& picture) {
  if (!z32::PngSupported()) return;
  const std::string path = ScratchPath("out.png");
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) z32fuzz::Fail("cannot write a scratch file");
  std::string error;
  const bool written = z32::WritePng(file, picture, z32::WriteSettings(), &error);
  Check(fclose(file) == 0, "a scratch file closes");
  if (!written) fprintf(stderr, "PNG not written: %s\n", error.c_str());
  Check(written, "a scaled picture is written as a PNG");

  z32::Bitmap back;
  const bool read = ReadFile(path, z32::kDefaultMaxInputBytes, &back, &error);
  remove(path.c_str());
  if (!read) fprintf(stderr, "PNG written and refused: %s\n", error.c_str());
  Check(read, "a PNG the tool writes, the tool reads");
  CheckShape(back);
  Check(back.top_down, "a PNG reads back top row first");
  CheckSameColours(back, picture, "a PNG reads back with the picture's colours");
  const bool density = picture.x_density > 0 && picture.y_density > 0;
  Check(back.x_density == (density ? picture.x_density : 0) &&
            back.y_density == (density ? picture.y_density : 0),
        "a PNG reads back with its resolution");
  if (picture.origin != z32::Origin::kPng) return;
  const z32::PngExtras& a = picture.png;
  const z32::PngExtras& b = back.png;
  Check(b.colour_type == a.colour_type && b.bit_depth == a.bit_depth && !b.interlaced,
        "a PNG reads back with its colour type and depth, not interlaced");
  Check(back.palette == picture.palette, "a PNG reads back with its palette");
  Check(b.palette_alpha == a.palette_alpha, "a PNG reads back with its palette alpha");
  Check(b.has_key == a.has_key, "a PNG reads back with its colour key");
  Check(b.has_gamma == a.has_gamma && (!a.has_gamma || b.gamma == a.gamma),
        "a PNG reads back with its gamma");
  Check(b.srgb_intent == a.srgb_intent, "a PNG reads back with its sRGB intent");
  Check(b.has_chromaticities == a.has_chromaticities &&
            (!a.has_chromaticities ||
             memcmp(b.chromaticities, a.chromaticities, sizeof a.chromaticities) == 0),
        "a PNG reads back with its chromaticities");
  Check(b.icc_profile == a.icc_profile && b.icc_name == a.icc_name,
        "a PNG reads back with its ICC profile");
  if (!density) {
    Check(b.has_aspect == a.has_aspect &&
              (!a.has_aspect || (b.aspect[0] == a.aspect[0] && b.aspect[1] == a.aspect[1])),
          "a PNG reads back with its pixel aspect");
  }
}

// An output side from one byte: 0 keeps the source's, else 1 to 80 pixels.
inline int32_t Side(uint8_t byte, int32_t source) {
  return byte == 0 ? source : 1 + (byte - 1) % 80;
}

// Writes picture with write to a scratch file and reads it back with read; false (with the
// reason printed) when either fails.
inline bool WriteAndRead(const z32::Bitmap& picture, const char* tag,
                         bool (*write)(FILE*, const z32::Bitmap&, const z32::WriteSettings&,
                                       std::string*),
                         bool (*read)(z32::InputFile*, uint64_t, z32::Bitmap*, std::string*),
                         z32::Bitmap* back) {
  const std::string path = ScratchPath(tag);
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) z32fuzz::Fail("cannot write a scratch file");
  std::string error;
  const bool written = write(file, picture, z32::WriteSettings(), &error);
  Check(fclose(file) == 0, "a scratch file closes");
  if (!written) {
    fprintf(stderr, "%s not written: %s\n", tag, error.c_str());
    remove(path.c_str());
    return false;
  }
  z32::InputFile input;
  if (!input.Open(path, &error)) z32fuzz::Fail("a scratch file does not open");
  const bool read_back = read(&input, z32::kDefaultMaxInputBytes, back, &error);
  remove(path.c_str());
  if (!read_back) fprintf(stderr, "%s written and refused: %s\n", tag, error.c_str());
  return read_back;
}

// Writes picture as the tool writes a TIFF output and checks that it reads back with the same
// colours, resolution and, from a TIFF, the same fields.
inline void CheckTiffRoundTrip(const z32::Bitmap& picture) {
  if (!z32::TiffSupported()) return;
  z32::Bitmap back;
  Check(WriteAndRead(picture, "out.tif", z32::WriteTiff, z32::ReadTiff, &back),
        "a picture is written as a TIFF, and the tool reads it");
  CheckShape(back);
  CheckSameColours(back, picture, "a TIFF reads back with the picture's colours");
  if (picture.origin != z32::Origin::kTiff) return;
  const z32::TiffExtras& a = picture.tiff;
  const z32::TiffExtras& b = back.tiff;
  Check(back.bits == picture.bits && back.palette == picture.palette,
        "a TIFF reads back with its depth and palette");
  Check(b.compression == a.compression && b.photometric == a.photometric &&
            b.orientation == a.orientation && b.fill_order == a.fill_order,
        "a TIFF reads back with its compression, photometric, orientation and fill order");
  Check(b.resolution_unit == a.resolution_unit &&
            memcmp(&b.x_resolution, &a.x_resolution, sizeof a.x_resolution) == 0 &&
            memcmp(&b.y_resolution, &a.y_resolution, sizeof a.y_resolution) == 0,
        "a TIFF reads back with its resolution");
  Check(b.icc_profile == a.icc_profile, "a TIFF reads back with its ICC profile");
}

// Writes picture as the tool writes a JPEG output, when it can be, and checks that it reads
// back with its size, grey or colour, and from a JPEG with the same metadata.
inline void CheckJpegRoundTrip(const z32::Bitmap& picture) {
  if (!z32::JpegSupported()) return;
  z32::Bitmap form = picture;
  std::string error;
  if (!z32::MakeJpegForm(&form, &error)) {
    Check((z32::HasTransparency(picture) || picture.width > z32::kMaxJpegSide ||
           picture.height > z32::kMaxJpegSide) &&
              !error.empty(),
          "only a picture with transparency or too large is refused as a JPEG, saying why");
    return;
  }
  z32::Bitmap back;
  Check(WriteAndRead(form, "out.jpg", z32::WriteJpeg, z32::ReadJpeg, &back),
        "a picture is written as a JPEG, and the tool reads it");
  CheckShape(back);
  Check(back.width == picture.width && back.height == picture.height,
        "a JPEG reads back with its size");
  if (picture.origin != z32::Origin::kJpeg) return;
  Check(back.format == picture.format, "a JPEG reads back grey or colour as it was");
  const z32::JpegExtras& a = picture.jpeg;
  const z32::JpegExtras& b = back.jpeg;
  Check(b.icc_profile == a.icc_profile && b.exif == a.exif, "a JPEG keeps its ICC and EXIF");
  Check(b.has_jfif == a.has_jfif &&
            (!a.has_jfif || (b.density_unit == a.density_unit && b.x_density == a.x_density &&
                             b.y_density == a.y_density)),
        "a JPEG keeps its density");
}

// The checks of a picture a reader took: its shape, a round trip through every writer
// unscaled and scaled as the choice bytes say.
inline void CheckPictureRead(const z32::Bitmap& source, const uint8_t* choice,
                             uint64_t max_pixel_bytes) {
  CheckShape(source);
  Check(source.top_down, "a picture is read top row first");
  Check(static_cast<uint64_t>(source.stride) * source.height <= max_pixel_bytes,
        "a picture read keeps to the pixel limit");
  if (source.bits <= 8) {
    Check(source.colours() == (size_t{1} << source.bits), "an indexed picture has its palette");
  }
  CheckBmpRoundTrip(source);
  CheckTiffRoundTrip(source);
  CheckJpegRoundTrip(source);
  const int method = choice[0] & 1 ? Z32_METHOD_NEAREST : Z32_METHOD_BILINEAR;
  const int32_t width = Side(choice[1], source.width);
  const int32_t height = Side(choice[2], source.height);
  z32::Bitmap scaled;
  std::string error;
  Check(z32::ScaleBitmap(source, width, height, method, &scaled, &error), "a picture scales");
  CheckShape(scaled);
  if (width == source.width && height == source.height) {
    CheckSameColours(scaled, source, "scaling to the same size changes nothing");
  }
  CheckBmpRoundTrip(scaled);
  CheckTiffRoundTrip(scaled);
  CheckJpegRoundTrip(scaled);
  CheckPngRoundTrip(scaled);
  z32fuzz::Consume(scaled.rows.data(), scaled.rows.size());
}

// A reader a format's target fuzzes: the scratch file's tag, the format's name as --info and
// the checks say it, the origin it reads as, and its reading and describing functions.
struct FormatReader {
  const char* tag;
  const char* name;
  z32::Origin origin;
  bool (*read)(z32::InputFile* input, uint64_t max_pixel_bytes, z32::Bitmap* bitmap,
               std::string* error);
  bool (*describe)(z32::InputFile* input, uint64_t max_pixel_bytes, std::string* text,
                   std::string* error);
};

// One input of a format's target: the first 8 bytes choose how to scale, the rest are a file
// of reader's format. A file read is described and checked as CheckPictureRead does; a file
// refused must say why in one line, and --info's reading must agree with the reader.
inline int FuzzFormatInput(const FormatReader& reader, const uint8_t* data, size_t size,
                           uint64_t max_pixel_bytes) {
  uint8_t choice[8] = {};
  memcpy(choice, data, size < 8 ? size : 8);
  const uint8_t* file = size > 8 ? data + 8 : data;
  const size_t file_size = size > 8 ? size - 8 : 0;

  BlockWatch watch;
  const std::string path = ScratchPath(reader.tag);
  WriteScratch(path, file, file_size);
  const std::string name = reader.name;
  z32::Bitmap source;
  std::string error;
  bool ok = false;
  {
    z32::InputFile input;
    if (!input.Open(path, &error)) z32fuzz::Fail("a scratch file does not open");
    ok = reader.read(&input, max_pixel_bytes, &source, &error);
  }
  {
    // --info's reading describes every file the reader takes.
    z32::InputFile input;
    std::string text, info_error;
    const bool described = input.Open(path, &info_error) &&
                           reader.describe(&input, max_pixel_bytes, &text, &info_error);
    Check(described == ok, ("a " + name + " file is described exactly when it is read").c_str());
    Check(described ? text.rfind("format: " + name + "\n", 0) == 0 : !info_error.empty(),
          ("a " + name + " file is described, or it says why not").c_str());
  }
  remove(path.c_str());
  if (!ok) {
    Check(!error.empty() && error.find('\n') == std::string::npos,
          ("a refused " + name + " file says why in one line").c_str());
    z32fuzz::Consume(reinterpret_cast<const uint8_t*>(error.data()), error.size());
    return 0;
  }
  Check(source.origin == reader.origin, ("a " + name + " file is read as one").c_str());
  CheckPictureRead(source, choice, max_pixel_bytes);
  return 0;
}

}  // namespace z32toolfuzz

#endif  // Z32_FUZZ_TOOL_FUZZ_SUPPORT_H_
