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
#include "tiff_common.h"
#endif

namespace z32 {

#ifndef Z32RESIZE_TIFF

bool TiffSupported() {
  return false;
}

std::string TiffLibraryVersion() {
  return "";
}

// The stubs leave their parameters unnamed because they touch none of them: input is not consumed
// and *bitmap stays as the caller left it. Only *error is set.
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
  // Borrowed, not owned: the buffer behind data, or the vector behind output, must outlive the
  // TIFF handle opened over this struct. A non-null output is also what marks the file as a write.
  const uint8_t* data = nullptr;  // a read: the input's bytes
  uint64_t size = 0;
  std::vector<uint8_t>* output = nullptr;  // a write: the file being made
  // May lie beyond size after a seek, so the procedures compare it with size before using it.
  uint64_t position = 0;
};

// Copies what is left when less than count remains and returns 0 at the end, which libtiff sees as
// a short read. With size 100, position 90 and count 20, it copies 10 bytes and moves position to
// 100.
extern "C" tmsize_t OnTiffRead(thandle_t handle, void* buffer, tmsize_t count) {
  MemoryFile* file = static_cast<MemoryFile*>(handle);
  if (count <= 0 || file->position >= file->size) return 0;
  const uint64_t left = file->size - file->position;
  const uint64_t taken = static_cast<uint64_t>(count) < left ? static_cast<uint64_t>(count) : left;
  std::memcpy(buffer, file->data + file->position, static_cast<size_t>(taken));
  file->position += taken;
  return static_cast<tmsize_t>(taken);
}

