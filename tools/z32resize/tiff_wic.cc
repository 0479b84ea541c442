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
#include "tiff_common.h"
#include "tiff_io.h"
#include "tiff_page.h"
#include "wic_codec.h"

namespace z32 {

namespace {

// ---- Reading -------------------------------------------------------------------------------

// Sets the palette of an indexed picture: grey levels, even either way up, or the colour map.
bool SetPalette(const TiffPage& page, uint16_t photometric, Bitmap* result, std::string* error) {
  if (photometric == kTiffPhotometricPalette) {
    const size_t count = size_t{1} << result->bits;
    const Field* f = page.Find(kTagColourMap);
    if (f == nullptr || f->type != 3 || f->count != 3 * count) {
      *error = kTiffNoColourMap;
      return false;
    }
    std::vector<uint16_t>& map = result->tiff.colour_map;
    map.resize(3 * count);
    for (uint32_t i = 0; i < 3 * count; ++i) map[i] = static_cast<uint16_t>(page.Value(*f, i));
  }
  SetTiffPalette(photometric, result);
  return true;
}

// Carries the fields a TIFF output keeps, and the resolution in pixels per metre.
void CarryExtras(const TiffPage& page, Bitmap* result) {
  TiffExtras& extras = result->tiff;
  extras.fill_order = static_cast<uint16_t>(page.Get(kTagFillOrder, 1));
  extras.orientation = static_cast<uint16_t>(page.Get(kTagOrientation, kTiffOrientationTopLeft));
  if (TiffUsesPredictor(extras.compression)) {
    extras.predictor = static_cast<uint16_t>(page.Get(kTagPredictor, 1));
  }
  if (extras.compression == kTiffCompressionCcittFax3) {
    extras.group3_options = static_cast<uint32_t>(page.Get(kTagGroup3Options, 0));
  }
  if (const Field* icc = page.Find(kTagIccProfile); icc != nullptr && TypeSize(icc->type) == 1) {
    const uint8_t* bytes = page.data() + icc->at;
    extras.icc_profile.assign(bytes, bytes + icc->count);
  }
  float x = 0, y = 0;
  if (page.Rational(kTagXResolution, &x) && page.Rational(kTagYResolution, &y)) {
    KeepTiffResolution(x, y, static_cast<uint16_t>(page.Get(kTagResolutionUnit, kTiffUnitInch)),
                       result);
  }
}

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
  const bool grey = photometric == kTiffMinIsWhite || photometric == kTiffMinIsBlack;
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
    if (grey && photometric == kTiffMinIsWhite) InvertLevels(result);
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
             std::string(TiffPhotometricName(photometric)) + ", " + std::to_string(bits) +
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
        if (photometric == kTiffMinIsWhite) value = most - value;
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
  f.sample_format = static_cast<uint16_t>(page.Get(kTagSampleFormat, kTiffSampleUnsigned));
  f.planar = static_cast<uint16_t>(page.Get(kTagPlanarConfig, kTiffPlanarContiguous));
  extras.compression = static_cast<uint16_t>(page.Get(kTagCompression, kTiffCompressionNone));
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
  if (!BeginTiffBitmap(f, extras.compression, extras.photometric, max_pixel_bytes, &result,
                       error)) {
    return false;
  }
  const uint64_t data_size = static_cast<uint64_t>(result.stride) * f.height;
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

