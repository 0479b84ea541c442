// Reading and writing PNG files on Windows through the Windows Imaging Component, so that the
// Windows tool needs no PNG library of its own. The component decodes and encodes the pixels;
// the chunks beside them (palette, transparency, colour space, resolution) are read from the
// file and written into the output here, as the component would drop or change some of them.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "bytes.h"
#include "pixels.h"
#include "png_common.h"
#include "png_io.h"
#include "png_wic_parse.h"
#include "scale.h"
#include "wic_codec.h"

namespace z32 {

const char kNoPngSupport[] = "PNG support not built";

namespace {

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t LoadBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void AppendBe32(std::vector<uint8_t>* out, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  out->insert(out->end(), b, b + 4);
}

void AppendBe16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}

void AppendChunk(std::vector<uint8_t>* out, const char* type, const uint8_t* data, size_t count) {
  AppendBe32(out, static_cast<uint32_t>(count));
  const size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data, data + count);
  AppendBe32(out, PngCrc32(out->data() + start, count + 4));
}

void AppendChunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
  AppendChunk(out, type, data.data(), data.size());
}

// ---- Reading the chunks ------------------------------------------------------------------

// The ICC profile the component inflated from the iCCP chunk, when it is whole: the size its
// header gives is the size found, and at most kMaxChunkBytes.
void ReadProfile(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, PngExtras* png,
                 const std::string& name) {
  ComRef<IWICColorContext> context;
  if (FAILED(factory->CreateColorContext(context.Out()))) return;
  IWICColorContext* contexts[1] = {context.get()};
  UINT count = 0;
  if (FAILED(frame->GetColorContexts(1, contexts, &count)) || count < 1) return;
  WICColorContextType type = WICColorContextExifColorSpace;
  if (FAILED(context->GetType(&type)) || type != WICColorContextProfile) return;
  UINT size = 0;
  if (FAILED(context->GetProfileBytes(0, nullptr, &size)) || size < 132 || size > kMaxChunkBytes) {
    return;
  }
  std::vector<uint8_t> profile;
  if (!AllocateBytes(&profile, size)) return;
  UINT got = 0;
  if (FAILED(context->GetProfileBytes(size, profile.data(), &got)) || got != size ||
      LoadBe32(profile.data()) != size) {
    return;
  }
  png->icc_name = name;
  png->icc_profile = std::move(profile);
}

