// The chunk walk the Windows PNG reader makes over a whole file before the Windows Imaging
// Component sees it: each chunk's frame and CRC, the header, palette and the ancillary chunks
// the tool carries. It needs no Windows headers, so that it is fuzzed on every system.
#ifndef Z32RESIZE_PNG_WIC_PARSE_H_
#define Z32RESIZE_PNG_WIC_PARSE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "png_common.h"

namespace z32 {

// The CRC-32 of PNG chunks (polynomial 0xEDB88320, reflected).
uint32_t PngCrc32(const uint8_t* data, size_t count, uint32_t crc = 0);

// What the chunks before the pixels say.
struct PngHeader : PngChunkValues {
  bool has_icc = false;
  std::string icc_name;
};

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

  bool Walk(bool stop_at_pixels, std::string* error);
  bool ReadPalette(const uint8_t* data, uint32_t length, std::string* error);
  void ReadAncillary(const std::string& name, const uint8_t* data, uint32_t length);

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

}  // namespace z32

#endif  // Z32RESIZE_PNG_WIC_PARSE_H_
