// Scaling a Bitmap with the library's Resample, through the library's unpadded pixel rows.
#include "scale.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "bytes.h"
#include "options.h"
#include "z32misc.h"

namespace z32 {
namespace {

// Two bytes per pixel, each interpolated as a channel: code 16 would be taken as 5-5-5.
constexpr int kCodeTwoChannels = 17;

// Bytes of one row as Resample takes it: never padded, 2- and 4-bit indices widened to bytes, 5-6-5
// widened to 24-bit, bit-field channels unpacked to bytes.
uint64_t WorkRowBytes(PixelFormat format, uint64_t width) {
  // This layout must agree with ToWork, FromWork and the code from ResampleCode. Mono rows stay
  // packed, so 9 pixels take 2 bytes.
  switch (format) {
    case PixelFormat::kMono:
      return (width + 7) / 8;
    case PixelFormat::kIndex2:
    case PixelFormat::kIndex4:
    case PixelFormat::kIndex8:
      return width;
    case PixelFormat::kRgb555:
    case PixelFormat::kGreyAlpha:
      return 2 * width;
    case PixelFormat::kRgb565:
    case PixelFormat::kRgb24:
      return 3 * width;
    case PixelFormat::kRgb32:
    case PixelFormat::kMasked32:
      return 4 * width;
  }
  return 0;
}

// One file row into one work row.
bool ToWork(const Bitmap& bitmap, const uint8_t* file_row, uint8_t* work_row) {
  const uint32_t width = static_cast<uint32_t>(bitmap.width);
  switch (bitmap.format) {
    case PixelFormat::kIndex2:
      for (uint32_t x = 0; x < width; ++x) {
        // The leftmost pixel sits in the top bits: 0x1B unpacks to 0, 1, 2, 3. The shift binds
        // before the mask.
        work_row[x] = file_row[x / 4] >> (6 - 2 * (x % 4)) & 3;
      }
      return true;
    case PixelFormat::kIndex4:
      for (uint32_t x = 0; x < width; ++x) {
        work_row[x] = file_row[x / 2] >> (x % 2 == 0 ? 4 : 0) & 0xF;
      }
      return true;
    case PixelFormat::kRgb565:
      return zkMiscMem565To888(work_row, file_row, width) == 1;
    case PixelFormat::kMasked32:
      // Each channel is moved down to bit 0 and keeps its own range: a 5-bit channel gives 0 to
      // 31, not 0 to 255. The cast keeps eight bits, so a channel must be no wider. A channel
      // without a mask becomes 0, which also avoids a shift by 32.
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t pixel = LoadU32(file_row + 4 * x);
        for (int c = kRed; c <= kAlpha; ++c) {
          const uint32_t mask = bitmap.masks[c];
          work_row[4 * x + c] =
              mask == 0 ? 0 : static_cast<uint8_t>((pixel & mask) >> std::countr_zero(mask));
        }
      }
      return true;
    default:
      // The length is that of the work row, so padding at the end of the file row is left behind.
      std::memcpy(work_row, file_row, static_cast<size_t>(WorkRowBytes(bitmap.format, width)));
      return true;
  }
}

// One work row back into one file row, whose padding stays 0.
bool FromWork(const Bitmap& bitmap, const uint8_t* work_row, uint8_t* file_row) {
  const uint32_t width = static_cast<uint32_t>(bitmap.width);
  switch (bitmap.format) {
    case PixelFormat::kIndex2:
      for (uint32_t x = 0; x < width; ++x) {
        // Four pixels build up one byte by OR, so the file row must be all zero beforehand. The
        // indices 0, 1, 2, 3 give 0x1B again.
        file_row[x / 4] |= static_cast<uint8_t>((work_row[x] & 3) << (6 - 2 * (x % 4)));
      }
      return true;
    case PixelFormat::kIndex4:
      for (uint32_t x = 0; x < width; ++x) {
        file_row[x / 2] |= static_cast<uint8_t>((work_row[x] & 0xF) << (x % 2 == 0 ? 4 : 0));
      }
      return true;
    case PixelFormat::kRgb565:
      return zkMiscMem888To565(file_row, work_row, width) == 1;
    case PixelFormat::kMasked32:
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t pixel = 0;
        for (int c = kRed; c <= kAlpha; ++c) {
          const uint32_t mask = bitmap.masks[c];
          if (mask != 0) {
            // The shift binds before the mask, so a value too large for its channel is clipped and
            // cannot spill into the next one. Bits that belong to no mask stay 0.
            pixel |= static_cast<uint32_t>(work_row[4 * x + c]) << std::countr_zero(mask) & mask;
          }
        }
        StoreU32(file_row + 4 * x, pixel);
      }
      return true;
    default:
      std::memcpy(file_row, work_row, static_cast<size_t>(WorkRowBytes(bitmap.format, width)));
      return true;
  }
}