// Writes at position, which may be in the middle of the output, since libtiff returns to patch
// offsets it left open earlier. The vector grows only when the write ends past its present end:
// position 8 and count 100 need 108 bytes, while a later 4-byte patch at 4 changes no size.
extern "C" tmsize_t OnTiffWrite(thandle_t handle, void* buffer, tmsize_t count) {
  MemoryFile* file = static_cast<MemoryFile*>(handle);
  if (file->output == nullptr || count < 0) return -1;
  const uint64_t end = file->position + static_cast<uint64_t>(count);
  if (end > kMaxTiffFileBytes) return -1;
  // This function is called from libtiff's C code, through which an exception must not pass, so
  // running out of memory becomes the -1 of a failed write.
  try {
    // Bytes between the old end and position, left by a seek past the end, become zeros here.
    if (end > file->output->size()) file->output->resize(static_cast<size_t>(end));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (count > 0) {
    std::memcpy(file->output->data() + file->position, buffer, static_cast<size_t>(count));
  }
  file->position = end;
  // Keeps size in step with the vector, as OnTiffSeek with SEEK_END and OnTiffSize answer from it.
  file->size = file->output->size();
  return count;
}

// SEEK_SET leaves base at 0. The offset is unsigned, so the sum can wrap; a wrapped target is
// below base and is refused. From position 10, an offset of 5 gives 15, whereas one of 2^64 - 3
// wraps to 7 and returns -1. A refused seek leaves position unchanged.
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

// Nothing to release: the MemoryFile and its bytes belong to the function that opened the handle.
extern "C" int OnTiffClose(thandle_t) {
  return 0;
}

extern "C" toff_t OnTiffSize(thandle_t handle) {
  return static_cast<MemoryFile*>(handle)->size;
}

// A read maps the input's bytes, so that libtiff takes strips from them without copies.
extern "C" int OnTiffMap(thandle_t handle, void** base, toff_t* size) {
  MemoryFile* file = static_cast<MemoryFile*>(handle);
  // An output cannot be mapped, since its vector may move when it grows. Returning 0 makes libtiff
  // use the read and write procedures instead.
  if (file->output != nullptr) return 0;
  *base = const_cast<uint8_t*>(file->data);
  *size = file->size;
  return 1;
}

// The mapping is the caller's own buffer, so there is nothing to undo.
extern "C" void OnTiffUnmap(thandle_t, void*, toff_t) {}

// libtiff's first error message of a call, for the one line the tool prints.
struct TiffMessages {
  // An empty string means that no error was reported; TiffHandle::Close and Message both rely on
  // that.
  char error[256] = {};
};

extern "C" int OnTiffError(TIFF*, void* user, const char*, const char* format, va_list args) {
  TiffMessages* messages = static_cast<TiffMessages*>(user);
  // The first message is kept because later ones tend to be consequences of it. vsnprintf cuts a
  // long one to 255 characters and ends it with a zero.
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
  // The initializer of a local static runs once even when several threads arrive together, so the
  // handlers are replaced a single time per process.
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
  // Not copyable: a second owner would close the same TIFF twice, and libtiff holds the address of
  // messages_ inside this very object.
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;
  // Runs on the early returns, where Close was not reached. TIFFClose may still write pending data
  // through the procedures, so the MemoryFile and its vector must be declared before the handle in
  // order to be destroyed after it.
  ~TiffHandle() {
    if (tif_ != nullptr) TIFFClose(tif_);
  }

  // Hands libtiff the procedures above, with file as their handle and messages_ as the target of
  // its errors. max_allocation caps a single allocation by libtiff; 0 means no cap. On false,
  // Message tells the reason if libtiff gave one.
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
    // libtiff copies what it needs from the options while opening, so they are freed whether or
    // not the open succeeded.
    TIFFOpenOptionsFree(options);
    return tif_ != nullptr;
  }

  // Closes the handle, flushing a write; false when that fails.
  bool Close() {
    // Needs an open handle. tif_ is cleared first so that the destructor does not close it again.
    TIFF* tif = tif_;
    tif_ = nullptr;
    // TIFFClose returns nothing, so the flush is made separately to get a result. Errors raised
    // during the closing itself show only as a recorded message, which is why the return value
    // looks at messages_ too.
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

// The values the shared TIFF code names are libtiff's.
static_assert(kTiffCompressionNone == COMPRESSION_NONE &&
              kTiffCompressionCcittRle == COMPRESSION_CCITTRLE &&
              kTiffCompressionCcittFax3 == COMPRESSION_CCITTFAX3 &&
              kTiffCompressionCcittFax4 == COMPRESSION_CCITTFAX4 &&
              kTiffCompressionLzw == COMPRESSION_LZW &&
              kTiffCompressionOldJpeg == COMPRESSION_OJPEG &&
              kTiffCompressionJpeg == COMPRESSION_JPEG &&
              kTiffCompressionAdobeDeflate == COMPRESSION_ADOBE_DEFLATE &&
              kTiffCompressionPackBits == COMPRESSION_PACKBITS &&
              kTiffCompressionDeflate == COMPRESSION_DEFLATE);
// Values pass between libtiff and the shared code without translation, for example the photometric
// that ReadTiffFile fetches and hands to BeginTiffBitmap, so a mismatch has to stop the build.
static_assert(
    kTiffMinIsWhite == PHOTOMETRIC_MINISWHITE && kTiffMinIsBlack == PHOTOMETRIC_MINISBLACK &&
    kTiffPhotometricRgb == PHOTOMETRIC_RGB && kTiffPhotometricPalette == PHOTOMETRIC_PALETTE &&
    kTiffPhotometricMask == PHOTOMETRIC_MASK && kTiffPhotometricCmyk == PHOTOMETRIC_SEPARATED &&
    kTiffPhotometricYCbCr == PHOTOMETRIC_YCBCR && kTiffPhotometricCieLab == PHOTOMETRIC_CIELAB &&
    kTiffPhotometricIccLab == PHOTOMETRIC_ICCLAB && kTiffPhotometricItuLab == PHOTOMETRIC_ITULAB);
static_assert(kTiffExtraUnspecified == EXTRASAMPLE_UNSPECIFIED &&
              kTiffExtraAssociatedAlpha == EXTRASAMPLE_ASSOCALPHA &&
              kTiffExtraUnassociatedAlpha == EXTRASAMPLE_UNASSALPHA &&
              kTiffSampleUnsigned == SAMPLEFORMAT_UINT && kTiffSampleFloat == SAMPLEFORMAT_IEEEFP &&
              kTiffPlanarContiguous == PLANARCONFIG_CONTIG && kTiffUnitNone == RESUNIT_NONE &&
              kTiffUnitInch == RESUNIT_INCH && kTiffUnitCentimetre == RESUNIT_CENTIMETER &&
              kTiffOrientationTopLeft == ORIENTATION_TOPLEFT &&
              kTiffPredictorHorizontal == PREDICTOR_HORIZONTAL);

// Sets the palette of an indexed picture: grey levels, even either way up, or the colour map.
bool SetPalette(TIFF* tif, uint16_t photometric, Bitmap* result, std::string* error) {
  if (photometric == PHOTOMETRIC_PALETTE) {
    // libtiff gives three separate arrays of this many entries, which it owns; they are copied one
    // after another. For 4 bits, count is 16 and the map has 48 entries: red at 0 to 15, green at
    // 16 to 31, blue at 32 to 47.
    const size_t count = size_t{1} << result->bits;
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || red == nullptr ||
        green == nullptr || blue == nullptr) {
      *error = kTiffNoColourMap;
      return false;
    }
    std::vector<uint16_t>& map = result->tiff.colour_map;
    map.assign(red, red + count);
    map.insert(map.end(), green, green + count);
    map.insert(map.end(), blue, blue + count);
  }
  SetTiffPalette(photometric, result);
  return true;
}

// Carries the fields a TIFF output keeps, and the resolution in pixels per metre.
void CarryExtras(TIFF* tif, Bitmap* result) {
  // extras.compression must have been read before this call, since it decides which of the codec's
  // own fields are asked for. libtiff knows the predictor and Group 3 tags only while a codec that
  // defines them is in use.
  TiffExtras& extras = result->tiff;
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &extras.fill_order);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &extras.orientation);
  if (TiffUsesPredictor(extras.compression)) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &extras.predictor);
  }
  if (extras.compression == COMPRESSION_CCITTFAX3) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_GROUP3OPTIONS, &extras.group3_options);
  }
  uint32_t icc_length = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_length, &icc) == 1 && icc != nullptr) {
    // The profile's bytes belong to libtiff and go away with the handle, hence the copy.
    const uint8_t* bytes = static_cast<const uint8_t*>(icc);
    extras.icc_profile.assign(bytes, bytes + icc_length);
  }
  float x = 0, y = 0;
  // Both resolutions must be present; with only one of them, none is kept. A missing unit counts
  // as inches, the TIFF default.
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) == 1 &&
      TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) == 1) {
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    KeepTiffResolution(x, y, unit, result);
  }
}

