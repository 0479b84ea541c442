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

uint16_t LoadBe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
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

// The CRC-32 of PNG chunks (polynomial 0xEDB88320, reflected).
uint32_t Crc32(const uint8_t* data, size_t count, uint32_t crc = 0) {
  struct Table {
    uint32_t entries[256];
    Table() {
      for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        entries[n] = c;
      }
    }
  };
  static const Table kTable;  // made once, safely from any thread
  const uint32_t* table = kTable.entries;
  crc = ~crc;
  for (size_t i = 0; i < count; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void AppendChunk(std::vector<uint8_t>* out, const char* type, const uint8_t* data, size_t count) {
  AppendBe32(out, static_cast<uint32_t>(count));
  const size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data, data + count);
  AppendBe32(out, Crc32(out->data() + start, count + 4));
}

void AppendChunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
  AppendChunk(out, type, data.data(), data.size());
}

// ---- Reading the chunks ------------------------------------------------------------------

// What the chunks before the pixels say.
struct PngHeader : PngChunkValues {
  bool has_icc = false;
  std::string icc_name;
};

bool ValidIhdr(uint32_t width, uint32_t height, int depth, int colour_type, const uint8_t* d) {
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
  if (d[10] != 0 || d[11] != 0 || d[12] > 1) return false;  // compression, filter, interlace
  switch (colour_type) {
    case kPngGrey:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case kPngPalette:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case kPngRgb:
    case kPngGreyAlpha:
    case kPngRgba:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

// Twice the signed area of the triangle a, b, c of (x, y) points.
int64_t TwiceArea(const int32_t* a, const int32_t* b, const int32_t* c) {
  return (static_cast<int64_t>(b[0]) - a[0]) * (static_cast<int64_t>(c[1]) - a[1]) -
         (static_cast<int64_t>(c[0]) - a[0]) * (static_cast<int64_t>(b[1]) - a[1]);
}

// True when the white point (the first pair) lies strictly inside the triangle of the red,
// green and blue primaries: only then is each primary's share of white positive and the
// chromaticities a colour space.
bool WhiteInsidePrimaries(const int32_t* c) {
  const int32_t *w = c, *r = c + 2, *g = c + 4, *b = c + 6;
  const int64_t whole = TwiceArea(r, g, b);
  if (whole == 0) return false;
  const int64_t parts[3] = {TwiceArea(w, g, b), TwiceArea(r, w, b), TwiceArea(r, g, w)};
  for (int64_t part : parts) {
    if (part == 0 || (part > 0) != (whole > 0)) return false;
  }
  return true;
}

// Walks the chunks of a whole PNG file held in memory, checking each one's frame and CRC as a
// PNG decoder does, and keeps what the tool carries. Ancillary chunks that are damaged, out of
// place or repeated are dropped, as libpng-based readers drop them; critical ones refuse the
// file.
class ChunkWalker {
 public:
  ChunkWalker(const std::vector<uint8_t>& file, PngHeader* header) : file_(file), h_(header) {}

  // Reads up to the first pixel data chunk.
  bool ReadHeader(std::string* error) { return Walk(true, error); }
  // Reads the rest, up to the end chunk.
  bool ReadToEnd(std::string* error) { return Walk(false, error); }

 private:
  bool Fail(std::string* error, const std::string& text) {
    *error = "bad PNG data: " + text;
    return false;
  }

  bool Walk(bool stop_at_pixels, std::string* error) {
    const size_t size = file_.size();
    if (pos_ == 0) {
      if (size < 8) {
        *error = "truncated PNG data";
        return false;
      }
      if (std::memcmp(file_.data(), kSignature, 8) != 0) return Fail(error, "not a PNG file");
      pos_ = 8;
    }
    for (;;) {
      if (size - pos_ < 8) {
        *error = "truncated PNG data";
        return false;
      }
      const uint32_t length = LoadBe32(&file_[pos_]);
      const uint8_t* type = &file_[pos_ + 4];
      const std::string name(reinterpret_cast<const char*>(type), 4);
      if (length > 0x7FFFFFFF) return Fail(error, "PNG unsigned integer out of range");
      for (int i = 0; i < 4; ++i) {
        const uint8_t c = type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
          return Fail(error, "invalid chunk type");
        }
      }
      if (size - pos_ - 8 < static_cast<uint64_t>(length) + 4) {
        *error = "truncated PNG data";
        return false;
      }
      const uint8_t* data = type + 4;
      const bool critical = (type[0] & 0x20) == 0;
      const bool crc_ok = Crc32(type, length + 4) == LoadBe32(data + length);
      const bool is_pixels = name == "IDAT";
      if (is_pixels && stop_at_pixels) {
        if (!seen_ihdr_) return Fail(error, "missing IHDR");
        if (h_->colour_type == kPngPalette && !seen_plte_) {
          return Fail(error, "Missing PLTE before IDAT");
        }
        return true;  // pos_ stays at the first pixel chunk
      }
      pos_ += 12 + static_cast<size_t>(length);
      if (!crc_ok) {
        if (critical) return Fail(error, name + ": CRC error");
        continue;  // a damaged ancillary chunk is dropped
      }
      if (!seen_ihdr_ && name != "IHDR") return Fail(error, "missing IHDR");
      if (name == "IHDR") {
        if (seen_ihdr_) return Fail(error, "IHDR: out of place");
        if (length != 13) return Fail(error, "IHDR: invalid");
        h_->width = LoadBe32(data);
        h_->height = LoadBe32(data + 4);
        h_->bit_depth = data[8];
        h_->colour_type = data[9];
        h_->interlace = data[12];
        if (!ValidIhdr(h_->width, h_->height, h_->bit_depth, h_->colour_type, data)) {
          return Fail(error, "IHDR: invalid");
        }
        seen_ihdr_ = true;
      } else if (is_pixels) {
        if (pixels_ended_) return Fail(error, "Too many IDATs found");
        seen_pixels_ = true;
      } else if (name == "IEND") {
        if (!seen_pixels_) return Fail(error, "Not enough image data");
        return true;
      } else {
        if (seen_pixels_) pixels_ended_ = true;
        if (name == "PLTE") {
          if (!ReadPalette(data, length, error)) return false;
        } else if (critical) {
          return Fail(error, name + ": unknown critical chunk");
        } else if (!seen_pixels_) {
          ReadAncillary(name, data, length);
        }
      }
    }
  }

  bool ReadPalette(const uint8_t* data, uint32_t length, std::string* error) {
    if (seen_plte_ || seen_pixels_) {
      if (h_->colour_type == kPngPalette) return Fail(error, "PLTE: out of place");
      return true;
    }
    seen_plte_ = true;
    if (h_->colour_type != kPngPalette) return true;  // a suggestion for other kinds: unused
    if (length == 0 || length > 3 * 256 || length % 3 != 0) return Fail(error, "PLTE: invalid");
    int count = static_cast<int>(length / 3);
    if (count > 1 << h_->bit_depth) count = 1 << h_->bit_depth;
    h_->palette_count = count;
    std::memcpy(h_->palette, data, 3 * static_cast<size_t>(count));
    return true;
  }

  void ReadAncillary(const std::string& name, const uint8_t* data, uint32_t length) {
    const bool before_palette = !seen_plte_;
    if (name == "tRNS") {
      if (seen_trns_) return;
      seen_trns_ = true;
      if (h_->colour_type == kPngPalette) {
        if (!seen_plte_ || length == 0 || length > static_cast<uint32_t>(h_->palette_count)) {
          return;
        }
        h_->alpha_count = static_cast<int>(length);
        std::memcpy(h_->alpha, data, length);
      } else if (h_->colour_type == kPngGrey && length == 2) {
        h_->has_key = true;
        h_->key[0] = LoadBe16(data);
      } else if (h_->colour_type == kPngRgb && length == 6) {
        h_->has_key = true;
        for (int i = 0; i < 3; ++i) h_->key[i] = LoadBe16(data + 2 * i);
      }
    } else if (name == "gAMA") {
      if (seen_gamma_ || !before_palette || length != 4) return;
      seen_gamma_ = true;
      const uint32_t gamma = LoadBe32(data);
      if (gamma < 16 || gamma > 625000000) return;
      h_->has_gamma = true;
      h_->gamma = gamma;
    } else if (name == "sRGB") {
      if (seen_srgb_ || !before_palette || length != 1) return;
      seen_srgb_ = true;
      if (data[0] > 3) return;
      h_->srgb_intent = data[0];
    } else if (name == "cHRM") {
      if (seen_chrm_ || !before_palette || length != 32) return;
      seen_chrm_ = true;
      // Each point's x and y, in hundred-thousandths, must lie in the triangle x + y <= 1;
      // others are no chromaticities and are dropped.
      for (int i = 0; i < 8; i += 2) {
        const uint32_t x = LoadBe32(data + 4 * i);
        const uint32_t y = LoadBe32(data + 4 * i + 4);
        if (x > 100000 || y > 100000 - x || (i == 0 && y == 0)) return;
        h_->chromaticities[i] = static_cast<int32_t>(x);
        h_->chromaticities[i + 1] = static_cast<int32_t>(y);
      }
      if (!WhiteInsidePrimaries(h_->chromaticities)) return;
      h_->has_chromaticities = true;
    } else if (name == "iCCP") {
      if (seen_iccp_ || !before_palette) return;
      seen_iccp_ = true;
      // A name of 1 to 79 bytes, its terminator and compression method 0, then the profile.
      size_t n = 0;
      while (n < length && n < 80 && data[n] != 0) ++n;
      if (n == 0 || n > 79 || n + 2 > length || data[n + 1] != 0) return;
      h_->has_icc = true;
      h_->icc_name.assign(reinterpret_cast<const char*>(data), n);
    } else if (name == "pHYs") {
      if (seen_phys_ || length != 9) return;
      seen_phys_ = true;
      h_->has_phys = true;
      h_->phys_x = LoadBe32(data);
      h_->phys_y = LoadBe32(data + 4);
      h_->phys_unit = data[8];
    }
  }

  const std::vector<uint8_t>& file_;
  PngHeader* h_;
  size_t pos_ = 0;
  bool seen_ihdr_ = false;
  bool seen_plte_ = false;
  bool seen_pixels_ = false;
  bool pixels_ended_ = false;
  bool seen_trns_ = false;
  bool seen_gamma_ = false;
  bool seen_srgb_ = false;
  bool seen_chrm_ = false;
  bool seen_iccp_ = false;
  bool seen_phys_ = false;
};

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
  HRESULT hr = factory->CreateDecoderFromStream(stream.get(), &GUID_VendorMicrosoft,
                                                WICDecodeMetadataCacheOnDemand, decoder.Out());
  if (FAILED(hr)) {
    hr = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                          decoder.Out());
  }
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, frame.Out());
  if (FAILED(hr)) {
    // The chunks were sound, so the compressed pixels are not.
    *error = WicMessage("bad PNG data: the pixels cannot be decoded", hr);
    return false;
  }
  if (!DecodePixels(frame.get(), h, &result, error)) return false;
  if (h.has_icc) ReadProfile(factory.get(), frame.get(), &png, h.icc_name);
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
