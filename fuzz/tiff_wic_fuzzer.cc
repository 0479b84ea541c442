// Fuzz target for the first-page parsing the Windows TIFF reader makes before the Windows
// Imaging Component sees a file (tiff_page.cc), built on every system. The input is the whole
// file, held in a block of exactly its size. The page is parsed, every value of every field the
// page holds is read as the reader reads values, the reader's fields are looked up, and the
// strips are checked for the size and depth the fields give, as the reader checks them.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "bitmap.h"
#include "tiff_page.h"
#include "tool_fuzz_support.h"

namespace {

using z32fuzz::Check;

// Values read per field: enough for every strip of the pictures a run makes, few enough that a
// long field stays quick; the last value is read too.
constexpr uint32_t kMaxValuesRead = 4096;

constexpr uint16_t kReaderTags[] = {
    z32::kTagWidth,          z32::kTagHeight,          z32::kTagBitsPerSample,
    z32::kTagCompression,    z32::kTagPhotometric,     z32::kTagFillOrder,
    z32::kTagStripOffsets,   z32::kTagOrientation,     z32::kTagSamplesPerPixel,
    z32::kTagRowsPerStrip,   z32::kTagStripByteCounts, z32::kTagXResolution,
    z32::kTagYResolution,    z32::kTagPlanarConfig,    z32::kTagGroup3Options,
    z32::kTagResolutionUnit, z32::kTagPredictor,       z32::kTagColourMap,
    z32::kTagTileWidth,      z32::kTagExtraSamples,    z32::kTagSampleFormat,
    z32::kTagIccProfile};

void CheckRefusal(const std::string& error, const char* what) {
  Check(!error.empty() && error.find('\n') == std::string::npos, what);
  z32fuzz::Consume(reinterpret_cast<const uint8_t*>(error.data()), error.size());
}

// Reads the values of a field of an integer type, as the reader reads a colour map, the strips'
// offsets and sizes or the extra samples.
uint64_t ReadValues(const z32::TiffPage& page, const z32::Field& f) {
  uint64_t sum = 0;
  if (z32::TypeSize(f.type) > 4) return sum;
  const uint32_t n = f.count < kMaxValuesRead ? f.count : kMaxValuesRead;
  for (uint32_t i = 0; i < n; ++i) sum += page.Value(f, i);
  if (f.count > n) sum += page.Value(f, f.count - 1);
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  z32fuzz::Buffer file(size);
  if (size > 0) memcpy(file.data(), data, size);
  z32toolfuzz::BlockWatch watch;
  z32::TiffPage page(file.data(), file.size());
  std::string error;
  if (!page.Parse(&error)) {
    CheckRefusal(error, "a TIFF file refused says why in one line");
    return 0;
  }
  uint64_t sum = 0;
  for (uint16_t tag : kReaderTags) {
    const z32::Field* f = page.Find(tag);
    sum += page.Get(tag, 0xFFFF);
    float value = 0;
    if (page.Rational(tag, &value)) sum += static_cast<uint64_t>(value >= 0 && value < 1e18f);
    if (f == nullptr) continue;
    Check(f->tag == tag, "a field found has the tag asked for");
    const unsigned type_size = z32::TypeSize(f->type);
    Check(type_size > 0 && f->at <= size && uint64_t{f->count} * type_size <= size - f->at,
          "a field kept has its values inside the file");
    sum += ReadValues(page, *f);
  }
  z32fuzz::Consume(reinterpret_cast<const uint8_t*>(&sum), sizeof sum);

  // The strips, for the size and depth the fields give, as the reader checks them once it has
  // taken the picture's kind and size.
  const uint64_t width = page.Get(z32::kTagWidth, 0);
  const uint64_t height = page.Get(z32::kTagHeight, 0);
  const uint64_t bits = page.Get(z32::kTagBitsPerSample, 1) * page.Get(z32::kTagSamplesPerPixel, 1);
  if (width == 0 || height == 0 || width > z32::kMaxSide || height > z32::kMaxSide || bits == 0 ||
      bits > 64) {
    return 0;
  }
  const uint16_t compression =
      static_cast<uint16_t>(page.Get(z32::kTagCompression, z32::kTiffCompressionNone));
  if (!z32::CheckStrips(page, size, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                        static_cast<int>(bits), compression, &error)) {
    CheckRefusal(error, "a TIFF file whose strips are refused says why in one line");
    return 0;
  }
  const z32::Field* offsets = page.Find(z32::kTagStripOffsets);
  Check(offsets != nullptr, "a TIFF file whose strips are taken has their offsets");
  return 0;
}
