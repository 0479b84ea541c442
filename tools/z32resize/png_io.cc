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
#include "png_common.h"
#include "png_deflate.h"
#include "scale.h"
#endif

namespace z32 {

const char kNoPngSupport[] = "PNG support not built";

bool HasPngSignature(const uint8_t* bytes, size_t count) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The count is tested first, so that memcmp does not run past the end of a short buffer.
  return count >= sizeof kSignature && std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

#ifndef Z32RESIZE_PNG

bool PngSupported() {
  return false;
}

std::string PngLibraryName() {
  return "";
}

// The stubs leave the stream and the results untouched, so a caller handles a build without libpng
// like any other failed call.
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
  // png and info stay null until they are created; the guards test them to know what there is to
  // destroy.
  png_structp png = nullptr;
  png_infop info = nullptr;
  InputFile* input = nullptr;
  std::FILE* output = nullptr;
  const char* prefix = "";  // of libpng's own messages
  // The text of the first failure; empty means none so far. A fixed array needs no destructor, so
  // it survives the longjmp and the caller can still read it.
  char message[256] = {};
};

// Ends a failing libpng call. A read or write callback may already have stored a more exact
// reason, so libpng's own text is taken only while the message is empty.
extern "C" void OnPngError(png_structp png, png_const_charp text) {
  PngState* state = static_cast<PngState*>(png_get_error_ptr(png));
  if (state->message[0] == '\0') {
    std::snprintf(state->message, sizeof state->message, "%s%s", state->prefix, text);
  }
  // libpng does not allow its error function to return; control goes to the setjmp of the running
  // phase, which then returns false.
  png_longjmp(png, 1);
}

// Warnings are dropped. With a null pointer in place of this function, libpng would use its own
// handler, which prints them to stderr.
extern "C" void OnPngWarning(png_structp, png_const_charp) {}

extern "C" void OnPngRead(png_structp png, png_bytep data, size_t length) {
  PngState* state = static_cast<PngState*>(png_get_io_ptr(png));
  // libpng has no way to accept a short read: the callback either fills all of data or must not
  // return.
  if (state->input->Read(data, length) != length) {
    // Stored before png_error is called, so that OnPngError keeps it as it is, without the prefix.
    std::snprintf(state->message, sizeof state->message, "%s",
                  state->input->read_error() ? "read error" : "truncated PNG data");
    png_error(png, state->message);
  }
}

extern "C" void OnPngWrite(png_structp png, png_bytep data, size_t length) {
  PngState* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, state->output) != length) {
    // errno is turned into text at once, before another library call can change it.
    std::snprintf(state->message, sizeof state->message, "cannot write: %s", std::strerror(errno));
    png_error(png, state->message);
  }
}

extern "C" void OnPngFlush(png_structp) {}  // the output is flushed when it is committed

// Everything the header and the chunks before the pixels say, as libpng hands it out.
struct PngHeader : PngChunkValues {
  png_charp icc_name = nullptr;  // owned by libpng's info
  png_bytep icc_profile = nullptr;
  png_uint_32 icc_length = 0;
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
    for (int i = 0; i < h->palette_count; ++i) {
      h->palette[3 * i] = palette[i].red;
      h->palette[3 * i + 1] = palette[i].green;
      h->palette[3 * i + 2] = palette[i].blue;
    }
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
      if (h->colour_type == PNG_COLOR_TYPE_GRAY) {
        h->key[0] = key->gray;
      } else {
        h->key[0] = key->red;
        h->key[1] = key->green;
        h->key[2] = key->blue;
      }
    }
  }
  png_fixed_point gamma = 0;
  h->has_gamma = png_get_gAMA_fixed(png, info, &gamma) != 0;
  h->gamma = static_cast<uint32_t>(gamma);
  int intent = 0;
  if (png_get_sRGB(png, info, &intent) != 0) h->srgb_intent = intent;
  png_fixed_point c[8] = {};
  h->has_chromaticities =
      png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) != 0;
  for (int i = 0; i < 8; ++i) h->chromaticities[i] = c[i];
  int compression = 0;
  if (png_get_iCCP(png, info, &h->icc_name, &compression, &h->icc_profile, &h->icc_length) == 0) {
    h->icc_name = nullptr;
    h->icc_profile = nullptr;
    h->icc_length = 0;
  }
  png_uint_32 phys_x = 0, phys_y = 0;
  h->has_phys = png_get_pHYs(png, info, &phys_x, &phys_y, &h->phys_unit) != 0;
  h->phys_x = phys_x;
  h->phys_y = phys_y;
  return true;
}

