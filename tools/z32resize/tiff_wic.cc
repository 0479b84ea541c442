// Reading and writing TIFF files on Windows through the Windows Imaging Component, so that the
// Windows tool needs no TIFF library of its own. The component decodes and encodes the pixels;
// the fields of the first page (kind of picture, compression, strips, resolution, colour map)
// are read from the file here, so that a file the tool does not take is refused as on other
// systems, and the output's compression is read back, as an encoder may write another.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "bytes.h"
#include "pixels.h"
#include "scale.h"
#include "tiff_io.h"
#include "tiff_page.h"
#include "wic_codec.h"

namespace z32 {

const char kNoTiffSupport[] = "TIFF support not built";

bool HasTiffSignature(const uint8_t* bytes, size_t count) {
  if (count < 4) return false;
  const bool little = bytes[0] == 'I' && bytes[1] == 'I' && bytes[3] == 0;
  const bool big = bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0;
  const uint8_t version = little ? bytes[2] : bytes[3];
  return (little || big) && (version == 42 || version == 43);  // 43: BigTIFF
}

namespace {

// ---- Names ---------------------------------------------------------------------------------

bool CompressionTaken(uint16_t compression) {
  switch (compression) {
    case kCompressionNone:
    case kCompressionCcittRle:
    case kCompressionCcittFax3:
    case kCompressionCcittFax4:
    case kCompressionLzw:
    case kCompressionAdobeDeflate:
    case kCompressionDeflate:
    case kCompressionPackBits:
      return true;
    default:
      return false;
  }
}

const char* CompressionName(uint16_t compression) {
  switch (compression) {
    case kCompressionNone:
      return "none";
    case kCompressionCcittRle:
      return "CCITT modified Huffman";
    case kCompressionCcittFax3:
      return "CCITT G3";
    case kCompressionCcittFax4:
      return "CCITT G4";
    case kCompressionLzw:
      return "LZW";
    case kCompressionAdobeDeflate:
    case kCompressionDeflate:
      return "Deflate";
    case kCompressionPackBits:
      return "PackBits";
    case kCompressionOldJpeg:
    case kCompressionJpeg:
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
    case kMinIsWhite:
      return "min-is-white";
    case kMinIsBlack:
      return "min-is-black";
    case kPhotometricRgb:
      return "RGB";
    case kPhotometricPalette:
      return "palette";
    case kPhotometricMask:
      return "transparency mask";
    case kPhotometricCmyk:
      return "CMYK";
    case kPhotometricYCbCr:
      return "YCbCr";
    case kPhotometricCieLab:
    case kPhotometricIccLab:
    case kPhotometricItuLab:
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

// ---- Reading -------------------------------------------------------------------------------

// The fields of the first page that say what its pixels are.
struct TiffFields {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 1;
  uint16_t samples = 1;
  uint16_t sample_format = kSampleUnsigned;
  uint16_t planar = kPlanarContiguous;
  uint16_t extra_count = 0;
  uint16_t extra_type = 0;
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
  } else if (f.sample_format != kSampleUnsigned) {
    *error = std::string(f.sample_format == kSampleFloat ? "floating-point" : "signed") +
             " TIFF samples are not supported";
  } else if (!f.has_photometric) {
    *error = "bad TIFF data: no photometric interpretation";
  } else if (photometric == kMinIsWhite || photometric == kMinIsBlack ||
             photometric == kPhotometricPalette) {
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
  } else if (photometric == kPhotometricRgb) {
    if (f.bits != 8) {
      *error = bits + "-bit RGB TIFF files are not supported (8 bits per sample)";
    } else if (f.samples == 3 && f.extra_count == 0) {
      result->bits = 24;
      result->format = PixelFormat::kRgb24;
    } else if (f.samples == 4 && f.extra_count == 1 && f.extra_type == kExtraUnassociatedAlpha) {
      result->bits = 32;
      result->format = PixelFormat::kRgb32;
      result->compression = kBiBitfields;
      result->masks[kRed] = 0x00FF0000;
      result->masks[kGreen] = 0x0000FF00;
      result->masks[kBlue] = 0x000000FF;
      result->masks[kAlpha] = 0xFF000000;
    } else if (f.samples == 4 && f.extra_count == 1 && f.extra_type == kExtraAssociatedAlpha) {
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
  if (error->empty() && f.planar != kPlanarContiguous && f.samples > 1) {
    *error = "TIFF files with separate sample planes are not supported";
  }
  return error->empty();
}

// Sets the palette of an indexed picture: grey levels, even either way up, or the colour map.
bool SetPalette(const TiffPage& page, uint16_t photometric, Bitmap* result, std::string* error) {
  const size_t count = size_t{1} << result->bits;
  result->palette.assign(4 * count, 0);
  if (photometric != kPhotometricPalette) {
    const unsigned most = static_cast<unsigned>(count - 1);
    for (unsigned i = 0; i <= most; ++i) {
      uint8_t level = static_cast<uint8_t>(i * 255 / most);
      if (photometric == kMinIsWhite) level = static_cast<uint8_t>(255 - level);
      result->palette[4 * i] = result->palette[4 * i + 1] = result->palette[4 * i + 2] = level;
    }
    return true;
  }
  const Field* f = page.Find(kTagColourMap);
  if (f == nullptr || f->type != 3 || f->count != 3 * count) {
    *error = "bad TIFF data: a palette picture without a colour map";
    return false;
  }
  std::vector<uint16_t>& map = result->tiff.colour_map;
  map.resize(3 * count);
  for (uint32_t i = 0; i < 3 * count; ++i) map[i] = static_cast<uint16_t>(page.Value(*f, i));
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

bool UsesPredictor(uint16_t compression) {
  return compression == kCompressionLzw || compression == kCompressionAdobeDeflate ||
         compression == kCompressionDeflate;
}

// Carries the fields a TIFF output keeps, and the resolution in pixels per metre.
void CarryExtras(const TiffPage& page, Bitmap* result) {
  TiffExtras& extras = result->tiff;
  extras.fill_order = static_cast<uint16_t>(page.Get(kTagFillOrder, 1));
  extras.orientation = static_cast<uint16_t>(page.Get(kTagOrientation, kOrientationTopLeft));
  if (UsesPredictor(extras.compression)) {
    extras.predictor = static_cast<uint16_t>(page.Get(kTagPredictor, 1));
  }
  if (extras.compression == kCompressionCcittFax3) {
    extras.group3_options = static_cast<uint32_t>(page.Get(kTagGroup3Options, 0));
  }
  if (const Field* icc = page.Find(kTagIccProfile); icc != nullptr && TypeSize(icc->type) == 1) {
    const uint8_t* bytes = page.data() + icc->at;
    extras.icc_profile.assign(bytes, bytes + icc->count);
  }
  // A resolution is kept when both of its values lie in the range the other systems' writer
  // keeps exactly; a value outside describes no device and is dropped, as a file without one.
  constexpr float kLeastResolution = 0.01f;
  constexpr float kMostResolution = 1e7f;
  float x = 0, y = 0;
  if (page.Rational(kTagXResolution, &x) && page.Rational(kTagYResolution, &y) &&
      x >= kLeastResolution && x <= kMostResolution && y >= kLeastResolution &&
      y <= kMostResolution) {
    extras.resolution_unit = static_cast<uint16_t>(page.Get(kTagResolutionUnit, kUnitInch));
    extras.x_resolution = x;
    extras.y_resolution = y;
    const double per_metre = extras.resolution_unit == kUnitInch         ? 1 / 0.0254
                             : extras.resolution_unit == kUnitCentimetre ? 100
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

// The name of a pixel format the component gave, for a message.
std::string GuidText(const GUID& guid) {
  char name[40];
  std::snprintf(name, sizeof name, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return std::string("{") + name + "}";
}

// Bits per index of an indexed pixel format of the component, or 0 for another format.
int IndexedBits(const GUID& format) {
  if (IsEqualGUID(format, GUID_WICPixelFormat1bppIndexed)) return 1;
  if (IsEqualGUID(format, GUID_WICPixelFormat2bppIndexed)) return 2;
  if (IsEqualGUID(format, GUID_WICPixelFormat4bppIndexed)) return 4;
  if (IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) return 8;
  return 0;
}

unsigned IndexAt(const uint8_t* row, int bits, uint32_t x) {
  switch (bits) {
    case 1:
      return row[x / 8] >> (7 - x % 8) & 1;
    case 2:
      return row[x / 4] >> (6 - 2 * (x % 4)) & 3;
    case 4:
      return row[x / 2] >> (x % 2 == 0 ? 4 : 0) & 0xF;
    default:
      return row[x];
  }
}

void PutIndex(uint8_t* row, int bits, uint32_t x, unsigned index) {
  if (bits == 8) {
    row[x] = static_cast<uint8_t>(index);
    return;
  }
  const int per_byte = 8 / bits;
  const int shift = 8 - bits * (static_cast<int>(x % per_byte) + 1);
  if (x % per_byte == 0) row[x / per_byte] = 0;
  row[x / per_byte] |= static_cast<uint8_t>(index << shift);
}

// Turns the grey levels of every row from black at zero to white at zero, or back; the bits
// past the last pixel are left zero, as the rows' padding is.
void InvertLevels(Bitmap* result) {
  const uint64_t bits = static_cast<uint64_t>(result->width) * result->bits;
  const size_t whole = static_cast<size_t>(bits / 8);
  const unsigned rest = static_cast<unsigned>(bits % 8);
  for (int32_t y = 0; y < result->height; ++y) {
    uint8_t* row = result->rows.data() + static_cast<size_t>(y) * result->stride;
    for (size_t i = 0; i < whole; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    if (rest != 0) row[whole] = static_cast<uint8_t>(~row[whole] & (0xFF00u >> rest));
  }
}

// Decodes the first frame's pixels into result's rows, whose size and kind are set, as the
// file holds them: grey levels as the file's values (either photometric), palette indices,
// blue-green-red and blue-green-red-alpha bytes. The component gives grey pictures black at
// zero, so a min-is-white one has its values turned back.
bool DecodePixels(IWICBitmapFrameDecode* frame, uint16_t photometric, Bitmap* result,
                  std::string* error) {
  WICPixelFormatGUID native = {};
  HRESULT hr = frame->GetPixelFormat(&native);
  UINT width = 0, height = 0;
  if (SUCCEEDED(hr)) hr = frame->GetSize(&width, &height);
  if (FAILED(hr)) {
    *error = WicMessage("bad TIFF data: the pixels cannot be decoded", hr);
    return false;
  }
  if (width != static_cast<UINT>(result->width) || height != static_cast<UINT>(result->height)) {
    *error = "bad TIFF data: the decoder gives " + std::to_string(width) + " x " +
             std::to_string(height);
    return false;
  }
  const UINT stride = static_cast<UINT>(result->stride);
  const UINT size = static_cast<UINT>(result->rows.size());
  const bool grey = photometric == kMinIsWhite || photometric == kMinIsBlack;
  const int bits = result->bits;
  const GUID* direct = nullptr;
  if (result->format == PixelFormat::kRgb24) {
    direct = &GUID_WICPixelFormat24bppBGR;
  } else if (result->format == PixelFormat::kRgb32) {
    direct = &GUID_WICPixelFormat32bppBGRA;
  } else if (grey && bits == 1) {
    direct = &GUID_WICPixelFormatBlackWhite;
  } else if (grey) {
    direct = bits == 2   ? &GUID_WICPixelFormat2bppGray
             : bits == 4 ? &GUID_WICPixelFormat4bppGray
                         : &GUID_WICPixelFormat8bppGray;
  } else if (!grey && IndexedBits(native) == bits) {
    direct = &native;
  }
  if (direct != nullptr && IsEqualGUID(native, *direct)) {
    hr = frame->CopyPixels(nullptr, stride, size, result->rows.data());
    if (FAILED(hr)) {
      *error = WicMessage("bad TIFF data: the pixels cannot be decoded", hr);
      return false;
    }
    if (grey && photometric == kMinIsWhite) InvertLevels(result);
    return true;
  }
  // Otherwise rows are taken one at a time: indices of another width, grey levels through
  // 8-bit grey, colours through the direct format, each converted exactly for 8-bit samples.
  const int native_index_bits = IndexedBits(native);
  ComRef<IWICBitmapSource> converted;
  IWICBitmapSource* source = frame;
  int line_bits = native_index_bits;
  if (grey || direct != nullptr) {
    const GUID& target = grey ? GUID_WICPixelFormat8bppGray : *direct;
    line_bits = grey ? 8 : bits;
    hr = WICConvertBitmapSource(target, frame, converted.Out());
    source = converted.get();
  }
  if (FAILED(hr) || line_bits == 0) {
    *error = "the Windows Imaging Component decodes this TIFF kind (" +
             std::string(PhotometricName(photometric)) + ", " + std::to_string(bits) +
             " bits) to a pixel format this tool does not take (" + GuidText(native) + ")";
    return false;
  }
  std::vector<uint8_t> line;
  const uint64_t line_bytes = RowStride(width, line_bits);
  if (!AllocateBytes(&line, line_bytes)) {
    *error = "not enough memory for " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  const unsigned most = (1u << bits) - 1;
  for (UINT y = 0; y < height; ++y) {
    const WICRect rect = {0, static_cast<INT>(y), static_cast<INT>(width), 1};
    hr = source->CopyPixels(&rect, static_cast<UINT>(line_bytes), static_cast<UINT>(line_bytes),
                            line.data());
    if (FAILED(hr)) {
      *error = WicMessage("bad TIFF data: the pixels cannot be decoded", hr);
      return false;
    }
    uint8_t* row = result->rows.data() + static_cast<size_t>(y) * result->stride;
    if (!grey && direct != nullptr) {
      std::memcpy(row, line.data(), static_cast<size_t>(width) * (bits / 8));
      continue;
    }
    for (UINT x = 0; x < width; ++x) {
      unsigned value = IndexAt(line.data(), line_bits, x);
      if (grey) {
        // Levels below 8 bits come widened by repetition, which this undoes exactly.
        value = value * most / 255;
        if (photometric == kMinIsWhite) value = most - value;
      } else if (value > most) {
        *error = "pixel index " + std::to_string(value) + " lies outside the colour map of " +
                 std::to_string(most + 1) + " colours";
        return false;
      }
      PutIndex(row, bits, x, value);
    }
  }
  return true;
}

bool ReadTiffFile(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap, TiffFacts* facts,
                  std::string* error) {
  std::vector<uint8_t> file;
  if (!ReadWholeInput(input, "TIFF", &file, error)) return false;
  TiffPage page(file.data(), file.size());
  if (!page.Parse(error)) return false;

  TiffFields f;
  Bitmap result;
  result.origin = Origin::kTiff;
  result.top_down = true;
  TiffExtras& extras = result.tiff;
  f.width = static_cast<uint32_t>(page.Get(kTagWidth, 0));
  f.height = static_cast<uint32_t>(page.Get(kTagHeight, 0));
  f.bits = static_cast<uint16_t>(page.Get(kTagBitsPerSample, 1));
  f.samples = static_cast<uint16_t>(page.Get(kTagSamplesPerPixel, 1));
  f.sample_format = static_cast<uint16_t>(page.Get(kTagSampleFormat, kSampleUnsigned));
  f.planar = static_cast<uint16_t>(page.Get(kTagPlanarConfig, kPlanarContiguous));
  extras.compression = static_cast<uint16_t>(page.Get(kTagCompression, kCompressionNone));
  f.has_photometric = page.Find(kTagPhotometric) != nullptr;
  extras.photometric = static_cast<uint16_t>(page.Get(kTagPhotometric, 0));
  if (const Field* extra = page.Find(kTagExtraSamples);
      extra != nullptr && extra->count > 0 && TypeSize(extra->type) <= 4) {
    f.extra_count = static_cast<uint16_t>(extra->count);
    f.extra_type = static_cast<uint16_t>(page.Value(*extra, 0));
  }
  f.tiled = page.Find(kTagTileWidth) != nullptr;
  facts->bits = f.bits;
  facts->samples = f.samples;
  if (page.Find(kTagWidth) == nullptr || page.Find(kTagHeight) == nullptr) {
    *error = "bad TIFF data: the picture's size is missing";
    return false;
  }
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
  if (data_size > 0xFFFFFFFFu) {
    *error = "pixel data of " + std::to_string(data_size) +
             " bytes is more than the Windows Imaging Component copies at once";
    return false;
  }
  if (!CheckStrips(page, file.size(), f.width, f.height, result.bits, extras.compression, error)) {
    return false;
  }
  if (result.bits <= 8 && !SetPalette(page, extras.photometric, &result, error)) return false;
  CarryExtras(page, &result);
  if (!AllocateBytes(&result.rows, data_size)) {
    *error = "not enough memory for " + std::to_string(f.width) + " x " + std::to_string(f.height);
    return false;
  }

  ComScope com;
  if (FAILED(com.status())) {
    *error = WicMessage("cannot start COM", com.status());
    return false;
  }
  ComRef<IWICImagingFactory> factory;
  ComRef<IWICStream> stream;
  ComRef<IWICBitmapDecoder> decoder;
  ComRef<IWICBitmapFrameDecode> frame;
  if (!CreateWicFactory(&factory, error) ||
      !WicStreamOverBytes(factory.get(), file.data(), file.size(), &stream, error)) {
    return false;
  }
  HRESULT hr = factory->CreateDecoder(GUID_ContainerFormatTiff, nullptr, decoder.Out());
  if (FAILED(hr)) {
    *error = WicMessage("cannot read a TIFF file", hr);
    return false;
  }
  hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
  UINT pages = 0;
  if (SUCCEEDED(hr)) hr = decoder->GetFrameCount(&pages);
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, frame.Out());
  if (FAILED(hr)) {
    *error = WicMessage("bad TIFF data: the Windows Imaging Component cannot read the file", hr);
    return false;
  }
  if (!DecodePixels(frame.get(), extras.photometric, &result, error)) return false;
  extras.pages = pages > 0 ? pages : 1;
  if (extras.pages > 1) {
    result.note = "has " + std::to_string(extras.pages) + " pages; only the first is read";
  }
  *bitmap = std::move(result);
  return true;
}

const char* ResolutionUnitName(uint16_t unit) {
  return unit == kUnitInch ? "per inch" : unit == kUnitCentimetre ? "per centimetre" : "";
}

// ---- Writing -------------------------------------------------------------------------------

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

// How the rows go to the component: 1-bit black and white, 8-bit grey levels, 8-bit indices,
// or blue-green-red bytes with or without alpha.
enum class Layout { kBlackWhite, kGrey, kIndexed, kBgr, kBgra };

struct WritePlan {
  Layout layout = Layout::kBgr;
  uint16_t compression = kCompressionLzw;  // as the Compression field says it
  uint16_t predictor = 1;
};

void FillPlan(const Bitmap& bitmap, WritePlan* plan) {
  uint16_t photometric = kPhotometricRgb;
  if (bitmap.origin == Origin::kTiff) {
    photometric = bitmap.tiff.photometric;
    plan->compression = bitmap.tiff.compression;
    plan->predictor = bitmap.tiff.predictor;
  } else if (IsIndexed(bitmap.format) && !HasTransparency(bitmap)) {
    photometric =
        IsExactRamp(bitmap, false) || IsExactRamp(bitmap, true) ? kMinIsBlack : kPhotometricPalette;
    if (bitmap.bits == 1 && photometric == kMinIsBlack) plan->compression = kCompressionCcittFax4;
  }
  if (HasTransparency(bitmap) || bitmap.format == PixelFormat::kRgb32) {
    plan->layout = HasTransparency(bitmap) ? Layout::kBgra : Layout::kBgr;
  } else if (IsIndexed(bitmap.format) && photometric != kPhotometricPalette) {
    plan->layout = bitmap.bits == 1 ? Layout::kBlackWhite : Layout::kGrey;
  } else if (IsIndexed(bitmap.format)) {
    plan->layout = Layout::kIndexed;
  } else {
    plan->layout = Layout::kBgr;
  }
}

// The encoder's option for a compression, the closest where it has none of its own (modified
// Huffman goes as G3, which the check after writing then reports).
WICTiffCompressionOption CompressionOption(const WritePlan& plan) {
  switch (plan.compression) {
    case kCompressionNone:
      return WICTiffCompressionNone;
    case kCompressionCcittRle:
    case kCompressionCcittFax3:
      return WICTiffCompressionCCITT3;
    case kCompressionCcittFax4:
      return WICTiffCompressionCCITT4;
    case kCompressionLzw:
      return plan.predictor == kPredictorHorizontal ? WICTiffCompressionLZWHDifferencing
                                                    : WICTiffCompressionLZW;
    case kCompressionAdobeDeflate:
    case kCompressionDeflate:
      return WICTiffCompressionZIP;
    case kCompressionPackBits:
      return WICTiffCompressionRLE;
    default:
      return WICTiffCompressionLZW;
  }
}

bool SameCompression(uint16_t a, uint16_t b) {
  const auto deflate = [](uint16_t c) {
    return c == kCompressionAdobeDeflate || c == kCompressionDeflate;
  };
  return a == b || (deflate(a) && deflate(b));
}

// Encodes bitmap's pixels with the component into a one-page TIFF stream in memory.
bool EncodePixels(const Bitmap& bitmap, const WritePlan& plan, std::vector<uint8_t>* encoded,
                  std::string* error) {
  const GUID* format = &GUID_WICPixelFormat24bppBGR;
  int bits = 24;
  switch (plan.layout) {
    case Layout::kBlackWhite:
      format = &GUID_WICPixelFormatBlackWhite;
      bits = 1;
      break;
    case Layout::kGrey:
      format = &GUID_WICPixelFormat8bppGray;
      bits = 8;
      break;
    case Layout::kIndexed:
      format = &GUID_WICPixelFormat8bppIndexed;
      bits = 8;
      break;
    case Layout::kBgra:
      format = &GUID_WICPixelFormat32bppBGRA;
      bits = 32;
      break;
    case Layout::kBgr:
      break;
  }
  const uint64_t width = static_cast<uint64_t>(bitmap.width);
  const UINT line_bytes = static_cast<UINT>(RowStride(width, bits));
  std::vector<uint8_t> rgba, line;
  if (!AllocateBytes(&line, line_bytes) || !AllocateBytes(&rgba, 4 * width)) {
    *error = "not enough memory to write a TIFF file";
    return false;
  }
  // The grey level of each index; a 1-bit picture has white (its bit 1) where the level is.
  uint8_t levels[256] = {};
  for (size_t i = 0; i < bitmap.colours() && i < 256; ++i) levels[i] = bitmap.palette[4 * i];

  ComScope com;
  if (FAILED(com.status())) {
    *error = WicMessage("cannot start COM", com.status());
    return false;
  }
  ComRef<IWICImagingFactory> factory;
  if (!CreateWicFactory(&factory, error)) return false;
  ComRef<IStream> stream;
  ComRef<IWICBitmapEncoder> encoder;
  ComRef<IWICBitmapFrameEncode> frame;
  ComRef<IPropertyBag2> options;
  ComRef<IWICPalette> palette;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
  const char* step = "cannot make a stream";
  if (SUCCEEDED(hr)) {
    step = "cannot write a TIFF file";
    hr = factory->CreateEncoder(GUID_ContainerFormatTiff, nullptr, encoder.Out());
  }
  if (SUCCEEDED(hr)) hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
  if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(frame.Out(), options.Out());
  if (SUCCEEDED(hr)) {
    PROPBAG2 option = {};
    option.pstrName = const_cast<LPOLESTR>(L"TiffCompressionMethod");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UI1;
    value.bVal = static_cast<BYTE>(CompressionOption(plan));
    hr = options->Write(1, &option, &value);
    if (FAILED(hr)) step = "cannot write a TIFF file (no compression option)";
  }
  if (SUCCEEDED(hr)) hr = frame->Initialize(options.get());
  if (SUCCEEDED(hr)) hr = frame->SetSize(static_cast<UINT>(bitmap.width), bitmap.height);
  WICPixelFormatGUID asked = *format;
  if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&asked);
  if (SUCCEEDED(hr) && !IsEqualGUID(asked, *format)) {
    *error = "cannot write a TIFF file: the Windows Imaging Component gives the pixel format " +
             GuidText(asked) + " for " + GuidText(*format);
    return false;
  }
  if (SUCCEEDED(hr)) {
    // The resolution goes in dots per inch, the unit the component writes.
    double x = 0, y = 0;
    const TiffExtras& extras = bitmap.tiff;
    if (bitmap.origin == Origin::kTiff && extras.resolution_unit != 0) {
      const double scale = extras.resolution_unit == kUnitCentimetre ? 2.54 : 1;
      if (extras.resolution_unit != kUnitNone) {
        x = extras.x_resolution * scale;
        y = extras.y_resolution * scale;
      }
    } else if (bitmap.origin != Origin::kTiff && bitmap.x_density > 0 && bitmap.y_density > 0) {
      x = bitmap.x_density * 0.0254;
      y = bitmap.y_density * 0.0254;
    }
    if (x > 0 && y > 0) hr = frame->SetResolution(x, y);
  }
  ComRef<IWICColorContext> profile;
  if (SUCCEEDED(hr) && bitmap.origin == Origin::kTiff && !bitmap.tiff.icc_profile.empty()) {
    const std::vector<uint8_t>& icc = bitmap.tiff.icc_profile;
    hr = factory->CreateColorContext(profile.Out());
    if (SUCCEEDED(hr)) {
      hr = profile->InitializeFromMemory(icc.data(), static_cast<UINT>(icc.size()));
    }
    IWICColorContext* contexts[1] = {profile.get()};
    if (SUCCEEDED(hr)) hr = frame->SetColorContexts(1, contexts);
    // An encoder without profiles writes none, which the check after writing reports.
    if (hr == E_NOTIMPL) hr = S_OK;
    if (FAILED(hr)) step = "cannot write a TIFF file with an ICC profile";
  }
  if (SUCCEEDED(hr) && bitmap.origin == Origin::kTiff &&
      bitmap.tiff.orientation != kOrientationTopLeft) {
    // The orientation tag, kept as read and not applied, goes through the frame's metadata; an
    // encoder without a metadata writer leaves it out, which the check after writing reports.
    ComRef<IWICMetadataQueryWriter> metadata;
    if (SUCCEEDED(frame->GetMetadataQueryWriter(metadata.Out()))) {
      PROPVARIANT value;
      PropVariantInit(&value);
      value.vt = VT_UI2;
      value.uiVal = bitmap.tiff.orientation;
      metadata->SetMetadataByName(L"/ifd/{ushort=274}", &value);
    }
  }
  if (SUCCEEDED(hr) && plan.layout == Layout::kIndexed) {
    WICColor colours[256];
    const UINT count = static_cast<UINT>(bitmap.colours() < 256 ? bitmap.colours() : 256);
    for (UINT i = 0; i < count; ++i) {
      const uint8_t* c = bitmap.palette.data() + 4 * i;
      colours[i] = 0xFF000000u | static_cast<uint32_t>(c[2]) << 16 | c[1] << 8 | c[0];
    }
    hr = factory->CreatePalette(palette.Out());
    if (SUCCEEDED(hr)) hr = palette->InitializeCustom(colours, count);
    if (SUCCEEDED(hr)) hr = frame->SetPalette(palette.get());
  }
  for (int32_t y = 0; SUCCEEDED(hr) && y < bitmap.height; ++y) {
    // The picture's top row first: the last file row of a bottom-up BMP.
    const int32_t file_row = bitmap.top_down ? y : bitmap.height - 1 - y;
    const uint8_t* row = bitmap.rows.data() + static_cast<size_t>(file_row) * bitmap.stride;
    switch (plan.layout) {
      case Layout::kBlackWhite:
        std::memset(line.data(), 0, line_bytes);
        for (uint32_t x = 0; x < width; ++x) {
          PutIndex(line.data(), 1, x, levels[IndexAt(row, 1, x)] >= 128 ? 1 : 0);
        }
        break;
      case Layout::kGrey:
      case Layout::kIndexed:
        for (uint32_t x = 0; x < width; ++x) {
          const unsigned index = IndexAt(row, bitmap.bits, x);
          line[x] = plan.layout == Layout::kGrey ? levels[index] : static_cast<uint8_t>(index);
        }
        break;
      case Layout::kBgr:
      case Layout::kBgra:
        if (bitmap.format == PixelFormat::kRgb24 && plan.layout == Layout::kBgr) {
          std::memcpy(line.data(), row, 3 * static_cast<size_t>(width));
          break;
        }
        RowToRgba(bitmap, row, rgba.data());
        for (uint32_t x = 0; x < width; ++x) {
          const uint8_t* p = &rgba[4 * static_cast<size_t>(x)];
          uint8_t* q = &line[(plan.layout == Layout::kBgra ? 4 : 3) * static_cast<size_t>(x)];
          q[0] = p[2];
          q[1] = p[1];
          q[2] = p[0];
          if (plan.layout == Layout::kBgra) q[3] = p[3];
        }
        break;
    }
    hr = frame->WritePixels(1, line_bytes, line_bytes, line.data());
  }
  if (SUCCEEDED(hr)) hr = frame->Commit();
  if (SUCCEEDED(hr)) hr = encoder->Commit();
  if (FAILED(hr)) {
    *error = WicMessage(step, hr);
    return false;
  }
  return StreamBytes(stream.get(), encoded, error);
}

// What the written page holds otherwise than asked, as "ignored the compression asked (LZW)
// and wrote the file uncompressed, dropped the ICC profile"; "" when it holds what was asked.
std::string WrittenDifferences(const Bitmap& bitmap, const WritePlan& plan, const TiffPage& page) {
  std::vector<std::string> parts;
  const uint16_t written = static_cast<uint16_t>(page.Get(kTagCompression, kCompressionNone));
  if (!SameCompression(written, plan.compression)) {
    parts.push_back("ignored the compression asked (" + CompressionText(plan.compression) +
                    ") and wrote " +
                    (written == kCompressionNone ? std::string("the file uncompressed")
                                                 : CompressionText(written)));
  }
  if (bitmap.origin == Origin::kTiff) {
    const std::vector<uint8_t>& icc = bitmap.tiff.icc_profile;
    const Field* profile = page.Find(kTagIccProfile);
    if (!icc.empty() && (profile == nullptr || profile->count != icc.size() ||
                         std::memcmp(page.data() + profile->at, icc.data(), icc.size()) != 0)) {
      parts.push_back("dropped the ICC profile");
    }
    const uint16_t orientation = bitmap.tiff.orientation;
    if (orientation != kOrientationTopLeft &&
        page.Get(kTagOrientation, kOrientationTopLeft) != orientation) {
      parts.push_back("dropped the orientation tag (" + std::to_string(orientation) + ")");
    }
  }
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  }
  return text;
}

}  // namespace

bool TiffSupported() {
  return true;
}

// The Windows Imaging Component has no version of its own.
std::string TiffLibraryVersion() {
  return "Windows Imaging Component";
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

bool WriteTiff(std::FILE* file, const Bitmap& bitmap, const WriteSettings& settings,
               std::string* error) {
  WritePlan plan;
  FillPlan(bitmap, &plan);
  std::vector<uint8_t> encoded;
  if (!EncodePixels(bitmap, plan, &encoded, error)) return false;
  // The compression written, read back: an encoder may ignore the option.
  TiffPage page(encoded.data(), encoded.size());
  if (encoded.size() < 4 || !HasTiffSignature(encoded.data(), encoded.size()) ||
      !page.Parse(error)) {
    *error = "cannot write a TIFF file: the Windows Imaging Component wrote an unexpected stream";
    return false;
  }
  const std::string differences = WrittenDifferences(bitmap, plan, page);
  if (!differences.empty() && settings.note != nullptr) {
    *settings.note = "the Windows Imaging Component " + differences + "; the pixels are the same";
  }
  if (std::fwrite(encoded.data(), 1, encoded.size(), file) != encoded.size()) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace z32