// True when a work row is the file row's bytes as they are (no unpacking or widening).
bool WorkRowIsFileRow(PixelFormat format) {
  // Any format given its own case in ToWork or FromWork must be listed here too, or ScaleBitmap
  // may hand its file rows to Resample unconverted.
  return format != PixelFormat::kIndex2 && format != PixelFormat::kIndex4 &&
         format != PixelFormat::kRgb565 && format != PixelFormat::kMasked32;
}

// Rounds numerator / denominator to the nearest integer, halves up; at least 1.
int64_t RoundedRatio(int64_t numerator, int64_t denominator) {
  // Doubling both parts adds the half without fractions: 5 / 2 becomes 12 / 4 = 3. A very flat
  // picture, 300 / 1000, becomes 1600 / 2000 = 0 and is raised to 1. Both arguments must be
  // positive.
  const int64_t value = (2 * numerator + denominator) / (2 * denominator);
  return value < 1 ? 1 : value;
}

}  // namespace

// Tells whether indices may be interpolated as if they were grey levels: the entries must share
// one opacity, be grey, and run in even steps from first to last, rising or falling. The palette
// must hold 4 bytes for each entry.
bool IsGreyRamp(const Bitmap& bitmap) {
  const size_t count = bitmap.colours();
  // With a single entry there would be no step to measure, and steps would be 0.
  if (count < 2) return false;
  // Entries of differing opacity are no ramp: mixing their indices would mix the opacities.
  const std::vector<uint8_t>& alpha = bitmap.png.palette_alpha;
  for (size_t i = 0; i < count; ++i) {
    // Entries past the end of the alpha table count as opaque, so a table holding just 128 for two
    // colours gives 128 and 255 and is no ramp.
    if ((i < alpha.size() ? alpha[i] : 255) != (alpha.empty() ? 255 : alpha[0])) return false;
  }
  const uint8_t* entries = bitmap.palette.data();
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = entries + 4 * i;
    if (e[0] != e[1] || e[1] != e[2]) return false;
  }
  const int64_t first = entries[0];
  const int64_t last = entries[4 * (count - 1)];
  if (first == last) return false;
  // Level i should be first + (last - first) * i / (count - 1), give or take one.
  const int64_t steps = static_cast<int64_t>(count) - 1;
  // Both sides are kept multiplied by steps, so nothing is lost to division. With 4 entries from 0
  // to 255, entry 1 should be 85: 86 gives 258 against 255, a difference of 3 that passes, while
  // 87 gives 6 and fails.
  for (size_t i = 0; i < count; ++i) {
    const int64_t scaled = entries[4 * i] * steps;
    const int64_t expected = first * steps + (last - first) * static_cast<int64_t>(i);
    const int64_t difference = scaled > expected ? scaled - expected : expected - scaled;
    if (difference > steps) return false;
  }
  return true;
}

// The code describes the work row, not the file row, which is why 5-6-5 pixels, widened by ToWork,
// go as 24-bit ones.
int ResampleCode(const Bitmap& bitmap) {
  switch (bitmap.format) {
    case PixelFormat::kMono:
      return Z32_DEPTH_MONO;
    case PixelFormat::kIndex2:
    case PixelFormat::kIndex4:
    case PixelFormat::kIndex8:
      // Between indices 0 and 2 an average of 1 may be an unrelated colour, so indices are blended
      // only when the palette is an even ramp.
      return IsGreyRamp(bitmap) ? Z32_DEPTH_GRAY : Z32_DEPTH_INDEX;
    case PixelFormat::kGreyAlpha:
      return kCodeTwoChannels;
    case PixelFormat::kRgb555:
      return Z32_DEPTH_555;
    case PixelFormat::kRgb565:
    case PixelFormat::kRgb24:
      return Z32_DEPTH_RGB24;
    case PixelFormat::kRgb32:
    case PixelFormat::kMasked32:
      return Z32_DEPTH_RGB32;
  }
  return 0;
}

// Takes what ResampleCode returns. The strings are literals, so the caller has nothing to free.
const char* CodeDescription(int code) {
  switch (code) {
    case Z32_DEPTH_MONO:
      return "packed bits, nearest neighbour";
    case Z32_DEPTH_INDEX:
      return "palette indices, nearest neighbour";
    case Z32_DEPTH_GRAY:
      return "grey levels, method as asked";
    case Z32_DEPTH_555:
      return "5-5-5 pixels, method as asked";
    case Z32_DEPTH_RGB24:
      return "3-byte pixels, method as asked";
    case Z32_DEPTH_RGB32:
      return "4-byte pixels, method as asked";
    case kCodeTwoChannels:
      return "grey and alpha bytes, method as asked";
    default:
      return "unknown";
  }
}