// Reads the rest of input into *bytes, at most kMaxTiffFileBytes.
bool ReadWholeInput(InputFile* input, std::vector<uint8_t>* bytes, std::string* error) {
  // A known size allows one allocation and an early refusal; otherwise the input is gathered in
  // chunks until a read returns nothing.
  if (input->size_known()) {
    if (input->size() > kMaxTiffFileBytes) {
      *error = "TIFF files above 4 GiB are not supported";
      return false;
    }
    if (!AllocateBytes(bytes, input->size())) {
      *error = "not enough memory to read a TIFF file";
      return false;
    }
    // Shrinks the buffer to what was really read, so that a short input does not leave bytes at
    // the end that were never in the file.
    bytes->resize(input->Read(bytes->data(), bytes->size()));
  } else {
    uint8_t chunk[64 << 10];
    for (size_t got; (got = input->Read(chunk, sizeof chunk)) > 0;) {
      // Checked before the chunk is added, so the buffer never grows past the limit, even when the
      // input has no end.
      if (bytes->size() + got > kMaxTiffFileBytes) {
        *error = "TIFF files above 4 GiB are not supported";
        return false;
      }
      bytes->insert(bytes->end(), chunk, chunk + got);
    }
  }
  // A short count alone does not tell the end of the input from a failure, so both branches end
  // with this test.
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
  // libtiff returns 0 when the size cannot be computed. A line longer than the stride would
  // overflow both the line buffer, which has stride bytes, and the row it is copied to.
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
    // Rows are asked for in ascending order, as a compressed strip can only be decoded forwards.
    if (TIFFReadScanline(tif, line.data(), static_cast<uint32_t>(y), 0) != 1) {
      *error = handle.Message("bad TIFF data: ");
      return false;
    }
    uint8_t* row = result->rows.data() + static_cast<size_t>(y) * result->stride;
    std::memcpy(row, line.data(), static_cast<size_t>(line_bytes));
    // Pixels of 24 bits have a step of 3 and those of 32 bits a step of 4; bytes 0 and 2 are
    // exchanged, while green and any alpha stay in place. Indexed rows are kept as they are.
    if (result->bits >= 24) {
      const size_t step = result->bits / 8;
      for (int32_t x = 0; x < result->width; ++x) std::swap(row[step * x], row[step * x + 2]);
    }
  }
  return true;
}

