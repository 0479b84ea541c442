// Reading and writing TIFF files through libtiff; without it, each call says so.
#include "tiff_io.h"

#ifdef Z32RESIZE_TIFF
#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "bytes.h"
#include "pixels.h"
#include "scale.h"
#endif

namespace z32 {

const char kNoTiffSupport[] = "TIFF support not built";

bool HasTiffSignature(const uint8_t* bytes, size_t count) {
  if (count < 4) return false;
  const bool little = bytes[0] == 'I' && bytes[1] == 'I' && bytes[3] == 0;
  const bool big = bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0;
  const uint8_t version = little ? bytes[2] : bytes[3];
  return (little || big) && (version == 42 || version == 43);  // 43: BigTIFF
}

#ifndef Z32RESIZE_TIFF

bool TiffSupported() {
  return false;
}

std::string TiffLibraryVersion() {
  return "";
}

bool ReadTiff(InputFile*, uint64_t, Bitmap*, std::string* error) {
  *error = kNoTiffSupport;
  return false;
}

bool DescribeTiff(InputFile*, uint64_t, std::string*, std::string* error) {
  *error = kNoTiffSupport;
  return false;
}

bool WriteTiff(std::FILE*, const Bitmap&, const WriteSettings&, std::string* error) {
  *error = kNoTiffSupport;
  return false;
}

#else  // Z32RESIZE_TIFF

namespace {

// A TIFF file in memory, which libtiff reads and writes through the procedures below: the
// input is read whole (a TIFF file's parts may lie anywhere in it, and standard input cannot
// seek), and an output is made whole before it is written (libtiff goes back to its header).
struct MemoryFile {
  const uint8_t* data = nullptr;  // a read: the input's bytes
  uint64_t size = 0;
  std::vector<uint8_t>* output = nullptr;  // a write: the file being made
  uint64_t position = 0;
};

extern "C" tmsize_t OnTiffRead(thandle_t handle, void* buffer, tmsize_t count) {
  MemoryFile* file = static_cast<MemoryFile*>(handle);
  if (count <= 0 || file->position >= file->size) return 0;
  const uint64_t left = file->size - file->position;
  const uint64_t taken = static_cast<uint64_t>(count) < left ? static_cast<uint64_t>(count) : left;
  std::memcpy(buffer, file->data + file->position, static_cast<size_t>(taken));
  file->position += taken;
  return static_cast<tmsize_t>(taken);
}

extern "C" tmsize_t OnTiffWrite(thandle_t handle, void* buffer, tmsize_t count) {
  MemoryFile* file = static_cast<MemoryFile*>(handle);
  if (file->output == nullptr || count < 0) return -1;
  const uint64_t end = file->position + static_cast<uint64_t>(count);
  if (end > kMaxTiffFileBytes) return -1;
  try {
    if (end > file->output->size()) file->output->resize(static_cast<size_t>(end));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (count > 0) {
    std::memcpy(file->output->data() + file->position, buffer, static_cast<size_t>(count));
  }
  file->position = end;
  file->size = file->output->size();
  return count;
}

extern "C" toff_t OnTiffSeek(thandle_t handle, toff_t offset, int whence) {
  MemoryFile* file = static_cast<MemoryFile*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = file->position;
  if (whence == SEEK_END) base = file->size;
  const uint64_t target = base + offset;
  if (target < base || target > kMaxTiffFileBytes) return static_cast<toff_t>(-1);
  file->position = target;
  return target;
}

extern "C" int OnTiffClose(thandle_t) {
  return 0;
}

extern "C" toff_t OnTiffSize(thandle_t handle) {
  return static_cast<MemoryFile*>(handle)->size;
}

// A read maps the input's bytes, so that libtiff takes strips from them without copies.
extern "C" int OnTiffMap(thandle_t handle, void** base, toff_t* size) {
  MemoryFile* file = static_cast<MemoryFile*>(handle);
  if (file->output != nullptr) return 0;
  *base = const_cast<uint8_t*>(file->data);
  *size = file->size;
  return 1;
}

extern "C" void OnTiffUnmap(thandle_t, void*, toff_t) {}

// libtiff's first error message of a call, for the one line the tool prints.
struct TiffMessages {
  char error[256] = {};
};

extern "C" int OnTiffError(TIFF*, void* user, const char*, const char* format, va_list args) {
  TiffMessages* messages = static_cast<TiffMessages*>(user);
  if (messages->error[0] == '\0') {
    std::vsnprintf(messages->error, sizeof messages->error, format, args);
  }
  return 1;  // handled: libtiff's default handler would print it
}

// Warnings are of fields the tool does not use.
extern "C" int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

// The few messages libtiff gives without a file go to its process-wide handlers, which print
// to standard error by default; they are silenced once.
void SilenceGlobalHandlers() {
  static const bool silenced = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)silenced;
}

// A TIFF handle opened over a MemoryFile, closed on every path.
class TiffHandle {
 public:
  TiffHandle() = default;
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;
  ~TiffHandle() {
    if (tif_ != nullptr) TIFFClose(tif_);
  }

