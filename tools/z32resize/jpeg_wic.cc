// Reading and writing JPEG files on Windows through the Windows Imaging Component, so that the
// Windows tool needs no JPEG library of its own. The component decodes and encodes the pixels;
// the marker segments before them (JFIF density, EXIF data, ICC profile, the frame's colour
// space) are read from the file and written into the output here, as the component drops or
// changes some of them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "bytes.h"
#include "jpeg_common.h"
#include "jpeg_io.h"
#include "jpeg_wic_parse.h"
#include "pixels.h"
#include "scale.h"
#include "wic_codec.h"

namespace z32 {

namespace {

uint16_t LoadBe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Carries the ICC profile, the EXIF data and the JFIF density into result->jpeg, and the
// density in pixels per metre.
void CarryExtras(const JpegHeader& h, Bitmap* result) {
  JpegExtras& extras = result->jpeg;
  extras.icc_profile = h.icc;
  extras.exif = h.exif;
  extras.has_jfif = h.has_jfif;
  if (h.has_jfif) CarryJpegDensity(h.density_unit, h.x_density, h.y_density, result);
}

// Decodes the pixels of file with the component into result's rows: 8-bit grey levels or
// blue-green-red triples, top row first.
bool DecodePixels(const std::vector<uint8_t>& file, bool grey, Bitmap* result, std::string* error) {
  WicDecoding d;
  if (!BeginWicDecoding(file.data(), file.size(), &d, error)) return false;
  ComRef<IWICBitmapSource> converted;
  HRESULT hr = d.factory->CreateDecoder(GUID_ContainerFormatJpeg, nullptr, d.decoder.Out());
  if (SUCCEEDED(hr)) hr = d.decoder->Initialize(d.stream.get(), WICDecodeMetadataCacheOnDemand);
  if (SUCCEEDED(hr)) hr = d.decoder->GetFrame(0, d.frame.Out());
  UINT width = 0, height = 0;
  if (SUCCEEDED(hr)) hr = d.frame->GetSize(&width, &height);
  if (FAILED(hr)) {
    *error = WicMessage("bad JPEG data", hr);
    return false;
  }
  if (width != static_cast<UINT>(result->width) || height != static_cast<UINT>(result->height)) {
    *error = "bad JPEG data: the Windows Imaging Component decodes " + std::to_string(width) +
             " x " + std::to_string(height) + " pixels, the frame says " +
             std::to_string(result->width) + " x " + std::to_string(result->height);
    return false;
  }
  const WICPixelFormatGUID& wanted =
      grey ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat24bppBGR;
  hr = WICConvertBitmapSource(wanted, d.frame.get(), converted.Out());
  if (FAILED(hr)) {
    *error = WicMessage("bad JPEG data", hr);
    return false;
  }
  const uint64_t data_size = static_cast<uint64_t>(result->stride) * height;
  if (data_size > 0xFFFFFFFFu) {
    *error = "pixel data of " + std::to_string(data_size) +
             " bytes is more than the Windows Imaging Component copies at once";
    return false;
  }
  hr = converted->CopyPixels(nullptr, static_cast<UINT>(result->stride),
                             static_cast<UINT>(data_size), result->rows.data());
  if (FAILED(hr)) {
    *error = WicMessage("bad JPEG data", hr);
    return false;
  }
  return true;
}

bool ReadJpegFile(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap, JpegHeader* h,
                  std::string* error) {
  std::vector<uint8_t> file;
  if (!ReadWholeInput(input, "JPEG", &file, error)) return false;
  if (!WalkMarkers(file, h, error)) return false;
  Bitmap result;
  result.origin = Origin::kJpeg;
  result.width = static_cast<int32_t>(h->width);
  result.height = static_cast<int32_t>(h->height);
  result.top_down = true;
  const bool grey = h->space == Space::kGrey;
  if (grey) {
    // Grey levels are held as indices into an even ramp, as a grey BMP holds them.
    result.bits = 8;
    result.format = PixelFormat::kIndex8;
    result.palette.resize(4 * 256);
    for (int i = 0; i < 256; ++i) {
      result.palette[4 * i] = result.palette[4 * i + 1] = result.palette[4 * i + 2] =
          static_cast<uint8_t>(i);
    }
  } else if ((h->space == Space::kYCbCr || h->space == Space::kRgb) && h->components == 3) {
    result.bits = 24;
    result.format = PixelFormat::kRgb24;
  } else {
    *error = std::string(SpaceName(h->space)) + " JPEG files with " +
             std::to_string(h->components) + " components are not supported (grey and colour are)";
    return false;
  }
  result.stride = static_cast<size_t>(RowStride(h->width, result.bits));
  const uint64_t data_size = static_cast<uint64_t>(result.stride) * h->height;
  if (data_size > max_pixel_bytes) {
    *error = PixelLimitMessage(h->width, h->height, result.bits, data_size, max_pixel_bytes);
    return false;
  }
  CarryExtras(*h, &result);
  if (!AllocateBytes(&result.rows, data_size)) {
    *error = "not enough memory for " + std::to_string(result.width) + " x " +
             std::to_string(result.height);
    return false;
  }
  if (!DecodePixels(file, grey, &result, error)) return false;
  *bitmap = std::move(result);
  return true;
}

// ---- Writing -------------------------------------------------------------------------------

void AppendMarker(std::vector<uint8_t>* out, uint8_t marker, const uint8_t* name, size_t name_size,
                  const uint8_t* data, size_t count) {
  const size_t length = 2 + name_size + count;
  out->insert(out->end(),
              {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  out->insert(out->end(), name, name + name_size);
  out->insert(out->end(), data, data + count);
}

// The start of the output: the start-of-image marker, then the JFIF, EXIF and ICC profile
// markers in the order JPEG libraries write them.
void AppendHeaderMarkers(const JpegPlan& plan, std::vector<uint8_t>* out) {
  out->insert(out->end(), {0xFF, 0xD8});
  if (plan.write_jfif) {
    const uint8_t jfif[9] = {1,
                             1,  // version 1.01
                             plan.density_unit,
                             static_cast<uint8_t>(plan.x_density >> 8),
                             static_cast<uint8_t>(plan.x_density),
                             static_cast<uint8_t>(plan.y_density >> 8),
                             static_cast<uint8_t>(plan.y_density),
                             0,
                             0};  // no thumbnail
    AppendMarker(out, 0xE0, kJfifName, sizeof kJfifName, jfif, sizeof jfif);
  }
  if (plan.exif != nullptr) {
    AppendMarker(out, 0xE1, nullptr, 0, plan.exif->data(), plan.exif->size());
  }
  if (plan.icc != nullptr) {
    const std::vector<uint8_t>& icc = *plan.icc;
    const size_t markers = (icc.size() + kMaxIccChunk - 1) / kMaxIccChunk;
    for (size_t i = 0; i < markers; ++i) {
      uint8_t name[kIccHeader];
      std::memcpy(name, kIccName, sizeof kIccName);
      name[sizeof kIccName] = static_cast<uint8_t>(i + 1);
      name[sizeof kIccName + 1] = static_cast<uint8_t>(markers);
      const size_t start = i * kMaxIccChunk;
      const size_t count = icc.size() - start < kMaxIccChunk ? icc.size() - start : kMaxIccChunk;
      AppendMarker(out, 0xE2, name, sizeof name, icc.data() + start, count);
    }
  }
}

// The luminance quantization table of JPEG's example tables, in the natural order.
const uint8_t kLuminanceTable[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                     58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                     22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                     77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                     103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
// The natural index of each coefficient in the zigzag order that tables are stored in.
const uint8_t kNaturalOrder[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// True when table (64 entries, zigzag order) is the luminance table scaled for quality as
// JPEG encoders scale it, each entry kept within 1 to 255.
bool IsLuminanceTableFor(const uint16_t* table, int quality) {
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  for (int i = 0; i < 64; ++i) {
    int value = (kLuminanceTable[kNaturalOrder[i]] * scale + 50) / 100;
    value = value < 1 ? 1 : value > 255 ? 255 : value;
    if (table[i] != value) return false;
  }
  return true;
}

// Checks that the encoder quantized the luminance for the quality asked: an encoder that
// ignores the quality option would otherwise pass unseen. Its first table 0 is checked.
bool CheckQuality(const std::vector<uint8_t>& encoded, int quality, std::string* error) {
  size_t pos = 2;
  while (pos + 4 <= encoded.size() && encoded[pos] == 0xFF && encoded[pos + 1] != 0xDA) {
    const size_t length = LoadBe16(&encoded[pos + 2]);
    const size_t end = pos + 2 + length;
    if (length < 2 || end > encoded.size()) break;
    if (encoded[pos + 1] == 0xDB) {
      size_t at = pos + 4;
      while (at < end) {
        const bool wide = encoded[at] >> 4 != 0;
        const int id = encoded[at] & 15;
        const size_t bytes = wide ? 128 : 64;
        if (end - at - 1 < bytes) break;
        uint16_t table[64];
        for (int i = 0; i < 64; ++i) {
          table[i] = wide ? LoadBe16(&encoded[at + 1 + 2 * i]) : encoded[at + 1 + i];
        }
        if (id == 0) {
          if (IsLuminanceTableFor(table, quality)) return true;
          int used = 0;
          for (int q = 1; q <= 100 && used == 0; ++q) {
            if (IsLuminanceTableFor(table, q)) used = q;
          }
          *error =
              "cannot write a JPEG file at quality " + std::to_string(quality) +
              ": the Windows Imaging Component ignored the quality asked and wrote " +
              (used > 0 ? "quality " + std::to_string(used) : std::string("tables of its own"));
          return false;
        }
        at += 1 + bytes;
      }
    }
    pos = end;
  }
  *error = "cannot write a JPEG file: the Windows Imaging Component wrote no quantization table";
  return false;
}

// Keeps what the encoder wrote from its first table or frame marker on, dropping the
// start-of-image marker and the application and comment markers before it, which
// AppendHeaderMarkers writes itself.
bool AppendCodedPart(const std::vector<uint8_t>& encoded, std::vector<uint8_t>* out,
                     std::string* error) {
  size_t pos = 2;
  if (encoded.size() < 4 || encoded[0] != 0xFF || encoded[1] != 0xD8) pos = encoded.size();
  while (pos + 4 <= encoded.size() && encoded[pos] == 0xFF) {
    const uint8_t marker = encoded[pos + 1];
    if (!((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)) {
      out->insert(out->end(), encoded.begin() + static_cast<std::ptrdiff_t>(pos), encoded.end());
      return true;
    }
    pos += 2 + LoadBe16(&encoded[pos + 2]);
  }
  *error = "cannot write a JPEG file: the Windows Imaging Component wrote an unexpected stream";
  return false;
}

// Encodes bitmap's pixels with the component into a JPEG stream in memory.
bool EncodePixels(const Bitmap& bitmap, const JpegPlan& plan, std::vector<uint8_t>* encoded,
                  std::string* error) {
  const UINT line_bytes = static_cast<UINT>(RowStride(bitmap.width, plan.grey ? 8 : 24));
  std::vector<uint8_t> rgba, line;
  if (!AllocateBytes(&line, line_bytes) ||
      !AllocateBytes(&rgba, 4 * static_cast<uint64_t>(bitmap.width))) {
    *error = "not enough memory to write a JPEG file";
    return false;
  }
  WicEncoderOption option;
  option.name = L"ImageQuality";
  option.value.vt = VT_R4;
  option.value.fltVal = static_cast<float>(plan.quality) / 100.0f;
  option.failure = "cannot write a JPEG file (no quality option)";
  const WICPixelFormatGUID& format =
      plan.grey ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat24bppBGR;
  WicEncoding encoding;
  if (!BeginWicEncoding(GUID_ContainerFormatJpeg, "cannot write a JPEG file", &option,
                        static_cast<UINT>(bitmap.width), static_cast<UINT>(bitmap.height), format,
                        &encoding, error)) {
    return false;
  }
  HRESULT& hr = encoding.hr;
  if (SUCCEEDED(hr) && !IsEqualGUID(encoding.given, format)) {
    *error = std::string("cannot write a JPEG file: the Windows Imaging Component writes no ") +
             (plan.grey ? "grey" : "colour") + " JPEG files";
    return false;
  }
  for (int32_t y = 0; SUCCEEDED(hr) && y < bitmap.height; ++y) {
    const uint8_t* row = JpegLine(bitmap, plan, y, rgba.data(), line.data());
    hr = encoding.frame->WritePixels(1, line_bytes, line_bytes, const_cast<BYTE*>(row));
  }
  return FinishWicEncoding(&encoding, encoded, error);
}

}  // namespace

bool JpegSupported() {
  return true;
}

// The Windows Imaging Component has no version of its own.
std::string JpegLibraryVersion() {
  return "Windows Imaging Component";
}

bool ReadJpeg(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap, std::string* error) {
  JpegHeader h;
  return ReadJpegFile(input, max_pixel_bytes, bitmap, &h, error);
}

bool DescribeJpeg(InputFile* input, uint64_t max_pixel_bytes, std::string* text,
                  std::string* error) {
  Bitmap bitmap;
  JpegHeader h;
  if (!ReadJpegFile(input, max_pixel_bytes, &bitmap, &h, error)) return false;
  *text = JpegInfoText(bitmap, SpaceName(h.space), h.components, h.progressive);
  return true;
}

bool WriteJpeg(std::FILE* file, const Bitmap& bitmap, const WriteSettings&, std::string* error) {
  JpegPlan plan;
  PlanJpeg(bitmap, 255 * kMaxIccChunk, &plan);
  std::vector<uint8_t> encoded, out;
  if (!EncodePixels(bitmap, plan, &encoded, error) || !CheckQuality(encoded, plan.quality, error)) {
    return false;
  }
  AppendHeaderMarkers(plan, &out);
  if (!AppendCodedPart(encoded, &out, error)) return false;
  if (std::fwrite(out.data(), 1, out.size(), file) != out.size()) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace z32
