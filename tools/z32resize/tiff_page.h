// The first page of a TIFF file as the Windows TIFF reader parses it before the Windows Imaging
// Component sees the file: the header and the first directory in either byte order, each value
// read bounds-checked, and the check of the strips the rows need. It needs no Windows headers,
// so that it is fuzzed on every system.
#ifndef Z32RESIZE_TIFF_PAGE_H_
#define Z32RESIZE_TIFF_PAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "tiff_common.h"

namespace z32 {

// Tags of the first page's fields that the tool reads.
enum Tag : uint16_t {
  kTagWidth = 256,
  kTagHeight = 257,
  kTagBitsPerSample = 258,
  kTagCompression = 259,
  kTagPhotometric = 262,
  kTagFillOrder = 266,
  kTagStripOffsets = 273,
  kTagOrientation = 274,
  kTagSamplesPerPixel = 277,
  kTagRowsPerStrip = 278,
  kTagStripByteCounts = 279,
  kTagXResolution = 282,
  kTagYResolution = 283,
  kTagPlanarConfig = 284,
  kTagGroup3Options = 292,
  kTagResolutionUnit = 296,
  kTagPredictor = 317,
  kTagColourMap = 320,
  kTagTileWidth = 322,
  kTagExtraSamples = 338,
  kTagSampleFormat = 339,
  kTagIccProfile = 34675,
};

// ---- The fields of a page ------------------------------------------------------------------

// One field of a page: where its values are in the file, checked to lie inside it.
struct Field {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint64_t at = 0;  // the first value's offset in the file
};

// Bytes of one value of a field type; 0 for a type this reader does not know.
unsigned TypeSize(uint16_t type);

// The first page's fields of a classic TIFF file in memory, each value read bounds-checked.
class TiffPage {
 public:
  TiffPage(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Reads the header and the first page's directory; false with a one-line reason.
  bool Parse(std::string* error) {
    if (size_ < 8) return Fail(error, "bad TIFF data: no header");
    big_endian_ = data_[0] == 'M';
    if (U16(2) != 42 && U16(2) != 43) return Fail(error, "not a TIFF file");
    if (U16(2) == 43) {
      return Fail(error, "BigTIFF files are not supported by the Windows Imaging Component");
    }
    const uint64_t at = U32(4);
    if (at < 8 || at > size_ - 2) return Fail(error, "bad TIFF data: no first page");
    const uint64_t count = U16(at);
    if (count == 0) return Fail(error, "bad TIFF data: a page without fields");
    if (count * 12 > size_ - at - 2)
      return Fail(error, "bad TIFF data: the first page's fields end past the end of the file");
    fields_.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t entry = at + 2 + 12 * i;
      Field f;
      f.tag = U16(entry);
      f.type = U16(entry + 2);
      f.count = U32(entry + 4);
      const uint64_t bytes = static_cast<uint64_t>(f.count) * TypeSize(f.type);
      f.at = bytes <= 4 ? entry + 8 : U32(entry + 8);
      // A field of an unknown type, or whose values do not lie in the file, is left out; the
      // fields the tool needs are then missing and said so.
      if (TypeSize(f.type) == 0 || f.at > size_ || bytes > size_ - f.at) continue;
      fields_.push_back(f);
    }
    return true;
  }

  const Field* Find(uint16_t tag) const {
    for (const Field& f : fields_) {
      if (f.tag == tag) return &f;
    }
    return nullptr;
  }

  // Value i of an integer field (i below its count), read at the type's own size: a field of
  // text given where a number belongs is read a byte per value, never past its values.
  uint64_t Value(const Field& f, uint32_t i) const {
    const uint64_t at = f.at + static_cast<uint64_t>(i) * TypeSize(f.type);
    switch (f.type) {
      case 1:
      case 2:
      case 6:
      case 7:
        return data_[at];
      case 3:
      case 8:
        return U16(at);
      default:
        return U32(at);
    }
  }

  // The first value of an integer field, or fallback when the page has none.
  uint64_t Get(uint16_t tag, uint64_t fallback) const {
    const Field* f = Find(tag);
    return f != nullptr && f->count > 0 && TypeSize(f->type) <= 4 ? Value(*f, 0) : fallback;
  }

  // A rational field's first value as a float; false when absent or of no value.
  bool Rational(uint16_t tag, float* value) const {
    const Field* f = Find(tag);
    if (f == nullptr || f->count == 0 || f->type != 5) return false;
    const uint32_t numerator = U32(f->at);
    const uint32_t denominator = U32(f->at + 4);
    if (denominator == 0) return false;
    *value = static_cast<float>(static_cast<double>(numerator) / denominator);
    return true;
  }

  const uint8_t* data() const { return data_; }

 private:
  static bool Fail(std::string* error, const char* text) {
    *error = text;
    return false;
  }
  uint16_t U16(uint64_t at) const {
    const uint8_t* p = data_ + at;
    return static_cast<uint16_t>(big_endian_ ? p[0] << 8 | p[1] : p[0] | p[1] << 8);
  }
  uint32_t U32(uint64_t at) const {
    const uint8_t* p = data_ + at;
    return big_endian_ ? static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                             static_cast<uint32_t>(p[2]) << 8 | p[3]
                       : LoadU32(p);
  }

  const uint8_t* data_;
  size_t size_;
  bool big_endian_ = false;
  std::vector<Field> fields_;
};

// Checks that every strip the page's rows need lies inside the file, so that a file cut short
// is refused as such rather than decoded in part.
bool CheckStrips(const TiffPage& page, uint64_t file_size, uint32_t width, uint32_t height,
                 int bits_per_pixel, uint16_t compression, std::string* error);

}  // namespace z32

#endif  // Z32RESIZE_TIFF_PAGE_H_