  bool Open(const char* mode, MemoryFile* file, tmsize_t max_allocation) {
    SilenceGlobalHandlers();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, &messages_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, &messages_);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, max_allocation);
    writing_ = mode[0] == 'w';
    tif_ = TIFFClientOpenExt("TIFF", mode, file, OnTiffRead, OnTiffWrite, OnTiffSeek, OnTiffClose,
                             OnTiffSize, OnTiffMap, OnTiffUnmap, options);
    TIFFOpenOptionsFree(options);
    return tif_ != nullptr;
  }

  // Closes the handle, flushing a write; false when that fails.
  bool Close() {
    TIFF* tif = tif_;
    tif_ = nullptr;
    const bool flushed = !writing_ || TIFFFlush(tif) == 1;
    TIFFClose(tif);
    return flushed && messages_.error[0] == '\0';
  }

  TIFF* get() const { return tif_; }
  std::string Message(const char* prefix) const {
    return prefix + std::string(messages_.error[0] != '\0' ? messages_.error : "unknown error");
  }

 private:
  TIFF* tif_ = nullptr;
  bool writing_ = false;
  TiffMessages messages_;
};

// The kinds of compression read and written back; libtiff decodes each of them itself.
bool CompressionTaken(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
      return true;
    default:
      return false;
  }
}

bool UsesPredictor(uint16_t compression) {
  return compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
         compression == COMPRESSION_DEFLATE;
}

bool IsCcitt(uint16_t compression) {
  return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
         compression == COMPRESSION_CCITTFAX4;
}

const char* CompressionName(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
      return "none";
    case COMPRESSION_CCITTRLE:
      return "CCITT modified Huffman";
    case COMPRESSION_CCITTFAX3:
      return "CCITT G3";
    case COMPRESSION_CCITTFAX4:
      return "CCITT G4";
    case COMPRESSION_LZW:
      return "LZW";
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return "Deflate";
    case COMPRESSION_PACKBITS:
      return "PackBits";
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG:
      return "JPEG";
    default:
      return nullptr;
  }
}

std::string CompressionText(uint16_t compression) {
  const char* name = CompressionName(compression);
  return name != nullptr ? name : "number " + std::to_string(compression);
}

const char* PhotometricName(uint16_t photometric) {
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
      return "min-is-white";
    case PHOTOMETRIC_MINISBLACK:
      return "min-is-black";
    case PHOTOMETRIC_RGB:
      return "RGB";
    case PHOTOMETRIC_PALETTE:
      return "palette";
    case PHOTOMETRIC_MASK:
      return "transparency mask";
    case PHOTOMETRIC_SEPARATED:
      return "CMYK";
    case PHOTOMETRIC_YCBCR:
      return "YCbCr";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
      return "CIE L*a*b*";
    default:
      return nullptr;
  }
}

PixelFormat IndexFormat(int bits) {
  switch (bits) {
    case 1:
      return PixelFormat::kMono;
    case 2:
      return PixelFormat::kIndex2;
    case 4:
      return PixelFormat::kIndex4;
    default:
      return PixelFormat::kIndex8;
  }
}

// The fields of the first page that say what its pixels are.
struct TiffFields {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 1;
  uint16_t samples = 1;
  uint16_t sample_format = SAMPLEFORMAT_UINT;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t extra_count = 0;
  uint16_t extra_type = EXTRASAMPLE_UNSPECIFIED;
  bool has_photometric = false;
  bool tiled = false;
};