// Shared by ReadTiff and DescribeTiff. Fields are fetched first, BeginTiffBitmap then accepts or
// refuses them and prepares the result, and only after that are the palette, extras and rows read,
// as these rely on the bits, stride and compression already in result. The work is done in a local
// bitmap that is moved to *bitmap at the end, so a failure leaves the caller's bitmap untouched.
bool ReadTiffFile(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap, TiffFacts* facts,
                  std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeInput(input, &bytes, error)) return false;
  MemoryFile file;
  // libtiff reads straight from this buffer through OnTiffMap, so bytes must not change or be
  // resized while handle is open.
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
  // Asked for without a default, so that a missing photometric field can be told from one that is
  // present.
  f.has_photometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &extras.photometric) == 1;
  uint16_t* extra_types = nullptr;
  if (TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &f.extra_count, &extra_types) == 1 &&
      f.extra_count > 0 && extra_types != nullptr) {
    // Only the first extra sample's type is passed on; the array belongs to libtiff.
    f.extra_type = extra_types[0];
  }
  f.tiled = TIFFIsTiled(tif) != 0;
  // Recorded before the checks below, as the file states them.
  facts->bits = f.bits;
  facts->samples = f.samples;
  if (!BeginTiffBitmap(f, extras.compression, extras.photometric, max_pixel_bytes, &result,
                       error)) {
    return false;
  }
  if (result.bits <= 8 && !SetPalette(tif, extras.photometric, &result, error)) return false;
  CarryExtras(tif, &result);
  if (!ReadRows(tif, handle, &result, error)) return false;
  NoteTiffPages(TIFFNumberOfDirectories(tif), &result);
  *bitmap = std::move(result);
  return true;
}

// How WriteTiff lays out and fills its rows.
enum class Conversion { kCopy, kSwapRedBlue, kRgb, kRgba };

// The defaults describe a 24-bit picture written as LZW-compressed RGB; FillPlan and PlanOther
// change only what differs.
struct WritePlan {
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t compression = COMPRESSION_LZW;
  uint16_t bits = 8;
  uint16_t samples = 3;
  Conversion conversion = Conversion::kSwapRedBlue;
  std::vector<uint16_t> colour_map;
};