// Copies frame's pixels into result->rows in the layout SetPngPixelKind chose. The component
// gives each kind in a format of its own: the one of the file's kind where it has one, which is
// copied as it is, or 32-bit BGRA (grey with a colour key, grey and alpha), from which the
// file's samples are taken back exactly.
bool DecodePixels(IWICBitmapFrameDecode* frame, const PngHeader& h, Bitmap* result,
                  std::string* error) {
  WICPixelFormatGUID native = {};
  HRESULT hr = frame->GetPixelFormat(&native);
  UINT width = 0, height = 0;
  if (SUCCEEDED(hr)) hr = frame->GetSize(&width, &height);
  if (FAILED(hr)) {
    *error = WicMessage("bad PNG data", hr);
    return false;
  }
  if (width != h.width || height != h.height) {
    *error =
        "bad PNG data: the decoder gives " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  const GUID* direct = nullptr;
  switch (h.colour_type) {
    case kPngPalette:
      direct = h.bit_depth == 1   ? &GUID_WICPixelFormat1bppIndexed
               : h.bit_depth == 2 ? &GUID_WICPixelFormat2bppIndexed
               : h.bit_depth == 4 ? &GUID_WICPixelFormat4bppIndexed
                                  : &GUID_WICPixelFormat8bppIndexed;
      break;
    case kPngGrey:
      direct = h.bit_depth == 1   ? &GUID_WICPixelFormatBlackWhite
               : h.bit_depth == 2 ? &GUID_WICPixelFormat2bppGray
               : h.bit_depth == 4 ? &GUID_WICPixelFormat4bppGray
                                  : &GUID_WICPixelFormat8bppGray;
      break;
    case kPngRgb:
      direct = &GUID_WICPixelFormat24bppBGR;
      break;
    case kPngRgba:
      direct = &GUID_WICPixelFormat32bppBGRA;
      break;
    default:
      break;
  }
  const UINT stride = static_cast<UINT>(result->stride);
  if (direct != nullptr && IsEqualGUID(native, *direct)) {
    hr = frame->CopyPixels(nullptr, stride, static_cast<UINT>(result->rows.size()),
                           result->rows.data());
    if (FAILED(hr)) {
      *error = WicMessage("bad PNG data", hr);
      return false;
    }
    return true;
  }
  // Any other format is converted to 32-bit BGRA, exactly for samples of 8 bits or fewer.
  ComRef<IWICBitmapSource> converted;
  IWICBitmapSource* source = frame;
  if (!IsEqualGUID(native, GUID_WICPixelFormat32bppBGRA) && h.colour_type != kPngPalette) {
    hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame, converted.Out());
    source = converted.get();
  }
  if (h.colour_type == kPngPalette || FAILED(hr)) {
    char name[40];
    std::snprintf(name, sizeof name, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(native.Data1), native.Data2, native.Data3,
                  native.Data4[0], native.Data4[1], native.Data4[2], native.Data4[3],
                  native.Data4[4], native.Data4[5], native.Data4[6], native.Data4[7]);
    *error = "the Windows Imaging Component decodes this PNG kind (" +
             std::string(PngColourTypeName(h.colour_type)) + ", " + std::to_string(h.bit_depth) +
             " bits) to a pixel format this tool does not take ({" + name + "})";
    return false;
  }
  std::vector<uint8_t> line;
  if (!AllocateBytes(&line, 4 * static_cast<uint64_t>(width))) {
    *error = "not enough memory for " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  const unsigned most = (1u << h.bit_depth) - 1;
  for (UINT y = 0; y < height; ++y) {
    const WICRect rect = {0, static_cast<INT>(y), static_cast<INT>(width), 1};
    hr = source->CopyPixels(&rect, 4 * width, 4 * width, line.data());
    if (FAILED(hr)) {
      *error = WicMessage("bad PNG data", hr);
      return false;
    }
    uint8_t* row = result->rows.data() + static_cast<size_t>(y) * result->stride;
    for (UINT x = 0; x < width; ++x) {
      const uint8_t* p = &line[4 * static_cast<size_t>(x)];
      switch (h.colour_type) {
        case kPngGrey: {
          // Levels below 8 bits come widened by repetition, which this undoes exactly.
          const unsigned level = p[0] * most / 255;
          const int per_byte = 8 / h.bit_depth;
          const int shift = 8 - h.bit_depth * (static_cast<int>(x % per_byte) + 1);
          if (x % per_byte == 0) row[x / per_byte] = 0;
          row[x / per_byte] |= static_cast<uint8_t>(level << shift);
          break;
        }
        case kPngGreyAlpha:
          row[2 * x] = p[0];
          row[2 * x + 1] = p[3];
          break;
        case kPngRgb:
          row[3 * x] = p[0];
          row[3 * x + 1] = p[1];
          row[3 * x + 2] = p[2];
          break;
        default:
          std::memcpy(row + 4 * x, p, 4);
          break;
      }
    }
  }
  return true;
}

// Reads a PNG file. With header_only_for_16_bits, a 16-bit picture is not refused: *bitmap
// then holds its size and PNG kind without pixels and *scalable is false.
bool ReadPngFile(InputFile* input, uint64_t max_pixel_bytes, bool header_only_for_16_bits,
                 Bitmap* bitmap, bool* scalable, std::string* error) {
  std::vector<uint8_t> file;
  if (!ReadWholeInput(input, "PNG", &file, error)) return false;
  PngHeader h;
  ChunkWalker walker(file, &h);
  if (!walker.ReadHeader(error)) return false;
  Bitmap result;
  if (!BeginPngBitmap(h, header_only_for_16_bits, &result, error)) return false;
  PngExtras& png = result.png;
  if (h.bit_depth == 16) {
    *scalable = false;
    *bitmap = std::move(result);
    return true;
  }
  SetPngPixelKind(h, &result);
  CarryPngExtras(h, &result);
  result.stride = static_cast<size_t>(RowStride(h.width, result.bits));
  const uint64_t data_size = static_cast<uint64_t>(result.stride) * h.height;
  if (data_size > max_pixel_bytes) {
    *error = PixelLimitMessage(h.width, h.height, result.bits, data_size, max_pixel_bytes);
    return false;
  }
  if (!walker.ReadToEnd(error)) return false;
  if (data_size > 0xFFFFFFFFu) {
    *error = "pixel data of " + std::to_string(data_size) +
             " bytes is more than the Windows Imaging Component copies at once";
    return false;
  }
  if (!AllocateBytes(&result.rows, data_size)) {
    *error = "not enough memory for " + std::to_string(h.width) + " x " + std::to_string(h.height);
    return false;
  }

  WicDecoding d;
  if (!BeginWicDecoding(file.data(), file.size(), &d, error)) return false;
  HRESULT hr = d.factory->CreateDecoderFromStream(d.stream.get(), &GUID_VendorMicrosoft,
                                                  WICDecodeMetadataCacheOnDemand, d.decoder.Out());
  if (FAILED(hr)) {
    hr = d.factory->CreateDecoderFromStream(d.stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                            d.decoder.Out());
  }
  if (SUCCEEDED(hr)) hr = d.decoder->GetFrame(0, d.frame.Out());
  if (FAILED(hr)) {
    // The chunks were sound, so the compressed pixels are not.
    *error = WicMessage("bad PNG data: the pixels cannot be decoded", hr);
    return false;
  }
  if (!DecodePixels(d.frame.get(), h, &result, error)) return false;
  if (h.has_icc) ReadProfile(d.factory.get(), d.frame.get(), &png, h.icc_name);
  if (h.colour_type == kPngPalette) {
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

// ---- Writing -------------------------------------------------------------------------------

// A zlib stream of stored blocks: the profiles it holds are small, and any inflater reads it.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = {0x78, 0x01};
  size_t pos = 0;
  do {
    const size_t count = data.size() - pos < 65535 ? data.size() - pos : 65535;
    out.push_back(pos + count == data.size() ? 1 : 0);
    out.push_back(static_cast<uint8_t>(count));
    out.push_back(static_cast<uint8_t>(count >> 8));
    out.push_back(static_cast<uint8_t>(~count));
    out.push_back(static_cast<uint8_t>(~count >> 8));
    out.insert(out.end(), data.begin() + pos, data.begin() + pos + count);
    pos += count;
  } while (pos < data.size());
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  AppendBe32(&out, b << 16 | a);
  return out;
}

// The chunks before the pixel data, in the order libpng writes them.
void AppendHeaderChunks(const Bitmap& bitmap, const PngPlan& plan, std::vector<uint8_t>* out) {
  const PngExtras& extras = bitmap.png;
  std::vector<uint8_t> data;
  AppendBe32(&data, static_cast<uint32_t>(bitmap.width));
  AppendBe32(&data, static_cast<uint32_t>(bitmap.height));
  data.push_back(static_cast<uint8_t>(plan.bit_depth));
  data.push_back(static_cast<uint8_t>(plan.colour_type));
  data.insert(data.end(), {0, 0, 0});
  AppendChunk(out, "IHDR", data);
  if (extras.has_gamma) {
    data.clear();
    AppendBe32(&data, extras.gamma);
    AppendChunk(out, "gAMA", data);
  }
  if (!extras.icc_profile.empty()) {
    data.assign(extras.icc_name.begin(), extras.icc_name.end());
    data.push_back(0);
    data.push_back(0);  // compression method: deflate
    const std::vector<uint8_t> compressed = StoredZlib(extras.icc_profile);
    data.insert(data.end(), compressed.begin(), compressed.end());
    AppendChunk(out, "iCCP", data);
  } else if (extras.srgb_intent >= 0) {
    const uint8_t intent = static_cast<uint8_t>(extras.srgb_intent);
    AppendChunk(out, "sRGB", &intent, 1);
  }
  if (extras.has_chromaticities) {
    data.clear();
    for (int i = 0; i < 8; ++i) AppendBe32(&data, static_cast<uint32_t>(extras.chromaticities[i]));
    AppendChunk(out, "cHRM", data);
  }
  if (plan.palette_count > 0) AppendChunk(out, "PLTE", plan.palette, 3 * plan.palette_count);
  if (plan.alpha_count > 0) {
    AppendChunk(out, "tRNS", plan.alpha, plan.alpha_count);
  } else if (plan.has_key) {
    data.clear();
    if (plan.colour_type == kPngGrey) {
      AppendBe16(&data, plan.key[0]);
    } else {
      for (int i = 0; i < 3; ++i) AppendBe16(&data, plan.key[i]);
    }
    AppendChunk(out, "tRNS", data);
  }
  uint32_t phys_x = 0, phys_y = 0;
  int unit = -1;
  if (bitmap.x_density > 0 && bitmap.y_density > 0) {
    phys_x = static_cast<uint32_t>(bitmap.x_density);
    phys_y = static_cast<uint32_t>(bitmap.y_density);
    unit = 1;
  } else if (extras.has_aspect) {
    phys_x = extras.aspect[0];
    phys_y = extras.aspect[1];
    unit = 0;
  }
  if (unit >= 0) {
    data.clear();
    AppendBe32(&data, phys_x);
    AppendBe32(&data, phys_y);
    data.push_back(static_cast<uint8_t>(unit));
    AppendChunk(out, "pHYs", data);
  }
}

// Keeps the pixel data chunks of what the encoder wrote, after checking that its header says
// what was asked for (width, bit depth, colour type, no interlace).
bool AppendPixelChunks(const std::vector<uint8_t>& encoded, uint32_t width, int depth,
                       int colour_type, std::vector<uint8_t>* out, std::string* error) {
  size_t pos = 8;
  bool header_ok = false;
  bool pixels = false;
  while (encoded.size() >= pos + 12) {
    const uint32_t length = LoadBe32(&encoded[pos]);
    if (encoded.size() - pos - 12 < length) break;
    const uint8_t* type = &encoded[pos + 4];
    const uint8_t* data = type + 4;
    if (std::memcmp(type, "IHDR", 4) == 0 && length == 13) {
      header_ok =
          LoadBe32(data) == width && data[8] == depth && data[9] == colour_type && data[12] == 0;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      out->insert(out->end(), encoded.begin() + pos, encoded.begin() + pos + 12 + length);
      pixels = true;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      if (header_ok && pixels) {
        AppendChunk(out, "IEND", nullptr, 0);
        return true;
      }
      break;
    }
    pos += 12 + static_cast<size_t>(length);
  }
  *error = "cannot write a PNG file: the Windows Imaging Component wrote an unexpected stream";
  return false;
}

// Encodes bitmap's pixels with the component into a PNG stream in memory. Grey and alpha,
// which the encoder has no format for, is given to it as grey pictures twice as wide with
// every row filtered alike (by its row above): the pixel data are then those of the grey and
// alpha picture, whose header is written in place of the grey one.
bool EncodePixels(const Bitmap& bitmap, const PngPlan& plan, std::vector<uint8_t>* encoded,
                  std::string* error) {
  const bool grey_alpha = plan.colour_type == kPngGreyAlpha;
  const GUID* format = nullptr;
  int bits = 0;
  switch (plan.colour_type) {
    case kPngPalette:
      format = plan.bit_depth == 1   ? &GUID_WICPixelFormat1bppIndexed
               : plan.bit_depth == 2 ? &GUID_WICPixelFormat2bppIndexed
               : plan.bit_depth == 4 ? &GUID_WICPixelFormat4bppIndexed
                                     : &GUID_WICPixelFormat8bppIndexed;
      bits = plan.bit_depth;
      break;
    case kPngGrey:
      format = plan.bit_depth == 1   ? &GUID_WICPixelFormatBlackWhite
               : plan.bit_depth == 2 ? &GUID_WICPixelFormat2bppGray
               : plan.bit_depth == 4 ? &GUID_WICPixelFormat4bppGray
                                     : &GUID_WICPixelFormat8bppGray;
      bits = plan.bit_depth;
      break;
    case kPngGreyAlpha:
      format = &GUID_WICPixelFormat8bppGray;
      bits = 16;
      break;
    case kPngRgb:
      format = &GUID_WICPixelFormat24bppBGR;
      bits = 24;
      break;
    default:
      format = &GUID_WICPixelFormat32bppBGRA;
      bits = 32;
      break;
  }
  const UINT width = static_cast<UINT>(bitmap.width) * (grey_alpha ? 2 : 1);
  const UINT line_bytes = static_cast<UINT>(RowStride(bitmap.width, bits));
  std::vector<uint8_t> rgba, line;
  if (!AllocateBytes(&line, line_bytes) ||
      (plan.convert && !AllocateBytes(&rgba, 4 * static_cast<uint64_t>(bitmap.width)))) {
    *error = "not enough memory to write a PNG file";
    return false;
  }

  // Every row of a grey and alpha picture filtered by the one above, whose bytes lie at the
  // same place in either kind.
  WicEncoderOption option;
  option.name = L"FilterOption";
  option.value.vt = VT_UI1;
  option.value.bVal = WICPngFilterUp;
  option.failure = "cannot write a grey and alpha PNG file (no filter option)";
  WicEncoding encoding;
  if (!BeginWicEncoding(GUID_ContainerFormatPng, "cannot write a PNG file",
                        grey_alpha ? &option : nullptr, width, static_cast<UINT>(bitmap.height),
                        *format, &encoding, error)) {
    return false;
  }
  HRESULT& hr = encoding.hr;
  IWICBitmapFrameEncode* frame = encoding.frame.get();
  ComRef<IWICPalette> palette;
  if (SUCCEEDED(hr) && !IsEqualGUID(encoding.given, *format)) {
    *error = "cannot write a PNG file: the Windows Imaging Component writes no " +
             std::string(PngColourTypeName(plan.colour_type)) + " at " +
             std::to_string(plan.bit_depth) + " bits";
    return false;
  }
  if (SUCCEEDED(hr) && plan.colour_type == kPngPalette) {
    WICColor colours[256];
    const int count = plan.palette_count;
    for (int i = 0; i < count; ++i) {
      const uint8_t* c = plan.palette + 3 * i;
      const uint32_t a = i < plan.alpha_count ? plan.alpha[i] : 255;
      colours[i] = a << 24 | static_cast<uint32_t>(c[0]) << 16 | c[1] << 8 | c[2];
    }
    hr = encoding.factory->CreatePalette(palette.Out());
    if (SUCCEEDED(hr)) hr = palette->InitializeCustom(colours, static_cast<UINT>(count));
    if (SUCCEEDED(hr)) hr = frame->SetPalette(palette.get());
  }
  for (int32_t y = 0; SUCCEEDED(hr) && y < bitmap.height; ++y) {
    // The picture's top row first: the last file row of a bottom-up BMP.
    const int32_t file_row = bitmap.top_down ? y : bitmap.height - 1 - y;
    const uint8_t* row = bitmap.rows.data() + static_cast<size_t>(file_row) * bitmap.stride;
    if (plan.convert) {
      RowToRgba(bitmap, row, rgba.data());
      const int channels = plan.colour_type == kPngRgba ? 4 : 3;
      for (int32_t x = 0; x < bitmap.width; ++x) {
        const uint8_t* p = &rgba[4 * static_cast<size_t>(x)];
        uint8_t* q = &line[static_cast<size_t>(channels) * x];
        q[0] = p[2];
        q[1] = p[1];
        q[2] = p[0];
        if (channels == 4) q[3] = p[3];
      }
    } else {
      std::memcpy(line.data(), row, line_bytes < bitmap.stride ? line_bytes : bitmap.stride);
    }
    hr = frame->WritePixels(1, line_bytes, line_bytes, line.data());
  }
  return FinishWicEncoding(&encoding, encoded, error);
}

// Decodes a grey and alpha file written by way of the grey encoder and checks that it holds
// bitmap's samples: an encoder that ignored the filter option would have mixed neighbouring
// samples, which must not pass unseen.
bool CheckGreyAlpha(const std::vector<uint8_t>& png, const Bitmap& bitmap, std::string* error) {
  ComScope com;
  ComRef<IWICImagingFactory> factory;
  ComRef<IWICStream> stream;
  ComRef<IWICBitmapDecoder> decoder;
  ComRef<IWICBitmapFrameDecode> frame;
  ComRef<IWICBitmapSource> converted;
  if (FAILED(com.status()) || !CreateWicFactory(&factory, error) ||
      !WicStreamOverBytes(factory.get(), png.data(), png.size(), &stream, error)) {
    return false;
  }
  HRESULT hr = factory->CreateDecoderFromStream(stream.get(), nullptr,
                                                WICDecodeMetadataCacheOnDemand, decoder.Out());
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, frame.Out());
  if (SUCCEEDED(hr))
    hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.get(), converted.Out());
  std::vector<uint8_t> line;
  if (SUCCEEDED(hr) && !AllocateBytes(&line, 4 * static_cast<uint64_t>(bitmap.width))) {
    hr = E_OUTOFMEMORY;
  }
  const UINT width = static_cast<UINT>(bitmap.width);
  for (int32_t y = 0; SUCCEEDED(hr) && y < bitmap.height; ++y) {
    const WICRect rect = {0, y, bitmap.width, 1};
    hr = converted->CopyPixels(&rect, 4 * width, 4 * width, line.data());
    const int32_t file_row = bitmap.top_down ? y : bitmap.height - 1 - y;
    const uint8_t* row = bitmap.rows.data() + static_cast<size_t>(file_row) * bitmap.stride;
    for (UINT x = 0; SUCCEEDED(hr) && x < width; ++x) {
      if (line[4 * x] != row[2 * x] || line[4 * x + 3] != row[2 * x + 1]) {
        *error =
            "cannot write a PNG file: the Windows Imaging Component changed grey and alpha rows";
        return false;
      }
    }
  }
  if (FAILED(hr)) {
    *error = WicMessage("cannot check the grey and alpha PNG written", hr);
    return false;
  }
  return true;
}

}  // namespace

