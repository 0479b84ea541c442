// Reading and writing JPEG files through libjpeg-turbo; without it, each call says so.
#include "jpeg_io.h"

#include "pixels.h"

#ifdef Z32RESIZE_JPEG
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <cerrno>
#include <csetjmp>
#include <limits>
#include <utility>
#include <vector>

#include "bytes.h"
#include "scale.h"
#endif

namespace z32 {

const char kNoJpegSupport[] = "JPEG support not built";

bool HasJpegSignature(const uint8_t* bytes, size_t count) {
  return count >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool MakeJpegForm(Bitmap* bitmap, std::string* error) {
  if (HasTransparency(*bitmap)) {
    *error = "a JPEG file cannot hold transparency (write PNG, TIFF or BMP)";
    return false;
  }
  if (bitmap->width > kMaxJpegSide || bitmap->height > kMaxJpegSide) {
    *error = "a JPEG file is at most " + std::to_string(kMaxJpegSide) + " pixels a side, not " +
             std::to_string(bitmap->width) + " x " + std::to_string(bitmap->height);
    return false;
  }
  return true;
}

#ifndef Z32RESIZE_JPEG

bool JpegSupported() {
  return false;
}

std::string JpegLibraryVersion() {
  return "";
}

bool ReadJpeg(InputFile*, uint64_t, Bitmap*, std::string* error) {
  *error = kNoJpegSupport;
  return false;
}

bool DescribeJpeg(InputFile*, uint64_t, std::string*, std::string* error) {
  *error = kNoJpegSupport;
  return false;
}

bool WriteJpeg(std::FILE*, const Bitmap&, const WriteSettings&, std::string* error) {
  *error = kNoJpegSupport;
  return false;
}

#else  // Z32RESIZE_JPEG

namespace {

constexpr size_t kBufferBytes = 64 << 10;
constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr int kIccMarker = JPEG_APP0 + 2;
// "Exif" and two zero bytes open the APP1 marker of EXIF data.
const uint8_t kExifName[6] = {'E', 'x', 'i', 'f', 0, 0};
// The data of one marker is at most 65533 bytes: its length field counts itself.
constexpr size_t kMaxMarkerData = 65533;

// libjpeg-turbo leaves a failing call by longjmp from error_exit, so the functions that call
// it (the phases below) hold plain data only; everything with a destructor lives in their
// callers. Its warnings are damage it would go on past; they fail the call as well.
struct JpegError {
  jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is one to this
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 64];
};

struct JpegSource {
  jpeg_source_mgr manager;
  InputFile* input;
  JpegError* error;
  JOCTET* buffer;
};

struct JpegDestination {
  jpeg_destination_mgr manager;
  std::FILE* file;
  JpegError* error;
  JOCTET* buffer;
};

[[noreturn]] void Fail(JpegError* error, const char* text) {
  if (error->message[0] == '\0') std::snprintf(error->message, sizeof error->message, "%s", text);
  std::longjmp(error->jump, 1);
}

extern "C" void OnJpegError(j_common_ptr cinfo) {
  JpegError* error = reinterpret_cast<JpegError*>(cinfo->err);
  char text[JMSG_LENGTH_MAX] = {};
  cinfo->err->format_message(cinfo, text);
  if (error->message[0] == '\0') {
    std::snprintf(error->message, sizeof error->message, "bad JPEG data: %s", text);
  }
  std::longjmp(error->jump, 1);
}

// Level -1 is a warning of damage; higher levels are trace messages, never shown.
extern "C" void OnJpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0) OnJpegError(cinfo);
}

extern "C" void OnSourceStart(j_decompress_ptr) {}

extern "C" boolean OnSourceFill(j_decompress_ptr cinfo) {
  JpegSource* source = reinterpret_cast<JpegSource*>(cinfo->src);
  const size_t got = source->input->Read(source->buffer, kBufferBytes);
  if (got == 0) {
    Fail(source->error, source->input->read_error() ? "read error" : "truncated JPEG data");
  }
  source->manager.next_input_byte = source->buffer;
  source->manager.bytes_in_buffer = got;
  return TRUE;
}