// Works on whole images: unpack the source if needed, resample, pack the result if needed. width
// and height must be positive. *scaled is assigned only at the very end, so a failure leaves it as
// it was.
bool ScaleBitmap(const Bitmap& source, int32_t width, int32_t height, int method, Bitmap* scaled,
                 std::string* error) {
  Bitmap result;
  result.width = width;
  result.height = height;
  result.top_down = source.top_down;
  result.bits = source.bits;
  result.compression = source.compression;
  std::memcpy(result.masks, source.masks, sizeof result.masks);
  result.palette = source.palette;
  result.x_density = source.x_density;
  result.y_density = source.y_density;
  result.header_size = source.header_size;
  result.format = source.format;
  result.origin = source.origin;
  result.png = source.png;
  result.jpeg = source.jpeg;
  result.tiff = source.tiff;
  result.stride = static_cast<size_t>(RowStride(static_cast<uint64_t>(width), source.bits));

  const uint64_t source_row = WorkRowBytes(source.format, static_cast<uint64_t>(source.width));
  const uint64_t scaled_row = WorkRowBytes(source.format, static_cast<uint64_t>(width));
  // Rows that need neither unpacking nor padding go to and from Resample where they are,
  // without a copy; the others pass through work rows.
  const bool source_direct = WorkRowIsFileRow(source.format) && source_row == source.stride;
  // The two sides are judged apart because their widths differ: one may carry padding where the
  // other has none, and then just that side gets a work buffer.
  const bool scaled_direct = WorkRowIsFileRow(source.format) && scaled_row == result.stride;
  PixelBytes source_work, scaled_work;
  if (!AllocateBytes(&result.rows, static_cast<uint64_t>(result.stride) * height) ||
      (!source_direct &&
       !AllocateBytes(&source_work, source_row * static_cast<uint64_t>(source.height))) ||
      (!scaled_direct &&
       !AllocateBytes(&scaled_work, scaled_row * static_cast<uint64_t>(height)))) {
    *error =
        "not enough memory to scale to " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }

  // The flag in the loop condition makes this run zero times when the source rows are used in
  // place.
  for (int32_t y = 0; !source_direct && y < source.height; ++y) {
    if (!ToWork(source, source.rows.data() + static_cast<size_t>(y) * source.stride,
                source_work.data() + static_cast<size_t>(y * source_row))) {
      *error = "pixel conversion failed";
      return false;
    }
  }
  const int code = ResampleCode(source);
  // Rows go in and come out in stored order, so the copied top_down stays right for the result.
  // Any return value but 1 is a failure.
  if (Resample(code, source_direct ? source.rows.data() : source_work.data(), source.width,
               source.height, scaled_direct ? result.rows.data() : scaled_work.data(), width,
               height, method) != 1) {
    *error = "scaling to " + std::to_string(width) + " x " + std::to_string(height) +
             " failed (not enough memory?)";
    return false;
  }
  // FromWork is given result, not source, because it takes the row's width from the bitmap it is
  // passed.
  for (int32_t y = 0; !scaled_direct && y < height; ++y) {
    if (!FromWork(result, scaled_work.data() + static_cast<size_t>(y * scaled_row),
                  result.rows.data() + static_cast<size_t>(y) * result.stride)) {
      *error = "pixel conversion failed";
      return false;
    }
  }
  *scaled = std::move(result);
  return true;
}

// The computed size is stored even when the answer is false, which means it exceeds the limit on a
// side or on the output's bytes.
bool OutputSize(const Options& options, const Bitmap& source, int64_t* width, int64_t* height) {
  switch (options.sizing) {
    case Sizing::kSize:
      *width = options.width;
      *height = options.height;
      break;
    // The height follows from the source's proportions: 300 x 200 at width 100 gives 20000 / 300,
    // rounded to 67.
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
      // Each side is rounded by itself, halves up: 5 pixels at scale 0.5 give 2.5 and become 3.
      // Proportions can therefore shift slightly on small pictures.
      const double h = std::floor(source.height * options.scale + 0.5);
      *width = w < 1 ? 1 : static_cast<int64_t>(w);
      *height = h < 1 ? 1 : static_cast<int64_t>(h);
      break;
    }
  }
  // The sides are limited before they are multiplied, so the byte count below is formed from
  // bounded numbers.
  if (*width > kMaxSide || *height > kMaxSide) return false;
  // Headers, masks and palette take at most 14 + 108 + 12 + 1024 bytes.
  const uint64_t pixels =
      RowStride(static_cast<uint64_t>(*width), source.bits) * static_cast<uint64_t>(*height);
  // RowStride counts the padding of each row, and the 1158 bytes added are the largest possible
  // headers, so the estimate may run a little high for smaller ones.
  return pixels + 14 + 108 + 12 + 1024 <= kMaxOutputBytes;
}

}  // namespace z32
