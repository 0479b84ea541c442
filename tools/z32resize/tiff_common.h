// The parts of TIFF reading and writing that do not depend on the codec: the values of the
// fields the tool reads, which kinds of picture and compression it takes and the messages that
// refuse the others, the palette of an indexed page, the resolution kept, and the --info lines.
// Both the libtiff and the Windows Imaging Component code use them.
#ifndef Z32RESIZE_TIFF_COMMON_H_
#define Z32RESIZE_TIFF_COMMON_H_

#include <cstdint>
#include <string>

#include "bitmap.h"

namespace z32 {

// Values of the Compression field.
constexpr uint16_t kTiffCompressionNone = 1;
constexpr uint16_t kTiffCompressionCcittRle = 2;
constexpr uint16_t kTiffCompressionCcittFax3 = 3;
constexpr uint16_t kTiffCompressionCcittFax4 = 4;
constexpr uint16_t kTiffCompressionLzw = 5;
constexpr uint16_t kTiffCompressionOldJpeg = 6;
constexpr uint16_t kTiffCompressionJpeg = 7;
constexpr uint16_t kTiffCompressionAdobeDeflate = 8;
constexpr uint16_t kTiffCompressionPackBits = 32773;
constexpr uint16_t kTiffCompressionDeflate = 32946;

// Values of the PhotometricInterpretation field.
constexpr uint16_t kTiffMinIsWhite = 0;
constexpr uint16_t kTiffMinIsBlack = 1;
constexpr uint16_t kTiffPhotometricRgb = 2;
constexpr uint16_t kTiffPhotometricPalette = 3;
constexpr uint16_t kTiffPhotometricMask = 4;
constexpr uint16_t kTiffPhotometricCmyk = 5;
constexpr uint16_t kTiffPhotometricYCbCr = 6;
constexpr uint16_t kTiffPhotometricCieLab = 8;
constexpr uint16_t kTiffPhotometricIccLab = 9;
constexpr uint16_t kTiffPhotometricItuLab = 10;

// Values of the ExtraSamples, SampleFormat, PlanarConfiguration, ResolutionUnit, Orientation and
// Predictor fields.
constexpr uint16_t kTiffExtraUnspecified = 0;
constexpr uint16_t kTiffExtraAssociatedAlpha = 1;
constexpr uint16_t kTiffExtraUnassociatedAlpha = 2;
constexpr uint16_t kTiffSampleUnsigned = 1;
constexpr uint16_t kTiffSampleFloat = 3;
constexpr uint16_t kTiffPlanarContiguous = 1;
constexpr uint16_t kTiffUnitNone = 1;
constexpr uint16_t kTiffUnitInch = 2;
constexpr uint16_t kTiffUnitCentimetre = 3;
constexpr uint16_t kTiffOrientationTopLeft = 1;
constexpr uint16_t kTiffPredictorHorizontal = 2;

// The refusal of a palette page whose colour map is missing or of the wrong size.
extern const char kTiffNoColourMap[];

// True for the kinds of compression read and written back.
bool TiffCompressionTaken(uint16_t compression);

// True for the compressions that take a predictor.
bool TiffUsesPredictor(uint16_t compression);

// True for the CCITT compressions (modified Huffman, G3, G4).
bool TiffIsCcitt(uint16_t compression);

// The name of a compression, as "LZW", or "number 34712" for one the tool does not name.
std::string TiffCompressionText(uint16_t compression);

// The name of a photometric interpretation, as "min-is-black"; nullptr for one it does not name.
const char* TiffPhotometricName(uint16_t photometric);

// The fields of the first page that say what its pixels are.
struct TiffFields {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 1;
  uint16_t samples = 1;
  uint16_t sample_format = kTiffSampleUnsigned;
  uint16_t planar = kTiffPlanarContiguous;
  uint16_t extra_count = 0;
  uint16_t extra_type = kTiffExtraUnspecified;
  bool has_photometric = false;
  bool tiled = false;
};

// What a read found beside the pixels, for --info.
struct TiffFacts {
  uint16_t bits = 0;
  uint16_t samples = 0;
};

// Sets the pixel kind (bits, format, masks) and the size and stride of *result from the fields:
// 1, 2, 4 and 8-bit grey and palette pages as indices, 8-bit RGB as 24-bit pixels and RGBA with
// unassociated alpha as 32-bit ones. Other kinds and compressions, tiles, separate planes, an
// empty or too large picture, and rows of more than max_pixel_bytes are refused with a one-line
// *error naming what they are.
bool BeginTiffBitmap(const TiffFields& f, uint16_t compression, uint16_t photometric,
                     uint64_t max_pixel_bytes, Bitmap* result, std::string* error);

// Sets result->palette of an indexed page, whose bits are set: the even grey levels of a grey
// page, either way up, or the colours of a palette page's colour map, which the caller has put
// in result->tiff.colour_map (3 << bits entries). Entries are 16-bit; a map whose entries all
// fit in 8 bits is taken for one written as 8-bit.
void SetTiffPalette(uint16_t photometric, Bitmap* result);

// Keeps a page's resolution (x and y in unit) in result->tiff when both values lie in the range
// written back exactly, and in pixels per metre when the unit is inch or centimetre; a value
// outside describes no device and is dropped, as a page without resolution.
void KeepTiffResolution(float x, float y, uint16_t unit, Bitmap* result);

// Sets result->tiff.pages, and a note when the file has more than the one page read.
void NoteTiffPages(uint32_t pages, Bitmap* result);

// True when the palette is the even grey ramp of its bits, rising or (with falling) falling.
bool IsTiffGreyRamp(const Bitmap& bitmap, bool falling);

// The --info lines of a TIFF file read into bitmap, each ending in a newline.
std::string TiffInfoText(const Bitmap& bitmap, const TiffFacts& facts);

}  // namespace z32

#endif  // Z32RESIZE_TIFF_COMMON_H_