// Transparency is tested first, so an indexed picture that has it is written as RGBA rather than
// as a palette, which would lose the alpha.
void PlanOther(const Bitmap& bitmap, WritePlan* plan) {
  if (HasTransparency(bitmap)) {
    plan->samples = 4;
    plan->conversion = Conversion::kRgba;
  } else if (IsIndexedFormat(bitmap.format)) {
    plan->bits = static_cast<uint16_t>(bitmap.bits);
    plan->samples = 1;
    plan->conversion = Conversion::kCopy;
    // A grey ramp needs no colour map, as the photometric says which end is black. The rising ramp
    // is tried before the falling one.
    if (IsTiffGreyRamp(bitmap, false)) {
      plan->photometric = PHOTOMETRIC_MINISBLACK;
    } else if (IsTiffGreyRamp(bitmap, true)) {
      plan->photometric = PHOTOMETRIC_MINISWHITE;
    } else {
      plan->photometric = PHOTOMETRIC_PALETTE;
    }
    // CCITT G4 codes only black and white pictures, so a 1-bit picture with two other colours
    // stays with a palette and LZW.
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
    if (IsIndexedFormat(bitmap.format)) {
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
    // The input's own map is preferred because it has 16 bits per value, which the 8-bit palette
    // cannot give back. It is used only if its size matches the depth being written.
    if (bitmap.origin == Origin::kTiff && bitmap.tiff.colour_map.size() == 3 * count) {
      plan->colour_map = bitmap.tiff.colour_map;
    } else {
      // Entries beyond the palette's colours stay black, since the map must have a value for each
      // possible index.
      plan->colour_map.assign(3 * count, 0);
      for (size_t i = 0; i < count && i < bitmap.colours(); ++i) {
        for (int c = 0; c < 3; ++c) {
          // The palette holds blue, green, red and a fourth byte per colour, so 2 - c picks red
          // for c = 0 and blue for c = 2. Multiplying by 257 spreads 8 bits over 16 exactly: 0
          // stays 0, 128 becomes 32896 and 255 becomes 65535.
          plan->colour_map[c * count + i] =
              static_cast<uint16_t>(bitmap.palette[4 * i + 2 - c] * 257);
        }
      }
    }
  }
  return true;
}

// The order matters. libtiff takes the colour map's length from the bits per sample, checks the
// extra samples against the samples per pixel, and accepts the predictor and Group 3 options only
// once the compression is set.
void SetFields(TIFF* tif, const Bitmap& bitmap, WritePlan* plan) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(bitmap.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(bitmap.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, plan->bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, plan->samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, plan->photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, plan->compression);
  if (plan->samples == 4) {
    // Marks the fourth sample as alpha that is not multiplied into the colours; without the field
    // a reader would not know what it means.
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
    if (TiffUsesPredictor(plan->compression) && extras.predictor != 1) {
      TIFFSetField(tif, TIFFTAG_PREDICTOR, extras.predictor);
    }
    if (plan->compression == COMPRESSION_CCITTFAX3) {
      TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, extras.group3_options);
    }
    TIFFSetField(tif, TIFFTAG_FILLORDER, extras.fill_order);
    if (extras.orientation != ORIENTATION_TOPLEFT) {
      TIFFSetField(tif, TIFFTAG_ORIENTATION, extras.orientation);
    }
    // A unit of 0 means that no resolution was kept from the input, so none is written.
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
    // Densities are held per metre and written per centimetre: 2835 becomes 28.35.
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(bitmap.x_density / 100.0));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(bitmap.y_density / 100.0));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
  }
  // A CCITT picture is coded as one strip, as scanners write it; others in strips of about
  // 8 KiB, libtiff's choice.
  const uint32_t rows_per_strip = TiffIsCcitt(plan->compression)
                                      ? static_cast<uint32_t>(bitmap.height)
                                      : TIFFDefaultStripSize(tif, 0);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
}

}  // namespace

bool TiffSupported() {
  return true;
}

std::string TiffLibraryVersion() {
  // "LIBTIFF, Version 4.5.0" and a copyright line.
  const std::string text = TIFFGetVersion();
  // The text after "Version " (8 characters) up to the next space or line end is the number. In
  // "LIBTIFF, Version 4.5.0" followed by a line break, at is 9, start is 17 and end is 22, which
  // gives "4.5.0".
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
  *text = TiffInfoText(bitmap, facts);
  return true;
}

// Plans the layout, lets libtiff build the whole file in output, and passes it to file only after
// Close has succeeded, so an encoding error leaves file with nothing written.
bool WriteTiff(std::FILE* file, const Bitmap& bitmap, const WriteSettings&, std::string* error) {
  WritePlan plan;
  FillPlan(bitmap, &plan);
  const uint64_t width = static_cast<uint64_t>(bitmap.width);
  std::vector<uint8_t> output, line, rgba;
  // Four bytes per pixel is the widest layout planned, so both buffers suit every conversion.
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
  // Rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. Only kCopy uses it.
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
        // RowToRgba gives four bytes per pixel; the loop copies the first three for kRgb, dropping
        // alpha, or all four for kRgba.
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
  // Must come before output is used: closing writes the last strip and the directory, and may
  // still fail.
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