extern "C" void OnSourceSkip(j_decompress_ptr cinfo, long count) {
  JpegSource* source = reinterpret_cast<JpegSource*>(cinfo->src);
  if (count <= 0) return;
  size_t left = static_cast<size_t>(count);
  while (left > source->manager.bytes_in_buffer) {
    left -= source->manager.bytes_in_buffer;
    OnSourceFill(cinfo);
  }
  source->manager.next_input_byte += left;
  source->manager.bytes_in_buffer -= left;
}

extern "C" void OnSourceEnd(j_decompress_ptr) {}

extern "C" void OnDestinationStart(j_compress_ptr cinfo) {
  JpegDestination* destination = reinterpret_cast<JpegDestination*>(cinfo->dest);
  destination->manager.next_output_byte = destination->buffer;
  destination->manager.free_in_buffer = kBufferBytes;
}

void WriteOut(JpegDestination* destination, size_t count) {
  if (std::fwrite(destination->buffer, 1, count, destination->file) != count) {
    std::snprintf(destination->error->message, sizeof destination->error->message,
                  "cannot write: %s", std::strerror(errno));
    std::longjmp(destination->error->jump, 1);
  }
}

// The whole buffer is due, whatever free_in_buffer says.
extern "C" boolean OnDestinationEmpty(j_compress_ptr cinfo) {
  JpegDestination* destination = reinterpret_cast<JpegDestination*>(cinfo->dest);
  WriteOut(destination, kBufferBytes);
  destination->manager.next_output_byte = destination->buffer;
  destination->manager.free_in_buffer = kBufferBytes;
  return TRUE;
}

extern "C" void OnDestinationEnd(j_compress_ptr cinfo) {
  JpegDestination* destination = reinterpret_cast<JpegDestination*>(cinfo->dest);
  WriteOut(destination, kBufferBytes - destination->manager.free_in_buffer);
}

// Everything a read sees; plain data, so that a longjmp out of libjpeg leaves nothing undone
// but what the guard below releases.
struct ReadState {
  jpeg_decompress_struct cinfo;
  JpegError error;
  JpegSource source;
  bool created = false;
  JOCTET* icc = nullptr;  // malloc'd by libjpeg-turbo
  unsigned int icc_length = 0;
};

class ReadGuard {
 public:
  explicit ReadGuard(ReadState* state) : state_(state) {}
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;
  ~ReadGuard() {
    std::free(state_->icc);
    if (state_->created) jpeg_destroy_decompress(&state_->cinfo);
  }

 private:
  ReadState* state_;
};

bool HeaderPhase(ReadState* state, long max_memory) {
  if (setjmp(state->error.jump)) return false;
  jpeg_decompress_struct* cinfo = &state->cinfo;
  jpeg_create_decompress(cinfo);
  state->created = true;
  // Whole-picture buffers (those of a progressive file) past this are refused.
  cinfo->mem->max_memory_to_use = max_memory;
  cinfo->src = &state->source.manager;
  jpeg_save_markers(cinfo, kExifMarker, 0xFFFF);
  jpeg_save_markers(cinfo, kIccMarker, 0xFFFF);
  jpeg_read_header(cinfo, TRUE);
  if (!jpeg_read_icc_profile(cinfo, &state->icc, &state->icc_length)) {
    state->icc = nullptr;
    state->icc_length = 0;
  }
  return true;
}

bool RowsPhase(ReadState* state, J_COLOR_SPACE colour_space, uint8_t* rows, size_t stride) {
  if (setjmp(state->error.jump)) return false;
  jpeg_decompress_struct* cinfo = &state->cinfo;
  cinfo->out_color_space = colour_space;
  jpeg_start_decompress(cinfo);
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = rows + static_cast<size_t>(cinfo->output_scanline) * stride;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);  // reads on to the end-of-picture marker
  return true;
}

const char* ColourSpaceName(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE:
      return "grey";
    case JCS_YCbCr:
      return "YCbCr";
    case JCS_RGB:
      return "RGB";
    case JCS_CMYK:
      return "CMYK";
    case JCS_YCCK:
      return "YCCK";
    default:
      return "unknown";
  }
}