// Sets the pixel kind of result from the fields, or says in *error why the page is refused.
bool SetPixelKind(const TiffFields& f, uint16_t compression, uint16_t photometric, Bitmap* result,
                  std::string* error) {
  const std::string bits = std::to_string(f.bits);
  if (f.tiled) {
    *error = "tiled TIFF files are not supported (only strips)";
  } else if (!CompressionTaken(compression)) {
    *error = CompressionText(compression) + " compression in a TIFF file is not supported";
  } else if (f.sample_format != SAMPLEFORMAT_UINT) {
    *error = std::string(f.sample_format == SAMPLEFORMAT_IEEEFP ? "floating-point" : "signed") +
             " TIFF samples are not supported";
  } else if (!f.has_photometric) {
    *error = "bad TIFF data: no photometric interpretation";
  } else if (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK ||
             photometric == PHOTOMETRIC_PALETTE) {
    if (f.samples != 1) {
      *error = std::string(PhotometricName(photometric)) + " TIFF files with " +
               std::to_string(f.samples) + " samples per pixel (alpha) are not supported";
    } else if (f.bits != 1 && f.bits != 2 && f.bits != 4 && f.bits != 8) {
      *error = bits + "-bit " + PhotometricName(photometric) +
               " TIFF files are not supported (1, 2, 4 or 8 bits)";
    } else {
      result->bits = f.bits;
      result->format = IndexFormat(f.bits);
    }
  } else if (photometric == PHOTOMETRIC_RGB) {
    if (f.bits != 8) {
      *error = bits + "-bit RGB TIFF files are not supported (8 bits per sample)";
    } else if (f.samples == 3 && f.extra_count == 0) {
      result->bits = 24;
      result->format = PixelFormat::kRgb24;
    } else if (f.samples == 4 && f.extra_count == 1 && f.extra_type == EXTRASAMPLE_UNASSALPHA) {
      result->bits = 32;
      result->format = PixelFormat::kRgb32;
      result->compression = kBiBitfields;
      result->masks[kRed] = 0x00FF0000;
      result->masks[kGreen] = 0x0000FF00;
      result->masks[kBlue] = 0x000000FF;
      result->masks[kAlpha] = 0xFF000000;
    } else if (f.samples == 4 && f.extra_count == 1 && f.extra_type == EXTRASAMPLE_ASSOCALPHA) {
      *error = "RGBA TIFF files with premultiplied alpha are not supported";
    } else {
      *error = "RGB TIFF files with " + std::to_string(f.samples) +
               " samples per pixel are not supported (3, or 4 with alpha)";
    }
  } else {
    const char* name = PhotometricName(photometric);
    *error = (name != nullptr ? std::string(name)
                              : "photometric interpretation " + std::to_string(photometric)) +
             " TIFF files are not supported";
  }
  if (error->empty() && f.planar != PLANARCONFIG_CONTIG && f.samples > 1) {
    *error = "TIFF files with separate sample planes are not supported";
  }
  return error->empty();
}

// Sets the palette of an indexed picture: grey levels, even either way up, or the colour map.
bool SetPalette(TIFF* tif, uint16_t photometric, Bitmap* result, std::string* error) {
  const size_t count = size_t{1} << result->bits;
  result->palette.assign(4 * count, 0);
  if (photometric != PHOTOMETRIC_PALETTE) {
    const unsigned most = static_cast<unsigned>(count - 1);
    for (unsigned i = 0; i <= most; ++i) {
      uint8_t level = static_cast<uint8_t>(i * 255 / most);
      if (photometric == PHOTOMETRIC_MINISWHITE) level = static_cast<uint8_t>(255 - level);
      result->palette[4 * i] = result->palette[4 * i + 1] = result->palette[4 * i + 2] = level;
    }
    return true;
  }
  uint16_t* red = nullptr;
  uint16_t* green = nullptr;
  uint16_t* blue = nullptr;
  if (TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || red == nullptr ||
      green == nullptr || blue == nullptr) {
    *error = "bad TIFF data: a palette picture without a colour map";
    return false;
  }
  std::vector<uint16_t>& map = result->tiff.colour_map;
  map.assign(red, red + count);
  map.insert(map.end(), green, green + count);
  map.insert(map.end(), blue, blue + count);
  // Entries are 16-bit; a map whose entries all fit in 8 bits was written by a program that
  // took them for 8-bit, and is read as such.
  bool eight_bit = true;
  for (uint16_t value : map) eight_bit = eight_bit && value < 256;
  for (size_t i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) {
      const uint16_t value = map[c * count + i];
      result->palette[4 * i + 2 - c] = static_cast<uint8_t>(eight_bit ? value : value >> 8);
    }
  }
  return true;
}