bool HasPngSignature(const uint8_t* bytes, size_t count) {
  return count >= sizeof kSignature && std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

bool PngSupported() {
  return true;
}

// The Windows Imaging Component has no version of its own.
std::string PngLibraryName() {
  return "Windows Imaging Component";
}

bool ReadPng(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap, std::string* error) {
  bool scalable = false;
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

bool WritePng(std::FILE* file, const Bitmap& bitmap, const WriteSettings&, std::string* error) {
  PngPlan plan;
  PlanPng(bitmap, &plan);

  if (plan.colour_type == kPngPalette && plan.palette_count == 0) {
    *error = "cannot write a PNG file: the picture has no palette";
    return false;
  }
  std::vector<uint8_t> encoded;
  if (!EncodePixels(bitmap, plan, &encoded, error)) return false;
  std::vector<uint8_t> out(kSignature, kSignature + 8);
  AppendHeaderChunks(bitmap, plan, &out);
  const bool grey_alpha = plan.colour_type == kPngGreyAlpha;
  if (!AppendPixelChunks(encoded, static_cast<uint32_t>(bitmap.width) * (grey_alpha ? 2 : 1),
                         plan.bit_depth, grey_alpha ? kPngGrey : plan.colour_type, &out, error)) {
    return false;
  }
  if (grey_alpha && !CheckGreyAlpha(out, bitmap, error)) return false;
  if (std::fwrite(out.data(), 1, out.size(), file) != out.size()) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace z32