// The value of the EXIF orientation tag, or 0 when the data has none.
int ExifOrientation(const std::vector<uint8_t>& exif) {
  const size_t base = sizeof kExifName;  // the TIFF header follows the name
  if (exif.size() < base + 8) return 0;
  const uint8_t* t = exif.data() + base;
  const size_t size = exif.size() - base;
  const bool little = t[0] == 'I' && t[1] == 'I';
  if (!little && !(t[0] == 'M' && t[1] == 'M')) return 0;
  auto u16 = [&](size_t at) {
    return static_cast<uint32_t>(little ? t[at] | t[at + 1] << 8 : t[at] << 8 | t[at + 1]);
  };
  auto u32 = [&](size_t at) {
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  const uint32_t ifd = u32(4);
  if (ifd > size - 2) return 0;
  const uint32_t count = u16(ifd);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = ifd + 2 + 12 * static_cast<size_t>(i);
    if (entry + 12 > size) return 0;
    if (u16(entry) == 0x0112 && u16(entry + 2) == 3) return static_cast<int>(u16(entry + 8));
  }
  return 0;
}

// What ReadJpegFile found beside the pixels, for --info.
struct JpegFacts {
  J_COLOR_SPACE colour_space = JCS_UNKNOWN;
  int components = 0;
  bool progressive = false;
};

// Points the read's error and source managers at the tool's handlers and input.
void SetUpRead(InputFile* input, JOCTET* buffer, ReadState* state) {
  state->cinfo.err = jpeg_std_error(&state->error.manager);
  state->error.manager.error_exit = OnJpegError;
  state->error.manager.emit_message = OnJpegMessage;
  state->error.message[0] = '\0';
  state->source.manager.init_source = OnSourceStart;
  state->source.manager.fill_input_buffer = OnSourceFill;
  state->source.manager.skip_input_data = OnSourceSkip;
  state->source.manager.resync_to_restart = jpeg_resync_to_restart;
  state->source.manager.term_source = OnSourceEnd;
  state->source.manager.next_input_byte = nullptr;
  state->source.manager.bytes_in_buffer = 0;
  state->source.input = input;
  state->source.error = &state->error;
  state->source.buffer = buffer;
}

// Carries the ICC profile, the EXIF data and the JFIF density into result->jpeg, and the
// density in pixels per metre.
void CarryExtras(const ReadState& state, Bitmap* result) {
  const jpeg_decompress_struct& cinfo = state.cinfo;
  JpegExtras& extras = result->jpeg;
  if (state.icc != nullptr) extras.icc_profile.assign(state.icc, state.icc + state.icc_length);
  for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker == kExifMarker && extras.exif.empty() &&
        marker->data_length >= sizeof kExifName &&
        std::memcmp(marker->data, kExifName, sizeof kExifName) == 0) {
      extras.exif.assign(marker->data, marker->data + marker->data_length);
    }
  }
  extras.has_jfif = cinfo.saw_JFIF_marker != 0;
  if (extras.has_jfif) {
    extras.density_unit = cinfo.density_unit;
    extras.x_density = cinfo.X_density;
    extras.y_density = cinfo.Y_density;
    // Pixels per metre, as the other formats hold the density.
    if (cinfo.X_density > 0 && cinfo.Y_density > 0) {
      if (cinfo.density_unit == 1) {
        result->x_density = static_cast<int32_t>((cinfo.X_density * 10000 + 127) / 254);
        result->y_density = static_cast<int32_t>((cinfo.Y_density * 10000 + 127) / 254);
      } else if (cinfo.density_unit == 2) {
        result->x_density = cinfo.X_density * 100;
        result->y_density = cinfo.Y_density * 100;
      }
    }
  }
}