// Carries the fields a TIFF output keeps, and the resolution in pixels per metre.
void CarryExtras(TIFF* tif, Bitmap* result) {
  TiffExtras& extras = result->tiff;
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &extras.fill_order);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &extras.orientation);
  if (UsesPredictor(extras.compression)) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &extras.predictor);
  }
  if (extras.compression == COMPRESSION_CCITTFAX3) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_GROUP3OPTIONS, &extras.group3_options);
  }
  uint32_t icc_length = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_length, &icc) == 1 && icc != nullptr) {
    const uint8_t* bytes = static_cast<const uint8_t*>(icc);
    extras.icc_profile.assign(bytes, bytes + icc_length);
  }
  // A resolution is kept when both of its values lie in a range that libtiff writes back
  // exactly (a rational of 32-bit terms for every float there); a value outside describes no
  // device and is dropped, as a file without resolution.
  constexpr float kLeastResolution = 0.01f;
  constexpr float kMostResolution = 1e7f;
  float x = 0, y = 0;
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) == 1 &&
      TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) == 1 && x >= kLeastResolution &&
      x <= kMostResolution && y >= kLeastResolution && y <= kMostResolution) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &extras.resolution_unit);
    extras.x_resolution = x;
    extras.y_resolution = y;
    const double per_metre = extras.resolution_unit == RESUNIT_INCH         ? 1 / 0.0254
                             : extras.resolution_unit == RESUNIT_CENTIMETER ? 100
                                                                            : 0;
    const double x_metre = x * per_metre + 0.5;
    const double y_metre = y * per_metre + 0.5;
    if (x_metre >= 1 && y_metre >= 1 && x_metre <= kMaxDensity && y_metre <= kMaxDensity) {
      result->x_density = static_cast<int32_t>(x_metre);
      result->y_density = static_cast<int32_t>(y_metre);
    }
  }
}

// What ReadTiffFile found beside the pixels, for --info.
struct TiffFacts {
  uint16_t bits = 0;
  uint16_t samples = 0;
};

// Reads the rest of input into *bytes, at most kMaxTiffFileBytes.
bool ReadWholeInput(InputFile* input, std::vector<uint8_t>* bytes, std::string* error) {
  if (input->size_known()) {
    if (input->size() > kMaxTiffFileBytes) {
      *error = "TIFF files above 4 GiB are not supported";
      return false;
    }
    if (!AllocateBytes(bytes, input->size())) {
      *error = "not enough memory to read a TIFF file";
      return false;
    }
    bytes->resize(input->Read(bytes->data(), bytes->size()));
  } else {
    uint8_t chunk[64 << 10];
    for (size_t got; (got = input->Read(chunk, sizeof chunk)) > 0;) {
      if (bytes->size() + got > kMaxTiffFileBytes) {
        *error = "TIFF files above 4 GiB are not supported";
        return false;
      }
      bytes->insert(bytes->end(), chunk, chunk + got);
    }
  }
  if (input->read_error()) {
    *error = "read error";
    return false;
  }
  return true;
}

// Reads the page's rows into result->rows, whose size and kind are set; red and blue trade
// places, as the tool holds blue first (as BMP files do).
bool ReadRows(TIFF* tif, const TiffHandle& handle, Bitmap* result, std::string* error) {
  const uint64_t line_bytes = TIFFScanlineSize64(tif);
  if (line_bytes == 0 || line_bytes > result->stride) {
    *error = handle.Message("bad TIFF data: ");
    return false;
  }
  std::vector<uint8_t> line;
  const uint64_t data_size = static_cast<uint64_t>(result->stride) * result->height;
  if (!AllocateBytes(&result->rows, data_size) || !AllocateBytes(&line, result->stride)) {
    *error = "not enough memory for " + std::to_string(result->width) + " x " +
             std::to_string(result->height);
    return false;
  }
  for (int32_t y = 0; y < result->height; ++y) {
    if (TIFFReadScanline(tif, line.data(), static_cast<uint32_t>(y), 0) != 1) {
      *error = handle.Message("bad TIFF data: ");
      return false;
    }
    uint8_t* row = result->rows.data() + static_cast<size_t>(y) * result->stride;
    std::memcpy(row, line.data(), static_cast<size_t>(line_bytes));
    if (result->bits >= 24) {
      const size_t step = result->bits / 8;
      for (int32_t x = 0; x < result->width; ++x) std::swap(row[step * x], row[step * x + 2]);
    }
  }
  return true;
}

