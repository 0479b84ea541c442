// Reading and writing PNG files through libpng; without it, each call says so.
#include "png_io.h"

#include <cstring>

#ifdef Z32RESIZE_PNG
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <utility>
#include <vector>

#include "bytes.h"
#include "pixels.h"
#include "png_deflate.h"
#include "scale.h"
#endif

namespace z32 {

const char kNoPngSupport[] = "PNG support not built";

bool HasPngSignature(const uint8_t* bytes, size_t count) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return count >= sizeof kSignature && std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

#ifndef Z32RESIZE_PNG

bool PngSupported() {
  return false;
}

std::string PngLibraryName() {
  return "";
}

bool ReadPng(InputFile*, uint64_t, Bitmap*, std::string* error) {
  *error = kNoPngSupport;
  return false;
}

bool DescribePng(InputFile*, uint64_t, std::string*, std::string* error) {
  *error = kNoPngSupport;
  return false;
}

bool WritePng(std::FILE*, const Bitmap&, const WriteSettings&, std::string* error) {
  *error = kNoPngSupport;
  return false;
}

#else  // Z32RESIZE_PNG

namespace {

// State that libpng's callbacks see. libpng leaves a failing call by longjmp, so the functions
// that call it (the phases below) hold plain data only; everything with a destructor lives in
// their callers.
struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  InputFile* input = nullptr;
  std::FILE* output = nullptr;
  const char* prefix = "";  // of libpng's own messages
  char message[256] = {};
};

extern "C" void OnPngError(png_structp png, png_const_charp text) {
  PngState* state = static_cast<PngState*>(png_get_error_ptr(png));
  if (state->message[0] == '\0') {
    std::snprintf(state->message, sizeof state->message, "%s%s", state->prefix, text);
  }
  png_longjmp(png, 1);
}

extern "C" void OnPngWarning(png_structp, png_const_charp) {}

extern "C" void OnPngRead(png_structp png, png_bytep data, size_t length) {
  PngState* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (state->input->Read(data, length) != length) {
    std::snprintf(state->message, sizeof state->message, "%s",
                  state->input->read_error() ? "read error" : "truncated PNG data");
    png_error(png, state->message);
  }
}

extern "C" void OnPngWrite(png_structp png, png_bytep data, size_t length) {
  PngState* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, state->output) != length) {
    std::snprintf(state->message, sizeof state->message, "cannot write: %s", std::strerror(errno));
    png_error(png, state->message);
  }
}

extern "C" void OnPngFlush(png_structp) {}  // the output is flushed when it is committed

// Everything the header and the chunks before the pixels say, as libpng hands it out.
struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  int interlace = 0;
  int palette_count = 0;
  png_color palette[256] = {};
  int alpha_count = 0;
  png_byte alpha[256] = {};
  bool has_key = false;
  png_color_16 key = {};
  bool has_gamma = false;
  png_fixed_point gamma = 0;
  int srgb_intent = -1;
  bool has_chromaticities = false;
  png_fixed_point chromaticities[8] = {};
  png_charp icc_name = nullptr;  // owned by libpng's info
  png_bytep icc_profile = nullptr;
  png_uint_32 icc_length = 0;
  bool has_phys = false;
  png_uint_32 phys_x = 0;
  png_uint_32 phys_y = 0;
  int phys_unit = 0;
};

