// Reading and writing JPEG files through libjpeg-turbo; without it, each call says so.
#include "jpeg_io.h"

#include "jpeg_common.h"

#ifdef Z32RESIZE_JPEG
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csetjmp>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "bytes.h"
#include "scale.h"
#endif

namespace z32 {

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

// Compressed bytes go to file, or when it is null to the end of piece.
struct JpegDestination {
  jpeg_destination_mgr manager;
  std::FILE* file;
  std::vector<uint8_t>* piece;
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

bool Append(std::vector<uint8_t>* piece, const uint8_t* bytes, size_t count) {
  try {
    piece->insert(piece->end(), bytes, bytes + count);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

void WriteOut(JpegDestination* destination, size_t count) {
  if (destination->file == nullptr) {
    if (!Append(destination->piece, destination->buffer, count)) {
      Fail(destination->error, "not enough memory to write a JPEG file");
    }
  } else if (std::fwrite(destination->buffer, 1, count, destination->file) != count) {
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
        marker->data_length >= sizeof kJpegExifName &&
        std::memcmp(marker->data, kJpegExifName, sizeof kJpegExifName) == 0) {
      extras.exif.assign(marker->data, marker->data + marker->data_length);
    }
  }
  extras.has_jfif = cinfo.saw_JFIF_marker != 0;
  if (extras.has_jfif) {
    CarryJpegDensity(cinfo.density_unit, cinfo.X_density, cinfo.Y_density, result);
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

// Points the write's error and destination managers at the tool's handlers and at file, or
// at piece when file is null.
void SetUpWrite(std::FILE* file, std::vector<uint8_t>* piece, JOCTET* buffer, WriteState* state) {
  state->cinfo.err = jpeg_std_error(&state->error.manager);
  state->error.manager.error_exit = OnJpegError;
  state->error.manager.emit_message = OnJpegMessage;
  state->error.message[0] = '\0';
  state->destination.manager.init_destination = OnDestinationStart;
  state->destination.manager.empty_output_buffer = OnDestinationEmpty;
  state->destination.manager.term_destination = OnDestinationEnd;
  state->destination.file = file;
  state->destination.piece = piece;
  state->destination.error = &state->error;
  state->destination.buffer = buffer;
}

// The one-line reason of a failed write.
std::string WriteMessage(const char* message) {
  const std::string text = message;
  if (text.rfind("bad JPEG data: ", 0) == 0) return "cannot write a JPEG file: " + text.substr(15);
  return text;
}

// Pixel rows of one MCU: colour is written with its chroma halved both ways (the encoder's
// default sampling: one block of each chroma to 2 x 2 of luma), grey in single blocks.
constexpr int32_t kColourMcuRows = 16;
constexpr int32_t kGreyMcuRows = 8;

// Restart markers are numbered 0 to 7 in turn. With a restart interval of one MCU row, a strip
// that starts after a whole number of eight MCU rows continues the numbering of the strips
// above it, and the marker between two strips is always the last number.
constexpr int32_t kRestartNumbers = 8;
const uint8_t kLastRestartMarker[2] = {0xFF, 0xD7};

// Pixels a strip holds at least: compressors are set up once a strip, which costs about as
// much as coding a few thousand pixels, while 8 threads still share a picture of 2 megapixels.
constexpr uint64_t kStripPixels = uint64_t{1} << 18;

// How a picture is coded in strips: each strip_rows high but the last, a whole number of eight
// MCU rows. It depends on the picture alone, never on the number of threads, so that the file
// is the same at every count. A picture of one strip is coded without restart markers.
struct StripPlan {
  int32_t mcu_rows = 0;
  int32_t strip_rows = 0;
  int32_t count = 0;
};

StripPlan PlanStrips(int32_t width, int32_t height, bool grey) {
  StripPlan plan;
  plan.mcu_rows = grey ? kGreyMcuRows : kColourMcuRows;
  const uint64_t group_rows = static_cast<uint64_t>(kRestartNumbers) * plan.mcu_rows;
  const uint64_t group_pixels = static_cast<uint64_t>(width) * group_rows;
  const uint64_t groups = std::max<uint64_t>(1, (kStripPixels + group_pixels - 1) / group_pixels);
  const uint64_t rows = std::min<uint64_t>(groups * group_rows, static_cast<uint64_t>(height));
  plan.strip_rows = static_cast<int32_t>(rows);
  plan.count = static_cast<int32_t>((static_cast<uint64_t>(height) + rows - 1) / rows);
  return plan;
}

// What one compressor codes: rows first to first + rows - 1 of the picture; with restart
// markers after every MCU row when row_restarts, and the file's JFIF, EXIF and ICC markers when
// with_markers.
struct WriteRange {
  int32_t first = 0;
  int32_t rows = 0;
  bool row_restarts = false;
  int32_t mcu_rows = 0;  // checked against the compressor's sampling when row_restarts
  bool with_markers = true;
};

bool WritePhase(WriteState* state, const JpegPlan* plan, const Bitmap* bitmap,
                const WriteRange* range, uint8_t* rgba, uint8_t* line) {
  if (setjmp(state->error.jump)) return false;
  jpeg_compress_struct* cinfo = &state->cinfo;
  jpeg_create_compress(cinfo);
  state->created = true;
  cinfo->dest = &state->destination.manager;
  cinfo->image_width = static_cast<JDIMENSION>(bitmap->width);
  cinfo->image_height = static_cast<JDIMENSION>(range->rows);
  cinfo->input_components = plan->grey ? 1 : 3;
  cinfo->in_color_space = plan->grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  // The defaults code with the standard Huffman tables and sample chroma down by averaging
  // the pixels of each block alone, so a strip's coefficients are those of the whole picture.
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, plan->quality, TRUE);
  cinfo->write_JFIF_header = range->with_markers && plan->write_jfif ? TRUE : FALSE;
  cinfo->density_unit = plan->density_unit;
  cinfo->X_density = plan->x_density;
  cinfo->Y_density = plan->y_density;
  if (range->row_restarts) {
    if (cinfo->comp_info[0].v_samp_factor * DCTSIZE != range->mcu_rows || cinfo->optimize_coding ||
        cinfo->smoothing_factor != 0) {
      Fail(&state->error, "cannot write a JPEG file: the encoder's defaults do not allow strips");
    }
    cinfo->restart_in_rows = 1;
  }
  jpeg_start_compress(cinfo, TRUE);
  if (range->with_markers && plan->exif != nullptr) {
    jpeg_write_marker(cinfo, kExifMarker, plan->exif->data(),
                      static_cast<unsigned int>(plan->exif->size()));
  }
  if (range->with_markers && plan->icc != nullptr) {
    jpeg_write_icc_profile(cinfo, plan->icc->data(), static_cast<unsigned int>(plan->icc->size()));
  }
  for (int32_t y = range->first; y < range->first + range->rows; ++y) {
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(JpegLine(*bitmap, *plan, y, rgba, line))};
    jpeg_write_scanlines(cinfo, rows, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

// The buffers one thread codes with: the destination's and, unless the rows are taken as they
// are, the converted line's.
struct WriteBuffers {
  std::vector<uint8_t> chunk, rgba, line;

  bool Allocate(const Bitmap& bitmap, const JpegPlan& plan) {
    const uint64_t width = static_cast<uint64_t>(bitmap.width);
    return AllocateBytes(&chunk, kBufferBytes) &&
           (plan.rows_as_held ||
            (AllocateBytes(&rgba, 4 * width) && AllocateBytes(&line, 3 * width)));
  }
};

// One strip of the picture and, once coded, its whole JPEG stream.
struct Strip {
  WriteRange range;
  std::vector<uint8_t> piece;
  std::string error;
  bool done = false;
};

bool EncodeStrip(const Bitmap& bitmap, const JpegPlan& plan, WriteBuffers* buffers, Strip* strip) {
  WriteState state;
  WriteGuard guard(&state);
  SetUpWrite(nullptr, &strip->piece, buffers->chunk.data(), &state);
  if (!WritePhase(&state, &plan, &bitmap, &strip->range, buffers->rgba.data(),
                  buffers->line.data())) {
    strip->error = WriteMessage(state.error.message);
    return false;
  }
  return true;
}

// The strips of one picture, claimed in order by any thread.
class StripQueue {
 public:
  StripQueue(const Bitmap& bitmap, const JpegPlan& plan, const StripPlan& strips)
      : bitmap_(bitmap), plan_(plan) {
    for (int32_t i = 0; i < strips.count; ++i) {
      WriteRange range;
      range.first = i * strips.strip_rows;
      range.rows = std::min(strips.strip_rows, bitmap.height - range.first);
      range.row_restarts = true;
      range.mcu_rows = strips.mcu_rows;
      range.with_markers = i == 0;
      strips_.emplace_back();
      strips_.back().range = range;
    }
  }

  size_t size() const { return strips_.size(); }
  Strip& strip(size_t index) { return strips_[index]; }

  // Claims and codes strips until none is left unclaimed or the picture has failed.
  void Work() {
    WriteBuffers buffers;
    const bool have_buffers = buffers.Allocate(bitmap_, plan_);
    for (;;) {
      Strip* strip = Claim();
      if (strip == nullptr) return;
      if (!have_buffers) strip->error = "not enough memory to write a JPEG file";
      Finish(strip, have_buffers && EncodeStrip(bitmap_, plan_, &buffers, strip));
    }
  }

  // Waits for strip index to be coded, coding unclaimed strips meanwhile; false when it or
  // another strip failed, with the first failure's reason in *error.
  bool Wait(size_t index, WriteBuffers* buffers, std::string* error) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!strips_[index].done && !failed_) {
      Strip* strip = ClaimLocked();
      if (strip == nullptr) {
        changed_.wait(lock);
        continue;
      }
      lock.unlock();
      const bool ok = EncodeStrip(bitmap_, plan_, buffers, strip);
      lock.lock();
      FinishLocked(strip, ok);
    }
    if (failed_) *error = first_error_;
    return !failed_;
  }

  // Stops the picture: no strip is claimed after this.
  void Fail() {
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
    changed_.notify_all();
  }

 private:
  Strip* Claim() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ClaimLocked();
  }

  Strip* ClaimLocked() {
    if (failed_ || next_ == strips_.size()) return nullptr;
    return &strips_[next_++];
  }

  void Finish(Strip* strip, bool ok) {
    std::lock_guard<std::mutex> lock(mutex_);
    FinishLocked(strip, ok);
  }

  void FinishLocked(Strip* strip, bool ok) {
    strip->done = true;
    if (!ok && !failed_) {
      failed_ = true;
      first_error_ = strip->error;
    }
    changed_.notify_all();
  }

  const Bitmap& bitmap_;
  const JpegPlan& plan_;
  std::vector<Strip> strips_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;
  bool failed_ = false;
  std::string first_error_;
};

// Joins the helper threads on every path out.
class StripHelpers {
 public:
  explicit StripHelpers(StripQueue* queue) : queue_(queue) {}
  StripHelpers(const StripHelpers&) = delete;
  StripHelpers& operator=(const StripHelpers&) = delete;
  ~StripHelpers() {
    queue_->Fail();  // a picture already written has no strip left; one abandoned stops here
    for (std::thread& t : threads_) t.join();
  }

  // Starts up to count threads; fewer when the system has no more to give, the caller's own
  // thread taking up the rest of the work.
  void Start(unsigned count) {
    try {
      threads_.reserve(count);
      for (unsigned i = 0; i < count; ++i) threads_.emplace_back(&StripQueue::Work, queue_);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }

 private:
  StripQueue* queue_;
  std::vector<std::thread> threads_;
};

uint16_t LoadBe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Finds the coded data of a strip's stream: from the end of its scan header to its end-of-
// picture marker, [*start, *end). With full_height, the frame header's height is set to it.
bool FindCodedData(std::vector<uint8_t>* piece, int32_t full_height, size_t* start, size_t* end) {
  uint8_t* bytes = piece->data();
  const size_t size = piece->size();
  if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
  size_t pos = 2;
  while (pos + 4 <= size && bytes[pos] == 0xFF) {
    const uint8_t marker = bytes[pos + 1];
    const size_t next = pos + 2 + LoadBe16(bytes + pos + 2);
    if (next > size) return false;
    if (marker >= 0xC0 && marker <= 0xC2 && full_height > 0) {
      if (next - pos < 9) return false;
      bytes[pos + 5] = static_cast<uint8_t>(full_height >> 8);
      bytes[pos + 6] = static_cast<uint8_t>(full_height);
    }
    if (marker == 0xDA) {
      if (size - next < 2 || bytes[size - 2] != 0xFF || bytes[size - 1] != 0xD9) return false;
      *start = next;
      *end = size - 2;
      return true;
    }
    pos = next;
  }
  return false;
}

bool WriteBytes(std::FILE* file, const uint8_t* bytes, size_t count, std::string* error) {
  if (std::fwrite(bytes, 1, count, file) != count) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Codes the strips on up to threads threads and writes them to file as one stream: the first
// strip's markers with the frame's full height, every strip's coded data with the restart
// marker that follows its last MCU row between them, one end-of-picture marker.
bool WriteStrips(std::FILE* file, const Bitmap& bitmap, const JpegPlan& plan,
                 const StripPlan& strips, unsigned threads, std::string* error) {
  StripQueue queue(bitmap, plan, strips);
  WriteBuffers buffers;
  if (!buffers.Allocate(bitmap, plan)) {
    *error = "not enough memory to write a JPEG file";
    return false;
  }
  StripHelpers helpers(&queue);
  if (threads > 1) {
    helpers.Start(static_cast<unsigned>(std::min<size_t>(threads, queue.size())) - 1);
  }
  for (size_t i = 0; i < queue.size(); ++i) {
    if (!queue.Wait(i, &buffers, error)) return false;
    Strip& strip = queue.strip(i);
    size_t start = 0, end = 0;
    if (!FindCodedData(&strip.piece, i == 0 ? bitmap.height : 0, &start, &end)) {
      *error = "cannot write a JPEG file: the encoder wrote an unexpected stream";
      return false;
    }
    if (i == 0) start = 0;  // the first strip's markers open the file
    if ((i > 0 && !WriteBytes(file, kLastRestartMarker, sizeof kLastRestartMarker, error)) ||
        !WriteBytes(file, strip.piece.data() + start, end - start, error)) {
      return false;
    }
    std::vector<uint8_t>().swap(strip.piece);  // written strips are let go at once
  }
  const uint8_t end_of_picture[2] = {0xFF, 0xD9};
  return WriteBytes(file, end_of_picture, sizeof end_of_picture, error);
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
  *text = JpegInfoText(bitmap, ColourSpaceName(facts.colour_space), facts.components,
                       facts.progressive);
  return true;
}

bool WriteJpeg(std::FILE* file, const Bitmap& bitmap, const WriteSettings& settings,
               std::string* error) {
  JpegPlan plan;
  PlanJpeg(bitmap, std::numeric_limits<size_t>::max(), &plan);
  const StripPlan strips = PlanStrips(bitmap.width, bitmap.height, plan.grey);
  if (strips.count > 1 && settings.threads > 1) {
    return WriteStrips(file, bitmap, plan, strips, settings.threads, error);
  }
  // On one thread the picture is coded whole, straight into the file: with the same restart
  // markers, its bytes are those of the strips joined.
  WriteBuffers buffers;
  if (!buffers.Allocate(bitmap, plan)) {
    *error = "not enough memory to write a JPEG file";
    return false;
  }
  WriteState state;
  WriteGuard guard(&state);
  SetUpWrite(file, nullptr, buffers.chunk.data(), &state);
  WriteRange whole;
  whole.rows = bitmap.height;
  whole.row_restarts = strips.count > 1;
  whole.mcu_rows = strips.mcu_rows;
  if (!WritePhase(&state, &plan, &bitmap, &whole, buffers.rgba.data(), buffers.line.data())) {
    *error = WriteMessage(state.error.message);
    return false;
  }
  return true;
}
#endif  // Z32RESIZE_JPEG

}  // namespace z32