bool ReadTiffFile(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap, TiffFacts* facts,
                  std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeInput(input, &bytes, error)) return false;
  MemoryFile file;
  file.data = bytes.data();
  file.size = bytes.size();
  // No single block libtiff needs for a page (strips, tables, rows) exceeds the file and
  // 64 MiB besides; a larger one is taken on trust from a damaged field and refused.
  const uint64_t most_allocation = file.size + (64 << 20);
  TiffHandle handle;
  if (!handle.Open("r", &file, static_cast<tmsize_t>(most_allocation))) {
    *error = handle.Message("bad TIFF data: ");
    return false;
  }
  TIFF* tif = handle.get();

  TiffFields f;
  Bitmap result;
  result.origin = Origin::kTiff;
  result.top_down = true;
  TiffExtras& extras = result.tiff;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &f.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &f.sample_format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &f.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &extras.compression);
  f.has_photometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &extras.photometric) == 1;
  uint16_t* extra_types = nullptr;
  if (TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &f.extra_count, &extra_types) == 1 &&
      f.extra_count > 0 && extra_types != nullptr) {
    f.extra_type = extra_types[0];
  }
  f.tiled = TIFFIsTiled(tif) != 0;
  facts->bits = f.bits;
  facts->samples = f.samples;
  if (!SetPixelKind(f, extras.compression, extras.photometric, &result, error)) return false;
  if (f.width == 0 || f.height == 0 || f.width > kMaxSide || f.height > kMaxSide) {
    *error = "image " + std::string(f.width == 0 || f.height == 0 ? "empty" : "too large") + ": " +
             std::to_string(f.width) + " x " + std::to_string(f.height);
    return false;
  }
  result.width = static_cast<int32_t>(f.width);
  result.height = static_cast<int32_t>(f.height);
  result.stride = static_cast<size_t>(RowStride(f.width, result.bits));
  const uint64_t data_size = static_cast<uint64_t>(result.stride) * f.height;
  if (data_size > max_pixel_bytes) {
    *error = PixelLimitMessage(f.width, f.height, result.bits, data_size, max_pixel_bytes);
    return false;
  }
  if (result.bits <= 8 && !SetPalette(tif, extras.photometric, &result, error)) return false;
  CarryExtras(tif, &result);
  if (!ReadRows(tif, handle, &result, error)) return false;
  extras.pages = TIFFNumberOfDirectories(tif);
  if (extras.pages > 1) {
    result.note = "has " + std::to_string(extras.pages) + " pages; only the first is read";
  }
  *bitmap = std::move(result);
  return true;
}

// How WriteTiff lays out and fills its rows.
enum class Conversion { kCopy, kSwapRedBlue, kRgb, kRgba };

struct WritePlan {
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t compression = COMPRESSION_LZW;
  uint16_t bits = 8;
  uint16_t samples = 3;
  Conversion conversion = Conversion::kSwapRedBlue;
  std::vector<uint16_t> colour_map;
};

bool IsIndexed(PixelFormat format) {
  return format == PixelFormat::kMono || format == PixelFormat::kIndex2 ||
         format == PixelFormat::kIndex4 || format == PixelFormat::kIndex8;
}

// True when the palette is the even grey ramp of its bits, rising or (with falling) falling.
bool IsExactRamp(const Bitmap& bitmap, bool falling) {
  const size_t count = size_t{1} << bitmap.bits;
  if (bitmap.colours() != count) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = bitmap.palette.data() + 4 * i;
    uint8_t level = static_cast<uint8_t>(i * 255 / (count - 1));
    if (falling) level = static_cast<uint8_t>(255 - level);
    if (e[0] != level || e[1] != level || e[2] != level) return false;
  }
  return true;
}

void PlanOther(const Bitmap& bitmap, WritePlan* plan) {
  if (HasTransparency(bitmap)) {
    plan->samples = 4;
    plan->conversion = Conversion::kRgba;
  } else if (IsIndexed(bitmap.format)) {
    plan->bits = static_cast<uint16_t>(bitmap.bits);
    plan->samples = 1;
    plan->conversion = Conversion::kCopy;
    if (IsExactRamp(bitmap, false)) {
      plan->photometric = PHOTOMETRIC_MINISBLACK;
    } else if (IsExactRamp(bitmap, true)) {
      plan->photometric = PHOTOMETRIC_MINISWHITE;
    } else {
      plan->photometric = PHOTOMETRIC_PALETTE;
    }
    if (plan->bits == 1 && plan->photometric != PHOTOMETRIC_PALETTE) {
      plan->compression = COMPRESSION_CCITTFAX4;
    }
  } else if (bitmap.format != PixelFormat::kRgb24) {
    plan->conversion = Conversion::kRgb;
  }
}