bool ReadHeaderPhase(PngState* state, PngHeader* h) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  png_structp png = state->png;
  png_infop info = state->info;
  png_read_info(png, info);
  png_get_IHDR(png, info, &h->width, &h->height, &h->bit_depth, &h->colour_type, &h->interlace,
               nullptr, nullptr);
  png_colorp palette = nullptr;
  if (png_get_PLTE(png, info, &palette, &h->palette_count) != 0) {
    if (h->palette_count > 256) h->palette_count = 256;
    for (int i = 0; i < h->palette_count; ++i) h->palette[i] = palette[i];
  } else {
    h->palette_count = 0;
  }
  png_bytep alpha = nullptr;
  png_color_16p key = nullptr;
  int alpha_count = 0;
  if (png_get_tRNS(png, info, &alpha, &alpha_count, &key) != 0) {
    if (h->colour_type == PNG_COLOR_TYPE_PALETTE) {
      h->alpha_count = alpha_count < 0 ? 0 : alpha_count > 256 ? 256 : alpha_count;
      for (int i = 0; i < h->alpha_count; ++i) h->alpha[i] = alpha[i];
    } else if (key != nullptr) {
      h->has_key = true;
      h->key = *key;
    }
  }
  h->has_gamma = png_get_gAMA_fixed(png, info, &h->gamma) != 0;
  int intent = 0;
  if (png_get_sRGB(png, info, &intent) != 0) h->srgb_intent = intent;
  png_fixed_point* c = h->chromaticities;
  h->has_chromaticities =
      png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) != 0;
  int compression = 0;
  if (png_get_iCCP(png, info, &h->icc_name, &compression, &h->icc_profile, &h->icc_length) == 0) {
    h->icc_name = nullptr;
    h->icc_profile = nullptr;
    h->icc_length = 0;
  }
  h->has_phys = png_get_pHYs(png, info, &h->phys_x, &h->phys_y, &h->phys_unit) != 0;
  return true;
}

bool TransformPhase(PngState* state, bool bgr, size_t* row_bytes) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  if (bgr) png_set_bgr(state->png);
  png_set_interlace_handling(state->png);  // interlaced pictures come out whole
  png_read_update_info(state->png, state->info);
  *row_bytes = png_get_rowbytes(state->png, state->info);
  return true;
}

bool RowsPhase(PngState* state, png_bytepp rows) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  png_read_image(state->png, rows);
  png_read_end(state->png, nullptr);  // checks what follows the pixels, up to the end chunk
  return true;
}

class ReadGuard {
 public:
  explicit ReadGuard(PngState* state) : state_(state) {}
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;
  ~ReadGuard() {
    if (state_->png != nullptr) {
      png_destroy_read_struct(&state_->png, state_->info != nullptr ? &state_->info : nullptr,
                              nullptr);
    }
  }

 private:
  PngState* state_;
};

class WriteGuard {
 public:
  explicit WriteGuard(PngState* state) : state_(state) {}
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;
  ~WriteGuard() {
    if (state_->png != nullptr) {
      png_destroy_write_struct(&state_->png, state_->info != nullptr ? &state_->info : nullptr);
    }
  }

 private:
  PngState* state_;
};

const char* ColourTypeName(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
      return "grey";
    case PNG_COLOR_TYPE_RGB:
      return "RGB";
    case PNG_COLOR_TYPE_PALETTE:
      return "palette";
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return "grey and alpha";
    default:
      return "RGBA";
  }
}

int Channels(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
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

// First palette index at or past colours in a picture of packed indices, or -1.
int64_t FirstIndexOutside(const Bitmap& bitmap, size_t colours) {
  for (int32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* row = bitmap.rows.data() + static_cast<size_t>(y) * bitmap.stride;
    for (int32_t x = 0; x < bitmap.width; ++x) {
      const int per_byte = 8 / bitmap.bits;
      const int shift = 8 - bitmap.bits * (x % per_byte + 1);
      const unsigned index = row[x / per_byte] >> shift & ((1u << bitmap.bits) - 1);
      if (index >= colours) return index;
    }
  }
  return -1;
}

// Chunks the tool never uses. libpng would allocate the length a text or suggested-palette
// chunk declares (up to 2 GiB) before finding the file short; skipped, they are read through a
// small buffer and dropped.
const png_byte kSkippedChunks[] =
    "bKGD\0eXIf\0hIST\0iTXt\0oFFs\0pCAL\0sBIT\0sCAL\0sPLT\0sTER\0"
    "tEXt\0tIME\0zTXt";
constexpr int kSkippedChunkCount = static_cast<int>(sizeof kSkippedChunks / 5);

// Bounds the memory of every chunk read beside the pixels: an ICC profile, the only one kept
// whose size the file sets, may take up to kMaxChunkBytes once inflated, and chunks of no use
// are skipped unread whatever length they declare.
void LimitChunkMemory(png_structp png) {
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, kSkippedChunkCount);
}

const char kSixteenBits[] =
    "16 bits per channel are not supported (the library scales 8-bit channels)";

