// The chunk walk of the Windows PNG reader.
#include "png_wic_parse.h"

#include <cstring>

namespace z32 {

namespace {

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Each byte is widened before its shift, since a plain int would overflow for p[0] from 0x80 up.
// The bytes 00 00 01 02 give 258. Four bytes must be readable at p.
uint32_t LoadBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint16_t LoadBe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// d is the chunk's data and must hold 13 bytes. The depths let through here also bound the shift
// by bit_depth in ReadPalette.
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
  // The differences are widened first: with coordinates up to 100000 a product can reach 10^10,
  // too much for 32 bits. The sign tells which way the three points turn.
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
  // White replaces one corner at a time, and the three areas add up to the whole. For red (0,0),
  // green (4,0), blue (0,4) and white (1,1) they are 8, 4 and 4 of 16; white at (4,4) makes the
  // first one -16, so it lies outside.
  const int64_t parts[3] = {TwiceArea(w, g, b), TwiceArea(r, w, b), TwiceArea(r, g, w)};
  for (int64_t part : parts) {
    // Signs are compared with that of the whole, so primaries listed in either turning direction
    // pass.
    if (part == 0 || (part > 0) != (whole > 0)) return false;
  }
  return true;
}

}  // namespace

// The value is complemented on entry and on return, so passing the result for one block as crc for
// the next gives the CRC of both joined.
uint32_t PngCrc32(const uint8_t* data, size_t count, uint32_t crc) {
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

// Both public readers run this loop and share pos_ and the seen flags. ReadHeader leaves pos_ on
// the first IDAT, and ReadToEnd takes up the walk from that same chunk. Bytes after IEND are not
// looked at.
bool ChunkWalker::Walk(bool stop_at_pixels, std::string* error) {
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
    // pos_ never passes size, because a chunk is stepped over only after it is known to fit; the
    // subtraction therefore cannot wrap.
    if (size - pos_ < 8) {
      *error = "truncated PNG data";
      return false;
    }
    const uint32_t length = LoadBe32(&file_[pos_]);
    const uint8_t* type = &file_[pos_ + 4];
    const std::string name(reinterpret_cast<const char*>(type), 4);
    // This limit also keeps length + 4 in the CRC call within 32 bits.
    if (length > 0x7FFFFFFF) return Fail(error, "PNG unsigned integer out of range");
    for (int i = 0; i < 4; ++i) {
      const uint8_t c = type[i];
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
        return Fail(error, "invalid chunk type");
      }
    }
    // What follows the length and type must hold the data and a 4-byte CRC. The sum is made in 64
    // bits so that it cannot wrap.
    if (size - pos_ - 8 < static_cast<uint64_t>(length) + 4) {
      *error = "truncated PNG data";
      return false;
    }
    const uint8_t* data = type + 4;
    // Bit 0x20 is the case of an ASCII letter: 'I' (0x49) lacks it and is critical, 't' (0x74) has
    // it and is ancillary.
    const bool critical = (type[0] & 0x20) == 0;
    const bool crc_ok = PngCrc32(type, length + 4) == LoadBe32(data + length);
    const bool is_pixels = name == "IDAT";
    // This stop comes before the CRC result is used, so a damaged first IDAT is refused by
    // ReadToEnd, not by ReadHeader.
    if (is_pixels && stop_at_pixels) {
      if (!seen_ihdr_) return Fail(error, "missing IHDR");
      if (h_->colour_type == kPngPalette && !seen_plte_) {
        return Fail(error, "Missing PLTE before IDAT");
      }
      return true;  // pos_ stays at the first pixel chunk
    }
    pos_ += 12 + static_cast<size_t>(length);
    // Dropping comes before any bookkeeping: a damaged ancillary chunk sets no seen flag, so a
    // later sound copy still counts, and it does not end a run of IDATs.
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
      // The fields are stored before they are checked, so after a failure the header holds refused
      // values.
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
      // Any other intact chunk after an IDAT closes the run, and a further IDAT is then an error.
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

bool ChunkWalker::ReadPalette(const uint8_t* data, uint32_t length, std::string* error) {
  if (seen_plte_ || seen_pixels_) {
    if (h_->colour_type == kPngPalette) return Fail(error, "PLTE: out of place");
    return true;
  }
  // Set for every colour type, since ReadAncillary also uses it to tell which chunks came too
  // late.
  seen_plte_ = true;
  if (h_->colour_type != kPngPalette) return true;  // a suggestion for other kinds: unused
  if (length == 0 || length > 3 * 256 || length % 3 != 0) return Fail(error, "PLTE: invalid");
  int count = static_cast<int>(length / 3);
  // Entries no pixel can address are cut: at depth 2, a palette of 5 keeps 4.
  if (count > 1 << h_->bit_depth) count = 1 << h_->bit_depth;
  h_->palette_count = count;
  std::memcpy(h_->palette, data, 3 * static_cast<size_t>(count));
  return true;
}

// Nothing here refuses the file; an unusable chunk is just left out. For gAMA, sRGB and cHRM the
// seen flag is set after the place and length checks but before the value checks, so a wrong
// length leaves room for a later chunk while a bad value does not.
void ChunkWalker::ReadAncillary(const std::string& name, const uint8_t* data, uint32_t length) {
  const bool before_palette = !seen_plte_;
  if (name == "tRNS") {
    if (seen_trns_) return;
    seen_trns_ = true;
    if (h_->colour_type == kPngPalette) {
      // The table may be shorter than the palette, and alpha_count tells how many entries it
      // covers; a longer one is dropped whole.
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
      // x is tested first, so 100000 - x cannot wrap. The pair 70000, 40000 is dropped, as is a
      // white point whose y is 0.
      if (x > 100000 || y > 100000 - x || (i == 0 && y == 0)) return;
      h_->chromaticities[i] = static_cast<int32_t>(x);
      h_->chromaticities[i + 1] = static_cast<int32_t>(y);
    }
    // The points are already stored by now, so has_chromaticities alone tells whether they may be
    // used.
    if (!WhiteInsidePrimaries(h_->chromaticities)) return;
    h_->has_chromaticities = true;
  } else if (name == "iCCP") {
    if (seen_iccp_ || !before_palette) return;
    seen_iccp_ = true;
    // A name of 1 to 79 bytes, its terminator and compression method 0, then the profile.
    size_t n = 0;
    while (n < length && n < 80 && data[n] != 0) ++n;
    // n is 80 when no terminator was found in time. The length test comes before data[n + 1] is
    // read: the name "abc" needs at least 5 bytes.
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

}  // namespace z32