bool FillPlan(const Bitmap& bitmap, WritePlan* plan) {
  if (bitmap.origin == Origin::kTiff) {
    plan->photometric = bitmap.tiff.photometric;
    plan->compression = bitmap.tiff.compression;
    if (IsIndexed(bitmap.format)) {
      plan->bits = static_cast<uint16_t>(bitmap.bits);
      plan->samples = 1;
      plan->conversion = Conversion::kCopy;
    } else if (bitmap.format == PixelFormat::kRgb32) {
      plan->samples = 4;
      plan->conversion = Conversion::kRgba;
    }
  } else {
    PlanOther(bitmap, plan);
  }
  if (plan->photometric == PHOTOMETRIC_PALETTE) {
    const size_t count = size_t{1} << plan->bits;
    if (bitmap.origin == Origin::kTiff && bitmap.tiff.colour_map.size() == 3 * count) {
      plan->colour_map = bitmap.tiff.colour_map;
    } else {
      plan->colour_map.assign(3 * count, 0);
      for (size_t i = 0; i < count && i < bitmap.colours(); ++i) {
        for (int c = 0; c < 3; ++c) {
          plan->colour_map[c * count + i] =
              static_cast<uint16_t>(bitmap.palette[4 * i + 2 - c] * 257);
        }
      }
    }
  }
  return true;
}

void SetFields(TIFF* tif, const Bitmap& bitmap, WritePlan* plan) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(bitmap.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(bitmap.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, plan->bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, plan->samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, plan->photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, plan->compression);
  if (plan->samples == 4) {
    const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &alpha);
  }
  if (!plan->colour_map.empty()) {
    const size_t count = plan->colour_map.size() / 3;
    uint16_t* map = plan->colour_map.data();
    TIFFSetField(tif, TIFFTAG_COLORMAP, map, map + count, map + 2 * count);
  }
  if (bitmap.origin == Origin::kTiff) {
    const TiffExtras& extras = bitmap.tiff;
    if (UsesPredictor(plan->compression) && extras.predictor != 1) {
      TIFFSetField(tif, TIFFTAG_PREDICTOR, extras.predictor);
    }
    if (plan->compression == COMPRESSION_CCITTFAX3) {
      TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, extras.group3_options);
    }
    TIFFSetField(tif, TIFFTAG_FILLORDER, extras.fill_order);
    if (extras.orientation != ORIENTATION_TOPLEFT) {
      TIFFSetField(tif, TIFFTAG_ORIENTATION, extras.orientation);
    }
    if (extras.resolution_unit != 0) {
      TIFFSetField(tif, TIFFTAG_XRESOLUTION, extras.x_resolution);
      TIFFSetField(tif, TIFFTAG_YRESOLUTION, extras.y_resolution);
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, extras.resolution_unit);
    }
    if (!extras.icc_profile.empty()) {
      TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(extras.icc_profile.size()),
                   extras.icc_profile.data());
    }
  } else if (bitmap.x_density > 0 && bitmap.y_density > 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(bitmap.x_density / 100.0));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(bitmap.y_density / 100.0));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
  }
  // A CCITT picture is coded as one strip, as scanners write it; others in strips of about
  // 8 KiB, libtiff's choice.
  const uint32_t rows_per_strip = IsCcitt(plan->compression) ? static_cast<uint32_t>(bitmap.height)
                                                             : TIFFDefaultStripSize(tif, 0);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
}

const char* ResolutionUnitName(uint16_t unit) {
  return unit == RESUNIT_INCH ? "per inch" : unit == RESUNIT_CENTIMETER ? "per centimetre" : "";
}

}  // namespace

bool TiffSupported() {
  return true;
}