// Runs between ReadHeaderPhase and RowsPhase: libpng takes transformations only before
// png_read_update_info, which then makes info describe the rows as they will be delivered.
bool TransformPhase(PngState* state, bool bgr, size_t* row_bytes) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  // PNG stores red first; the swap gives the blue-first order in which Bitmap rows are held.
  if (bgr) png_set_bgr(state->png);
  png_set_interlace_handling(state->png);  // interlaced pictures come out whole
  png_read_update_info(state->png, state->info);
  *row_bytes = png_get_rowbytes(state->png, state->info);
  return true;
}

// Needs one pointer for each row of the picture, each with room for the row size that
// TransformPhase reported.
bool RowsPhase(PngState* state, png_bytepp rows) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  // An interlaced picture takes several passes over the same rows, which is why the whole picture
  // is held in memory and not read row by row.
  png_read_image(state->png, rows);
  png_read_end(state->png, nullptr);  // checks what follows the pixels, up to the end chunk
  return true;
}

// Destroys the libpng structures on every way out of ReadPngFile. It keeps a pointer to the state
// and not copies of its fields, so it can be set up before info exists and still find it later.
class ReadGuard {
 public:
  explicit ReadGuard(PngState* state) : state_(state) {}
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;
  ~ReadGuard() {
    if (state_->png != nullptr) {
      // The info is null when creating it failed, and then only the main structure is destroyed.
      png_destroy_read_struct(&state_->png, state_->info != nullptr ? &state_->info : nullptr,
                              nullptr);
    }
  }

 private:
  PngState* state_;
};

// The counterpart for writing, since libpng destroys a write structure through another function.
// The output stream is not closed here; it stays with the caller.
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
  Bitmap result;
  if (!BeginPngBitmap(h, header_only_for_16_bits, &result, error)) return false;
  PngExtras& png = result.png;
  if (h.bit_depth == 16) {
    *scalable = false;
    *bitmap = std::move(result);
    return true;
  }

  const bool bgr = SetPngPixelKind(h, &result);
  CarryPngExtras(h, &result);
  if (h.icc_profile != nullptr) {
    png.icc_name = h.icc_name != nullptr ? h.icc_name : "";
    png.icc_profile.assign(h.icc_profile, h.icc_profile + h.icc_length);
  }
  if (!ReadRows(&state, h, bgr, max_pixel_bytes, &result, error)) return false;
  if (h.colour_type == PNG_COLOR_TYPE_PALETTE) {
    const int64_t index = PngFirstIndexOutside(result, static_cast<size_t>(h.palette_count));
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
  if (plan->palette_count > 0) {
    png_color palette[256] = {};
    for (int i = 0; i < plan->palette_count; ++i) {
      palette[i].red = plan->palette[3 * i];
      palette[i].green = plan->palette[3 * i + 1];
      palette[i].blue = plan->palette[3 * i + 2];
    }
    png_set_PLTE(png, info, palette, plan->palette_count);
  }
  if (plan->alpha_count > 0) {
    png_set_tRNS(png, info, plan->alpha, plan->alpha_count, nullptr);
  } else if (plan->has_key) {
    png_color_16 key = {};
    key.gray = plan->key[0];
    key.red = plan->key[0];
    key.green = plan->key[1];
    key.blue = plan->key[2];
    png_set_tRNS(png, info, nullptr, 0, &key);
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
  // scalable needs no look: with false passed here a 16-bit picture is an error, so success means
  // that there are pixels.
  return ReadPngFile(input, max_pixel_bytes, false, bitmap, &scalable, error);
}

bool DescribePng(InputFile* input, uint64_t max_pixel_bytes, std::string* text,
                 std::string* error) {
  Bitmap bitmap;
  bool scalable = false;
  if (!ReadPngFile(input, max_pixel_bytes, true, &bitmap, &scalable, error)) return false;
  *text = PngInfoText(bitmap, scalable);
  return true;
}

bool WritePng(std::FILE* file, const Bitmap& bitmap, const WriteSettings& settings,
              std::string* error) {
  PngPlan plan;
  PlanPng(bitmap, &plan);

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
  const int channels = PngChannels(plan.colour_type);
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
  scanlines.channels = channels;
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