bool ReadJpegFile(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap, JpegFacts* facts,
                  std::string* error) {
  std::vector<JOCTET> buffer;
  if (!AllocateBytes(&buffer, kBufferBytes)) {
    *error = "not enough memory to read a JPEG file";
    return false;
  }
  ReadState state;
  ReadGuard guard(&state);
  SetUpRead(input, buffer.data(), &state);
  // Coefficients of a progressive picture take 2 bytes a sample; more than twice the pixels'
  // limit, and some room for tables and rows, is refused.
  const uint64_t most =
      max_pixel_bytes > (uint64_t{1} << 40) ? uint64_t{1} << 42 : 2 * max_pixel_bytes + (16 << 20);
  if (!HeaderPhase(&state, static_cast<long>(most))) {
    *error = state.error.message;
    return false;
  }
  const jpeg_decompress_struct& cinfo = state.cinfo;
  facts->colour_space = cinfo.jpeg_color_space;
  facts->components = cinfo.num_components;
  facts->progressive = cinfo.progressive_mode != 0;
  Bitmap result;
  result.origin = Origin::kJpeg;
  result.width = static_cast<int32_t>(cinfo.image_width);
  result.height = static_cast<int32_t>(cinfo.image_height);
  result.top_down = true;
  J_COLOR_SPACE out_space = JCS_EXT_BGR;
  if (cinfo.jpeg_color_space == JCS_GRAYSCALE && cinfo.num_components == 1) {
    // Grey levels are held as indices into an even ramp, as a grey BMP holds them.
    result.bits = 8;
    result.format = PixelFormat::kIndex8;
    result.palette.resize(4 * 256);
    for (int i = 0; i < 256; ++i) {
      result.palette[4 * i] = result.palette[4 * i + 1] = result.palette[4 * i + 2] =
          static_cast<uint8_t>(i);
    }
    out_space = JCS_GRAYSCALE;
  } else if ((cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB) &&
             cinfo.num_components == 3) {
    result.bits = 24;
    result.format = PixelFormat::kRgb24;
  } else {
    *error = std::string(ColourSpaceName(cinfo.jpeg_color_space)) + " JPEG files with " +
             std::to_string(cinfo.num_components) +
             " components are not supported (grey and colour are)";
    return false;
  }
  if (cinfo.image_width > kMaxSide || cinfo.image_height > kMaxSide) {
    *error = "image too large: " + std::to_string(cinfo.image_width) + " x " +
             std::to_string(cinfo.image_height);
    return false;
  }
  result.stride = static_cast<size_t>(RowStride(cinfo.image_width, result.bits));
  const uint64_t data_size = static_cast<uint64_t>(result.stride) * cinfo.image_height;
  if (data_size > max_pixel_bytes) {
    *error = PixelLimitMessage(cinfo.image_width, cinfo.image_height, result.bits, data_size,
                               max_pixel_bytes);
    return false;
  }
  CarryExtras(state, &result);
  if (!AllocateBytes(&result.rows, data_size)) {
    *error = "not enough memory for " + std::to_string(result.width) + " x " +
             std::to_string(result.height);
    return false;
  }
  if (!RowsPhase(&state, out_space, result.rows.data(), result.stride)) {
    *error = state.error.message;
    return false;
  }
  *bitmap = std::move(result);
  return true;
}

// Everything a write sees; plain data, as for a read.
struct WriteState {
  jpeg_compress_struct cinfo;
  JpegError error;
  JpegDestination destination;
  bool created = false;
};

class WriteGuard {
 public:
  explicit WriteGuard(WriteState* state) : state_(state) {}
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;
  ~WriteGuard() {
    if (state_->created) jpeg_destroy_compress(&state_->cinfo);
  }

 private:
  WriteState* state_;
};

// How WriteJpeg turns the bitmap's rows into grey or blue-green-red lines.
enum class Conversion { kNone, kGreyIndices, kRgba };

bool IsIndexed(PixelFormat format) {
  return format == PixelFormat::kMono || format == PixelFormat::kIndex2 ||
         format == PixelFormat::kIndex4 || format == PixelFormat::kIndex8;
}

bool AllGrey(const Bitmap& bitmap) {
  for (size_t i = 0; i < bitmap.colours(); ++i) {
    const uint8_t* e = bitmap.palette.data() + 4 * i;
    if (e[0] != e[1] || e[1] != e[2]) return false;
  }
  return true;
}

// The grey level of palette index x of an indexed row.
uint8_t GreyAt(const Bitmap& bitmap, const uint8_t* row, int32_t x) {
  unsigned index = 0;
  switch (bitmap.bits) {
    case 1:
      index = row[x / 8] >> (7 - x % 8) & 1;
      break;
    case 2:
      index = row[x / 4] >> (6 - 2 * (x % 4)) & 3;
      break;
    case 4:
      index = row[x / 2] >> (x % 2 == 0 ? 4 : 0) & 0xF;
      break;
    default:
      index = row[x];
      break;
  }
  return bitmap.palette[4 * index];  // indices were checked when read
}

struct WritePlan {
  Conversion conversion = Conversion::kNone;
  bool grey = false;
  int quality = kDefaultJpegQuality;
  bool write_jfif = true;
  uint8_t density_unit = 0;  // an aspect ratio of 1:1 unless told otherwise
  uint16_t x_density = 1;
  uint16_t y_density = 1;
  const std::vector<uint8_t>* exif = nullptr;
  const std::vector<uint8_t>* icc = nullptr;
};