std::string TiffLibraryVersion() {
  // "LIBTIFF, Version 4.5.0" and a copyright line.
  const std::string text = TIFFGetVersion();
  const size_t at = text.find("Version ");
  if (at == std::string::npos) return "";
  const size_t start = at + 8;
  const size_t end = text.find_first_of(" \r\n", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool ReadTiff(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap, std::string* error) {
  TiffFacts facts;
  return ReadTiffFile(input, max_pixel_bytes, bitmap, &facts, error);
}

bool DescribeTiff(InputFile* input, uint64_t max_pixel_bytes, std::string* text,
                  std::string* error) {
  Bitmap bitmap;
  TiffFacts facts;
  if (!ReadTiffFile(input, max_pixel_bytes, &bitmap, &facts, error)) return false;
  const TiffExtras& extras = bitmap.tiff;
  std::string lines = "format: TIFF\n";
  lines += "width: " + std::to_string(bitmap.width) + "\n";
  lines += "height: " + std::to_string(bitmap.height) + "\n";
  lines += std::string("photometric: ") + PhotometricName(extras.photometric) + "\n";
  lines += "bits per sample: " + std::to_string(facts.bits) + "\n";
  lines += "samples per pixel: " + std::to_string(facts.samples) + "\n";
  lines += "compression: " + CompressionText(extras.compression) + "\n";
  if (extras.resolution_unit == 0) {
    lines += "resolution: none\n";
  } else {
    char resolution[96];
    std::snprintf(resolution, sizeof resolution, "resolution: %g x %g %s\n",
                  static_cast<double>(extras.x_resolution),
                  static_cast<double>(extras.y_resolution),
                  ResolutionUnitName(extras.resolution_unit));
    lines += resolution;
  }
  lines += "orientation: " + std::to_string(extras.orientation) + " (kept, not applied)\n";
  lines += "pages: " + std::to_string(extras.pages) +
           (extras.pages > 1 ? " (the first is read)" : "") + "\n";
  const int code = ResampleCode(bitmap);
  lines += "code: " + std::to_string(code) + " (" + CodeDescription(code) + ")\n";
  *text = lines;
  return true;
}

bool WriteTiff(std::FILE* file, const Bitmap& bitmap, const WriteSettings&, std::string* error) {
  WritePlan plan;
  FillPlan(bitmap, &plan);
  const uint64_t width = static_cast<uint64_t>(bitmap.width);
  std::vector<uint8_t> output, line, rgba;
  if (!AllocateBytes(&line, 4 * width) || !AllocateBytes(&rgba, 4 * width)) {
    *error = "not enough memory to write a TIFF file";
    return false;
  }
  MemoryFile memory;
  memory.output = &output;
  TiffHandle handle;
  if (!handle.Open("w", &memory, 0)) {
    *error = handle.Message("cannot write a TIFF file: ");
    return false;
  }
  TIFF* tif = handle.get();
  SetFields(tif, bitmap, &plan);
  const size_t line_bytes = static_cast<size_t>((width * plan.bits * plan.samples + 7) / 8);
  for (int32_t y = 0; y < bitmap.height; ++y) {
    // The picture's top row first: the last file row of a bottom-up BMP.
    const int32_t file_row = bitmap.top_down ? y : bitmap.height - 1 - y;
    const uint8_t* row = bitmap.rows.data() + static_cast<size_t>(file_row) * bitmap.stride;
    switch (plan.conversion) {
      case Conversion::kCopy:
        std::memcpy(line.data(), row, line_bytes);
        break;
      case Conversion::kSwapRedBlue:
        for (size_t x = 0; x < width; ++x) {
          line[3 * x] = row[3 * x + 2];
          line[3 * x + 1] = row[3 * x + 1];
          line[3 * x + 2] = row[3 * x];
        }
        break;
      case Conversion::kRgb:
      case Conversion::kRgba: {
        RowToRgba(bitmap, row, rgba.data());
        const size_t step = plan.samples;
        for (size_t x = 0; x < width; ++x) {
          for (size_t c = 0; c < step; ++c) line[step * x + c] = rgba[4 * x + c];
        }
        break;
      }
    }
    // libtiff may change the line it is given (differencing for a predictor), so it gets a
    // copy of the row.
    if (TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(y), 0) != 1) {
      *error = handle.Message("cannot write a TIFF file: ");
      return false;
    }
  }
  if (!handle.Close()) {
    *error = handle.Message("cannot write a TIFF file: ");
    return false;
  }
  if (std::fwrite(output.data(), 1, output.size(), file) != output.size()) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

#endif  // Z32RESIZE_TIFF

}  // namespace z32