  WicDecoding d;
  if (!BeginWicDecoding(file.data(), file.size(), &d, error)) return false;
  HRESULT hr = d.factory->CreateDecoder(GUID_ContainerFormatTiff, nullptr, d.decoder.Out());
  if (FAILED(hr)) {
    *error = WicMessage("cannot read a TIFF file", hr);
    return false;
  }
  hr = d.decoder->Initialize(d.stream.get(), WICDecodeMetadataCacheOnDemand);
  UINT pages = 0;
  if (SUCCEEDED(hr)) hr = d.decoder->GetFrameCount(&pages);
  if (SUCCEEDED(hr)) hr = d.decoder->GetFrame(0, d.frame.Out());
  if (FAILED(hr)) {
    *error = WicMessage("bad TIFF data: the Windows Imaging Component cannot read the file", hr);
    return false;
  }
  if (!DecodePixels(d.frame.get(), extras.photometric, &result, error)) return false;
  NoteTiffPages(pages > 0 ? pages : 1, &result);
  *bitmap = std::move(result);
  return true;
}

// ---- Writing -------------------------------------------------------------------------------

// How the rows go to the component: 1-bit black and white, 8-bit grey levels, 8-bit indices,
// or blue-green-red bytes with or without alpha.
enum class Layout { kBlackWhite, kGrey, kIndexed, kBgr, kBgra };

struct WritePlan {
  Layout layout = Layout::kBgr;
  uint16_t compression = kTiffCompressionLzw;  // as the Compression field says it
  uint16_t predictor = 1;
};

void FillPlan(const Bitmap& bitmap, WritePlan* plan) {
  uint16_t photometric = kTiffPhotometricRgb;
  if (bitmap.origin == Origin::kTiff) {
    photometric = bitmap.tiff.photometric;
    plan->compression = bitmap.tiff.compression;
    plan->predictor = bitmap.tiff.predictor;
  } else if (IsIndexedFormat(bitmap.format) && !HasTransparency(bitmap)) {
    photometric = IsTiffGreyRamp(bitmap, false) || IsTiffGreyRamp(bitmap, true)
                      ? kTiffMinIsBlack
                      : kTiffPhotometricPalette;
    if (bitmap.bits == 1 && photometric == kTiffMinIsBlack) {
      plan->compression = kTiffCompressionCcittFax4;
    }
  }
  if (HasTransparency(bitmap) || bitmap.format == PixelFormat::kRgb32) {
    plan->layout = HasTransparency(bitmap) ? Layout::kBgra : Layout::kBgr;
  } else if (IsIndexedFormat(bitmap.format) && photometric != kTiffPhotometricPalette) {
    plan->layout = bitmap.bits == 1 ? Layout::kBlackWhite : Layout::kGrey;
  } else if (IsIndexedFormat(bitmap.format)) {
    plan->layout = Layout::kIndexed;
  } else {
    plan->layout = Layout::kBgr;
  }
}

// The encoder's option for a compression, the closest where it has none of its own (modified
// Huffman goes as G3, which the check after writing then reports).
WICTiffCompressionOption CompressionOption(const WritePlan& plan) {
  switch (plan.compression) {
    case kTiffCompressionNone:
      return WICTiffCompressionNone;
    case kTiffCompressionCcittRle:
    case kTiffCompressionCcittFax3:
      return WICTiffCompressionCCITT3;
    case kTiffCompressionCcittFax4:
      return WICTiffCompressionCCITT4;
    case kTiffCompressionLzw:
      return plan.predictor == kTiffPredictorHorizontal ? WICTiffCompressionLZWHDifferencing
                                                        : WICTiffCompressionLZW;
    case kTiffCompressionAdobeDeflate:
    case kTiffCompressionDeflate:
      return WICTiffCompressionZIP;
    case kTiffCompressionPackBits:
      return WICTiffCompressionRLE;
    default:
      return WICTiffCompressionLZW;
  }
}

bool SameCompression(uint16_t a, uint16_t b) {
  const auto deflate = [](uint16_t c) {
    return c == kTiffCompressionAdobeDeflate || c == kTiffCompressionDeflate;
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

  WicEncoderOption option;
  option.name = L"TiffCompressionMethod";
  option.value.vt = VT_UI1;
  option.value.bVal = static_cast<BYTE>(CompressionOption(plan));
  option.failure = "cannot write a TIFF file (no compression option)";
  WicEncoding encoding;
  if (!BeginWicEncoding(GUID_ContainerFormatTiff, "cannot write a TIFF file", &option,
                        static_cast<UINT>(bitmap.width), static_cast<UINT>(bitmap.height), *format,
                        &encoding, error)) {
    return false;
  }
  HRESULT& hr = encoding.hr;
  const char*& step = encoding.step;
  IWICImagingFactory* factory = encoding.factory.get();
  IWICBitmapFrameEncode* frame = encoding.frame.get();
  ComRef<IWICPalette> palette;
  if (SUCCEEDED(hr) && !IsEqualGUID(encoding.given, *format)) {
    *error = "cannot write a TIFF file: the Windows Imaging Component gives the pixel format " +
             GuidText(encoding.given) + " for " + GuidText(*format);
    return false;
  }
  if (SUCCEEDED(hr)) {
    // The resolution goes in dots per inch, the unit the component writes.
    double x = 0, y = 0;
    const TiffExtras& extras = bitmap.tiff;
    if (bitmap.origin == Origin::kTiff && extras.resolution_unit != 0) {
      const double scale = extras.resolution_unit == kTiffUnitCentimetre ? 2.54 : 1;
      if (extras.resolution_unit != kTiffUnitNone) {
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
      bitmap.tiff.orientation != kTiffOrientationTopLeft) {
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
  return FinishWicEncoding(&encoding, encoded, error);
}

// What the written page holds otherwise than asked, as "ignored the compression asked (LZW)
// and wrote the file uncompressed, dropped the ICC profile"; "" when it holds what was asked.
std::string WrittenDifferences(const Bitmap& bitmap, const WritePlan& plan, const TiffPage& page) {
  std::vector<std::string> parts;
  const uint16_t written = static_cast<uint16_t>(page.Get(kTagCompression, kTiffCompressionNone));
  if (!SameCompression(written, plan.compression)) {
    parts.push_back("ignored the compression asked (" + TiffCompressionText(plan.compression) +
                    ") and wrote " +
                    (written == kTiffCompressionNone ? std::string("the file uncompressed")
                                                     : TiffCompressionText(written)));
  }
  if (bitmap.origin == Origin::kTiff) {
    const std::vector<uint8_t>& icc = bitmap.tiff.icc_profile;
    const Field* profile = page.Find(kTagIccProfile);
    if (!icc.empty() && (profile == nullptr || profile->count != icc.size() ||
                         std::memcmp(page.data() + profile->at, icc.data(), icc.size()) != 0)) {
      parts.push_back("dropped the ICC profile");
    }
    const uint16_t orientation = bitmap.tiff.orientation;
    if (orientation != kTiffOrientationTopLeft &&
        page.Get(kTagOrientation, kTiffOrientationTopLeft) != orientation) {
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
  *text = TiffInfoText(bitmap, facts);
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