bool WritePhase(WriteState* state, const WritePlan* plan, const Bitmap* bitmap, uint8_t* rgba,
                uint8_t* line) {
  if (setjmp(state->error.jump)) return false;
  jpeg_compress_struct* cinfo = &state->cinfo;
  jpeg_create_compress(cinfo);
  state->created = true;
  cinfo->dest = &state->destination.manager;
  cinfo->image_width = static_cast<JDIMENSION>(bitmap->width);
  cinfo->image_height = static_cast<JDIMENSION>(bitmap->height);
  cinfo->input_components = plan->grey ? 1 : 3;
  cinfo->in_color_space = plan->grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, plan->quality, TRUE);
  cinfo->write_JFIF_header = plan->write_jfif ? TRUE : FALSE;
  cinfo->density_unit = plan->density_unit;
  cinfo->X_density = plan->x_density;
  cinfo->Y_density = plan->y_density;
  jpeg_start_compress(cinfo, TRUE);
  if (plan->exif != nullptr) {
    jpeg_write_marker(cinfo, kExifMarker, plan->exif->data(),
                      static_cast<unsigned int>(plan->exif->size()));
  }
  if (plan->icc != nullptr) {
    jpeg_write_icc_profile(cinfo, plan->icc->data(), static_cast<unsigned int>(plan->icc->size()));
  }
  for (int32_t y = 0; y < bitmap->height; ++y) {
    // The picture's top row first: the last file row of a bottom-up BMP.
    const int32_t file_row = bitmap->top_down ? y : bitmap->height - 1 - y;
    const uint8_t* row = bitmap->rows.data() + static_cast<size_t>(file_row) * bitmap->stride;
    if (plan->conversion == Conversion::kGreyIndices) {
      for (int32_t x = 0; x < bitmap->width; ++x) line[x] = GreyAt(*bitmap, row, x);
      row = line;
    } else if (plan->conversion == Conversion::kRgba) {
      RowToRgba(*bitmap, row, rgba);
      for (int32_t x = 0; x < bitmap->width; ++x) {
        line[3 * x] = rgba[4 * x + 2];
        line[3 * x + 1] = rgba[4 * x + 1];
        line[3 * x + 2] = rgba[4 * x];
      }
      row = line;
    }
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
    jpeg_write_scanlines(cinfo, rows, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

std::string DensityText(const JpegExtras& extras) {
  if (!extras.has_jfif) return "none";
  const std::string pair =
      std::to_string(extras.x_density) + " x " + std::to_string(extras.y_density);
  switch (extras.density_unit) {
    case 1:
      return pair + " per inch";
    case 2:
      return pair + " per centimetre";
    default:
      return pair + " (aspect ratio only)";
  }
}

}  // namespace

bool JpegSupported() {
  return true;
}

std::string JpegLibraryVersion() {
#ifdef LIBJPEG_TURBO_VERSION_NUMBER
  constexpr int kNumber = LIBJPEG_TURBO_VERSION_NUMBER;  // 2001005 for 2.1.5
  return "libjpeg-turbo " + std::to_string(kNumber / 1000000) + "." +
         std::to_string(kNumber / 1000 % 1000) + "." + std::to_string(kNumber % 1000);
#else
  return "libjpeg " + std::to_string(JPEG_LIB_VERSION / 10) + "." +
         std::to_string(JPEG_LIB_VERSION % 10);
#endif
}

bool ReadJpeg(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap, std::string* error) {
  JpegFacts facts;
  return ReadJpegFile(input, max_pixel_bytes, bitmap, &facts, error);
}

bool DescribeJpeg(InputFile* input, uint64_t max_pixel_bytes, std::string* text,
                  std::string* error) {
  Bitmap bitmap;
  JpegFacts facts;
  if (!ReadJpegFile(input, max_pixel_bytes, &bitmap, &facts, error)) return false;
  const JpegExtras& extras = bitmap.jpeg;
  std::string lines = "format: JPEG\n";
  lines += "width: " + std::to_string(bitmap.width) + "\n";
  lines += "height: " + std::to_string(bitmap.height) + "\n";
  lines += std::string("colour space: ") + ColourSpaceName(facts.colour_space) + "\n";
  lines += "components: " + std::to_string(facts.components) + "\n";
  lines += std::string("coding: ") + (facts.progressive ? "progressive" : "sequential") + "\n";
  lines += "density: " + DensityText(extras) + "\n";
  lines += "ICC profile: " +
           (extras.icc_profile.empty() ? std::string("none")
                                       : std::to_string(extras.icc_profile.size()) + " bytes") +
           "\n";
  if (extras.exif.empty()) {
    lines += "EXIF: none\n";
  } else {
    const int orientation = ExifOrientation(extras.exif);
    lines += "EXIF: " + std::to_string(extras.exif.size()) + " bytes, orientation " +
             (orientation == 0 ? std::string("not given") : std::to_string(orientation)) +
             " (kept, not applied)\n";
  }
  const int code = ResampleCode(bitmap);
  lines += "code: " + std::to_string(code) + " (" + CodeDescription(code) + ")\n";
  *text = lines;
  return true;
}

bool WriteJpeg(std::FILE* file, const Bitmap& bitmap, const WriteSettings&, std::string* error) {
  WritePlan plan;
  plan.quality = bitmap.jpeg.quality < 1     ? 1
                 : bitmap.jpeg.quality > 100 ? 100
                                             : bitmap.jpeg.quality;
  if (IsIndexed(bitmap.format) && AllGrey(bitmap)) {
    plan.grey = true;
    const bool ramp = bitmap.format == PixelFormat::kIndex8 && bitmap.colours() == 256 && [&] {
      for (int i = 0; i < 256; ++i) {
        if (bitmap.palette[4 * i] != i) return false;
      }
      return true;
    }();
    plan.conversion = ramp ? Conversion::kNone : Conversion::kGreyIndices;
  } else if (bitmap.format != PixelFormat::kRgb24) {
    plan.conversion = Conversion::kRgba;
  }
  if (bitmap.origin == Origin::kJpeg) {
    const JpegExtras& extras = bitmap.jpeg;
    plan.write_jfif = extras.has_jfif;
    plan.density_unit = extras.density_unit;
    plan.x_density = extras.x_density;
    plan.y_density = extras.y_density;
    if (!extras.exif.empty() && extras.exif.size() <= kMaxMarkerData) plan.exif = &extras.exif;
    if (!extras.icc_profile.empty()) plan.icc = &extras.icc_profile;
  } else if (bitmap.x_density > 0 && bitmap.y_density > 0) {
    // Dots per inch, rounded, as most readers show a JPEG's density.
    const int64_t x = (static_cast<int64_t>(bitmap.x_density) * 254 + 5000) / 10000;
    const int64_t y = (static_cast<int64_t>(bitmap.y_density) * 254 + 5000) / 10000;
    if (x >= 1 && y >= 1 && x <= 65535 && y <= 65535) {
      plan.density_unit = 1;
      plan.x_density = static_cast<uint16_t>(x);
      plan.y_density = static_cast<uint16_t>(y);
    }
  }

  std::vector<uint8_t> buffer, rgba, line;
  const uint64_t width = static_cast<uint64_t>(bitmap.width);
  if (!AllocateBytes(&buffer, kBufferBytes) ||
      (plan.conversion != Conversion::kNone &&
       (!AllocateBytes(&rgba, 4 * width) || !AllocateBytes(&line, 3 * width)))) {
    *error = "not enough memory to write a JPEG file";
    return false;
  }
  WriteState state;
  WriteGuard guard(&state);
  state.cinfo.err = jpeg_std_error(&state.error.manager);
  state.error.manager.error_exit = OnJpegError;
  state.error.manager.emit_message = OnJpegMessage;
  state.error.message[0] = '\0';
  state.destination.manager.init_destination = OnDestinationStart;
  state.destination.manager.empty_output_buffer = OnDestinationEmpty;
  state.destination.manager.term_destination = OnDestinationEnd;
  state.destination.file = file;
  state.destination.error = &state.error;
  state.destination.buffer = buffer.data();
  if (!WritePhase(&state, &plan, &bitmap, rgba.data(), line.data())) {
    *error = state.error.message;
    if (error->rfind("bad JPEG data: ", 0) == 0) {
      *error = "cannot write a JPEG file: " + error->substr(15);
    }
    return false;
  }
  return true;
}

#endif  // Z32RESIZE_JPEG

}  // namespace z32