// Sets the bits, pixel format, palette and masks of the PNG's colour type; true when its rows
// are read with blue before red.
bool SetPixelKind(const PngHeader& h, Bitmap* result) {
  bool bgr = false;
  switch (h.colour_type) {
    case PNG_COLOR_TYPE_PALETTE:
      result->bits = h.bit_depth;
      result->format = IndexFormat(h.bit_depth);
      result->palette.resize(4 * static_cast<size_t>(h.palette_count));
      for (int i = 0; i < h.palette_count; ++i) {
        result->palette[4 * i] = h.palette[i].blue;
        result->palette[4 * i + 1] = h.palette[i].green;
        result->palette[4 * i + 2] = h.palette[i].red;
      }
      break;
    case PNG_COLOR_TYPE_GRAY: {
      // Grey levels are held as indices into an even ramp, as a grey BMP holds them.
      result->bits = h.bit_depth;
      result->format = IndexFormat(h.bit_depth);
      const unsigned most = (1u << h.bit_depth) - 1;
      result->palette.resize(4 * (static_cast<size_t>(most) + 1));
      for (unsigned i = 0; i <= most; ++i) {
        const uint8_t level = static_cast<uint8_t>(i * 255 / most);
        result->palette[4 * i] = result->palette[4 * i + 1] = result->palette[4 * i + 2] = level;
      }
      result->png.key[0] = h.key.gray;
      break;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      result->bits = 16;
      result->format = PixelFormat::kGreyAlpha;
      break;
    case PNG_COLOR_TYPE_RGB:
      result->bits = 24;
      result->format = PixelFormat::kRgb24;
      result->png.key[0] = h.key.red;
      result->png.key[1] = h.key.green;
      result->png.key[2] = h.key.blue;
      bgr = true;
      break;
    default:  // RGBA, held as blue, green, red, alpha bytes under masks
      result->bits = 32;
      result->format = PixelFormat::kRgb32;
      result->compression = kBiBitfields;
      result->masks[kRed] = 0x00FF0000;
      result->masks[kGreen] = 0x0000FF00;
      result->masks[kBlue] = 0x000000FF;
      result->masks[kAlpha] = 0xFF000000;
      bgr = true;
      break;
  }
  return bgr;
}

// Carries what the PNG holds beside its pixels into result->png, and its resolution.
void CarryExtras(const PngHeader& h, Bitmap* result) {
  PngExtras& png = result->png;
  // A colour key with a sample beyond the bit depth matches no pixel, and libpng would not
  // write it again: it is no transparency.
  const unsigned most_sample = (1u << h.bit_depth) - 1;
  if (png.key[0] > most_sample || png.key[1] > most_sample || png.key[2] > most_sample) {
    png.has_key = false;
  }
  if (!png.has_key) png.key[0] = png.key[1] = png.key[2] = 0;
  png.has_gamma = h.has_gamma;
  png.gamma = static_cast<uint32_t>(h.gamma);
  png.srgb_intent = h.srgb_intent;
  png.has_chromaticities = h.has_chromaticities;
  for (int i = 0; i < 8; ++i) png.chromaticities[i] = h.chromaticities[i];
  if (h.srgb_intent >= 0) {
    // sRGB defines the gamma and the chromaticities, and an output carries sRGB's own values
    // whatever a gAMA or cHRM beside it said; so are they held.
    static const int32_t kSrgbChromaticities[8] = {31270, 32900, 64000, 33000,
                                                   30000, 60000, 15000, 6000};
    png.has_gamma = true;
    png.gamma = 45455;
    png.has_chromaticities = true;
    for (int i = 0; i < 8; ++i) png.chromaticities[i] = kSrgbChromaticities[i];
  }
  if (h.icc_profile != nullptr) {
    png.icc_name = h.icc_name != nullptr ? h.icc_name : "";
    png.icc_profile.assign(h.icc_profile, h.icc_profile + h.icc_length);
  }
  if (h.has_phys && h.phys_unit == PNG_RESOLUTION_METER && h.phys_x <= INT32_MAX &&
      h.phys_y <= INT32_MAX) {
    result->x_density = static_cast<int32_t>(h.phys_x);
    result->y_density = static_cast<int32_t>(h.phys_y);
  } else if (h.has_phys && h.phys_unit == PNG_RESOLUTION_UNKNOWN) {
    png.has_aspect = true;
    png.aspect[0] = h.phys_x;
    png.aspect[1] = h.phys_y;
  }
}

// Reads the rows into result->rows, refusing more than max_pixel_bytes of them.
bool ReadRows(PngState* state, const PngHeader& h, bool bgr, uint64_t max_pixel_bytes,
              Bitmap* result, std::string* error) {
  result->stride = static_cast<size_t>(RowStride(h.width, result->bits));
  const uint64_t data_size = static_cast<uint64_t>(result->stride) * h.height;
  if (data_size > max_pixel_bytes) {
    *error = PixelLimitMessage(h.width, h.height, result->bits, data_size, max_pixel_bytes);
    return false;
  }
  size_t row_bytes = 0;
  if (!TransformPhase(state, bgr, &row_bytes)) {
    *error = state->message;
    return false;
  }
  if (row_bytes > result->stride) {
    *error = "unexpected PNG row size " + std::to_string(row_bytes);
    return false;
  }
  std::vector<png_bytep> rows;
  if (!AllocateBytes(&result->rows, data_size)) {
    *error = "not enough memory for " + std::to_string(h.width) + " x " + std::to_string(h.height);
    return false;
  }
  rows.resize(h.height);
  for (png_uint_32 y = 0; y < h.height; ++y) rows[y] = result->rows.data() + y * result->stride;
  if (!RowsPhase(state, rows.data())) {
    *error = state->message;
    return false;
  }
  return true;
}

// Reads a PNG file. With header_only_for_16_bits, a 16-bit picture is not refused: *bitmap
// then holds its size and PNG kind without pixels and *scalable is false.
bool ReadPngFile(InputFile* input, uint64_t max_pixel_bytes, bool header_only_for_16_bits,
                 Bitmap* bitmap, bool* scalable, std::string* error) {
  PngState state;
  state.input = input;
  state.prefix = "bad PNG data: ";
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
  ReadGuard guard(&state);
  if (state.png != nullptr) state.info = png_create_info_struct(state.png);
  if (state.png == nullptr || state.info == nullptr) {
    *error = "not enough memory to read a PNG file";
    return false;
  }
  png_set_read_fn(state.png, &state, OnPngRead);
  // Sizes are checked here, with this tool's own messages.
  png_set_user_limits(state.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  LimitChunkMemory(state.png);

  PngHeader h;
  if (!ReadHeaderPhase(&state, &h)) {
    *error = state.message;
    return false;
  }
  if (h.width > kMaxSide || h.height > kMaxSide) {
    *error = "image too large: " + std::to_string(h.width) + " x " + std::to_string(h.height);
    return false;
  }

  Bitmap result;
  result.origin = Origin::kPng;
  result.width = static_cast<int32_t>(h.width);
  result.height = static_cast<int32_t>(h.height);
  result.top_down = true;  // PNG rows come top first, and are scaled in that order
  PngExtras& png = result.png;
  png.colour_type = h.colour_type;
  png.bit_depth = h.bit_depth;
  png.interlaced = h.interlace != PNG_INTERLACE_NONE;
  png.has_key = h.has_key;
  png.palette_alpha.assign(h.alpha, h.alpha + h.alpha_count);
  if (h.bit_depth == 16) {
    if (!header_only_for_16_bits) {
      *error = kSixteenBits;
      return false;
    }
    result.bits = 16 * Channels(h.colour_type);
    *scalable = false;
    *bitmap = std::move(result);
    return true;
  }

  const bool bgr = SetPixelKind(h, &result);
  CarryExtras(h, &result);
  if (!ReadRows(&state, h, bgr, max_pixel_bytes, &result, error)) return false;
  if (h.colour_type == PNG_COLOR_TYPE_PALETTE) {
    const int64_t index = FirstIndexOutside(result, static_cast<size_t>(h.palette_count));
    if (index >= 0) {
      *error = "pixel index " + std::to_string(index) + " lies outside the palette of " +
               std::to_string(h.palette_count) + " colours";
      return false;
    }
  }
  *scalable = true;
  *bitmap = std::move(result);
  return true;
}

// What WritePng puts into the file, worked out before libpng is called.
struct PngPlan {
  int colour_type = 0;
  int bit_depth = 8;
  bool bgr = false;      // rows hold blue before red
  bool convert = false;  // rows go through RowToRgba
  int palette_count = 0;
  png_color palette[256] = {};
  int alpha_count = 0;
  png_byte alpha[256] = {};
  bool has_key = false;
  png_color_16 key = {};
};

// Writes the signature and every chunk before the pixels.
bool WriteHeadPhase(PngState* state, const PngPlan* plan, const Bitmap* bitmap) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  png_structp png = state->png;
  png_infop info = state->info;
  const PngExtras& extras = bitmap->png;
  png_set_write_fn(png, state, OnPngWrite, OnPngFlush);
  png_set_benign_errors(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap->width),
               static_cast<png_uint_32>(bitmap->height), plan->bit_depth, plan->colour_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (plan->palette_count > 0) png_set_PLTE(png, info, plan->palette, plan->palette_count);
  if (plan->alpha_count > 0) {
    png_set_tRNS(png, info, plan->alpha, plan->alpha_count, nullptr);
  } else if (plan->has_key) {
    png_set_tRNS(png, info, nullptr, 0, &plan->key);
  }
  if (extras.srgb_intent >= 0) png_set_sRGB(png, info, extras.srgb_intent);
  if (extras.has_gamma) png_set_gAMA_fixed(png, info, static_cast<png_fixed_point>(extras.gamma));
  if (extras.has_chromaticities) {
    const int32_t* c = extras.chromaticities;
    png_set_cHRM_fixed(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
  }
  if (!extras.icc_profile.empty()) {
    png_set_iCCP(png, info, extras.icc_name.c_str(), PNG_COMPRESSION_TYPE_BASE,
                 extras.icc_profile.data(), static_cast<png_uint_32>(extras.icc_profile.size()));
  }
  if (bitmap->x_density > 0 && bitmap->y_density > 0) {
    png_set_pHYs(png, info, static_cast<png_uint_32>(bitmap->x_density),
                 static_cast<png_uint_32>(bitmap->y_density), PNG_RESOLUTION_METER);
  } else if (extras.has_aspect) {
    png_set_pHYs(png, info, extras.aspect[0], extras.aspect[1], PNG_RESOLUTION_UNKNOWN);
  }
  png_write_info(png, info);
  return true;
}

// Hands out the picture's rows as PNG scanlines: top row first, red before blue, 16-bit and
// masked pixels widened to 8-bit channels.
struct ScanlineMaker {
  const Bitmap* bitmap = nullptr;
  size_t line_bytes = 0;
  int swapped_channels = 0;    // 3 or 4 when blue and red trade places, else 0
  int converted_channels = 0;  // 3 or 4 when rows go through RowToRgba, else 0

  static void Get(const void* context, int32_t y, uint8_t* line, uint8_t* scratch) {
    const ScanlineMaker& m = *static_cast<const ScanlineMaker*>(context);
    const Bitmap& bitmap = *m.bitmap;
    // The picture's top row first: the last file row of a bottom-up BMP.
    const int32_t file_row = bitmap.top_down ? y : bitmap.height - 1 - y;
    const uint8_t* row = bitmap.rows.data() + static_cast<size_t>(file_row) * bitmap.stride;
    const size_t width = static_cast<size_t>(bitmap.width);
    if (m.converted_channels > 0) {
      RowToRgba(bitmap, row, scratch);
      const int c = m.converted_channels;
      for (size_t x = 0; x < width; ++x) {
        for (int k = 0; k < c; ++k) line[c * x + k] = scratch[4 * x + k];
      }
    } else if (m.swapped_channels > 0) {
      const int c = m.swapped_channels;
      for (size_t x = 0; x < width; ++x) {
        line[c * x] = row[c * x + 2];
        line[c * x + 1] = row[c * x + 1];
        line[c * x + 2] = row[c * x];
        if (c == 4) line[c * x + 3] = row[c * x + 3];
      }
    } else {
      std::memcpy(line, row, m.line_bytes);
    }
  }
};

// Largest IDAT chunk written: a stream is cut into chunks of this many bytes and a shorter last.
constexpr size_t kIdatBytes = 1 << 18;

// Gathers the zlib stream into IDAT chunks and writes them, then the end chunk.
class ChunkWriter {
 public:
  explicit ChunkWriter(std::FILE* file) : file_(file) {}

  bool Allocate() { return AllocateBytes(&data_, kIdatBytes); }

  static bool Put(void* context, const uint8_t* bytes, size_t count) {
    ChunkWriter* w = static_cast<ChunkWriter*>(context);
    while (count > 0) {
      const size_t take = std::min(count, kIdatBytes - w->used_);
      std::memcpy(w->data_.data() + w->used_, bytes, take);
      w->used_ += take;
      bytes += take;
      count -= take;
      if (w->used_ == kIdatBytes && !w->Flush()) return false;
    }
    return true;
  }

  // Writes what is gathered as a last IDAT chunk, then IEND.
  bool End() { return Flush() && Chunk("IEND", nullptr, 0); }

  const std::string& message() const { return message_; }

 private:
  bool Flush() {
    if (used_ == 0) return true;
    const bool ok = Chunk("IDAT", data_.data(), used_);
    used_ = 0;
    return ok;
  }

  bool Chunk(const char* kind, const uint8_t* data, size_t count) {
    uint8_t head[8];
    const uint32_t length = static_cast<uint32_t>(count);
    for (int i = 0; i < 4; ++i) head[i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    std::memcpy(head + 4, kind, 4);
    uLong crc = crc32(crc32(0, nullptr, 0), head + 4, 4);
    if (count > 0) crc = crc32(crc, data, static_cast<uInt>(count));
    uint8_t tail[4];
    for (int i = 0; i < 4; ++i) tail[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    if (std::fwrite(head, 1, sizeof head, file_) != sizeof head ||
        (count > 0 && std::fwrite(data, 1, count, file_) != count) ||
        std::fwrite(tail, 1, sizeof tail, file_) != sizeof tail) {
      message_ = std::string("cannot write: ") + std::strerror(errno);
      return false;
    }
    return true;
  }

  std::FILE* file_;
  std::vector<uint8_t> data_;
  size_t used_ = 0;
  std::string message_;
};

}  // namespace

bool PngSupported() {
  return true;
}

std::string PngLibraryName() {
  return std::string("libpng ") + png_get_libpng_ver(nullptr);
}

bool ReadPng(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap, std::string* error) {
  bool scalable = false;
  return ReadPngFile(input, max_pixel_bytes, false, bitmap, &scalable, error);
}

bool DescribePng(InputFile* input, uint64_t max_pixel_bytes, std::string* text,
                 std::string* error) {
  Bitmap bitmap;
  bool scalable = false;
  if (!ReadPngFile(input, max_pixel_bytes, true, &bitmap, &scalable, error)) return false;
  const PngExtras& png = bitmap.png;
  std::string lines = "format: PNG\n";
  lines += "width: " + std::to_string(bitmap.width) + "\n";
  lines += "height: " + std::to_string(bitmap.height) + "\n";
  lines += std::string("colour type: ") + ColourTypeName(png.colour_type) + "\n";
  lines += "bit depth: " + std::to_string(png.bit_depth) + "\n";
  lines += "bits per pixel: " + std::to_string(png.bit_depth * Channels(png.colour_type)) + "\n";
  lines += std::string("interlace: ") + (png.interlaced ? "Adam7" : "none") + "\n";
  lines += "palette: " +
           std::to_string(png.colour_type == PNG_COLOR_TYPE_PALETTE ? bitmap.colours() : 0) +
           " colours\n";
  if (!png.palette_alpha.empty()) {
    lines +=
        "transparency: alpha of " + std::to_string(png.palette_alpha.size()) + " palette entries\n";
  } else if (png.has_key) {
    lines += "transparency: colour key\n";
  } else {
    lines += std::string("transparency: ") +
             (png.colour_type & PNG_COLOR_MASK_ALPHA ? "alpha channel" : "none") + "\n";
  }
  if (scalable) {
    const int code = ResampleCode(bitmap);
    lines += "code: " + std::to_string(code) + " (" + CodeDescription(code) + ")\n";
  } else {
    lines += "code: none, not scalable (16 bits per channel)\n";
  }
  *text = lines;
  return true;
}

bool WritePng(std::FILE* file, const Bitmap& bitmap, const WriteSettings& settings,
              std::string* error) {
  PngPlan plan;
  const bool from_png = bitmap.origin == Origin::kPng;
  const bool indexed =
      bitmap.format == PixelFormat::kMono || bitmap.format == PixelFormat::kIndex2 ||
      bitmap.format == PixelFormat::kIndex4 || bitmap.format == PixelFormat::kIndex8;
  if (from_png) {
    plan.colour_type = bitmap.png.colour_type;
    plan.bit_depth = bitmap.png.bit_depth;
    plan.bgr = bitmap.format == PixelFormat::kRgb24 || bitmap.format == PixelFormat::kRgb32;
  } else if (indexed) {
    plan.colour_type = PNG_COLOR_TYPE_PALETTE;
    plan.bit_depth = bitmap.bits;
  } else if (bitmap.format == PixelFormat::kRgb24) {
    plan.colour_type = PNG_COLOR_TYPE_RGB;
    plan.bgr = true;
  } else {
    // 16-bit and masked pixels are widened to 8-bit channels, with alpha where there is one.
    plan.colour_type = HasTransparency(bitmap) ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    plan.convert = true;
  }
  if (plan.colour_type == PNG_COLOR_TYPE_PALETTE) {
    plan.palette_count = static_cast<int>(bitmap.colours() > 256 ? 256 : bitmap.colours());
    for (int i = 0; i < plan.palette_count; ++i) {
      plan.palette[i].red = bitmap.palette[4 * i + 2];
      plan.palette[i].green = bitmap.palette[4 * i + 1];
      plan.palette[i].blue = bitmap.palette[4 * i];
    }
    const std::vector<uint8_t>& alpha = bitmap.png.palette_alpha;
    plan.alpha_count = static_cast<int>(alpha.size() > 256 ? 256 : alpha.size());
    for (int i = 0; i < plan.alpha_count; ++i) plan.alpha[i] = alpha[i];
  }
  if (from_png && bitmap.png.has_key) {
    plan.has_key = true;
    plan.key.gray = bitmap.png.key[0];
    plan.key.red = bitmap.png.key[0];
    plan.key.green = bitmap.png.key[1];
    plan.key.blue = bitmap.png.key[2];
  }

  PngState state;
  state.output = file;
  state.prefix = "cannot write a PNG file: ";
  state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
  WriteGuard guard(&state);
  if (state.png != nullptr) state.info = png_create_info_struct(state.png);
  ChunkWriter chunks(file);
  if (state.png == nullptr || state.info == nullptr || !chunks.Allocate()) {
    *error = "not enough memory to write a PNG file";
    return false;
  }
  if (!WriteHeadPhase(&state, &plan, &bitmap)) {
    *error = state.message;
    return false;
  }

  // The pixels are filtered and compressed here rather than by libpng, in bands on several
  // threads; the chunks around them are libpng's.
  const int channels = Channels(plan.colour_type);
  ScanlineMaker maker;
  maker.bitmap = &bitmap;
  maker.line_bytes = (static_cast<size_t>(bitmap.width) * plan.bit_depth * channels + 7) / 8;
  if (plan.convert) {
    maker.converted_channels = channels;
  } else if (plan.bgr) {
    maker.swapped_channels = channels;
  }
  PngScanlines scanlines;
  scanlines.height = bitmap.height;
  scanlines.line_bytes = maker.line_bytes;
  scanlines.pixel_bytes = plan.bit_depth * channels >= 8 ? plan.bit_depth * channels / 8 : 1;
  // Palettes and pictures below 8 bits per pixel compress best unfiltered.
  scanlines.adaptive = plan.colour_type != PNG_COLOR_TYPE_PALETTE && plan.bit_depth >= 8;
  scanlines.scratch_bytes = plan.convert ? 4 * static_cast<size_t>(bitmap.width) : 0;
  scanlines.context = &maker;
  scanlines.get = ScanlineMaker::Get;
  PngStreamSink sink;
  sink.context = &chunks;
  sink.put = ChunkWriter::Put;
  std::string deflate_error;
  if (!DeflateScanlines(scanlines, settings.png_compression, settings.threads, sink,
                        &deflate_error)) {
    *error = deflate_error.empty() ? chunks.message() : deflate_error;
    return false;
  }
  if (!chunks.End()) {
    *error = chunks.message();
    return false;
  }
  return true;
}

#endif  // Z32RESIZE_PNG

}  // namespace z32
