// Buffers, test pictures and output comparisons shared by the benchmark programs.
#include "bench_support.h"

#ifdef _WIN32
#include <malloc.h>
#endif
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "../tests/support/vector_state.h"
#include "z32misc.h"

namespace z32bench {
namespace {

// Provides the aligned buffers, repeatable test data and result checks that the timed rows share.
// SharedWorkspace keeps a single Workspace in static storage and hands it out again while the key
// stays the same, so a case's fill runs once and not once per contender. The random inputs come
// from fixed seeds and repeat from run to run. HoldsOurs asks for identical bytes, while Compare
// measures colour differences through ColourChannels for results that round differently.
constexpr size_t kAlignment = 64;

// Advances the caller's state modulo 2^32 and returns its upper 24 bits; in a generator of this
// kind the lowest bits repeat after very few steps.
uint32_t NextRandom(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

}  // namespace

bool UpperVectorHalvesInUse() {
  return z32test::UpperVectorHalvesInUse();
}

Buffer::Buffer(size_t bytes) : size_(bytes) {
  // aligned_alloc expects a multiple of the alignment, so 100 bytes become 128. A request for 0
  // still gets one 64-byte block, while size_ keeps the number asked for.
  const size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
#ifdef _WIN32
  data_ = static_cast<uint8_t*>(_aligned_malloc(rounded == 0 ? kAlignment : rounded, kAlignment));
#else
  data_ = static_cast<uint8_t*>(aligned_alloc(kAlignment, rounded == 0 ? kAlignment : rounded));
#endif
  if (!data_) throw std::bad_alloc();
  memset(data_, 0, rounded == 0 ? kAlignment : rounded);
}

Buffer::~Buffer() {
#ifdef _WIN32
  _aligned_free(data_);
#else
  free(data_);
#endif
}

size_t BytesPerPixel(int code) {
  switch (code) {
    case Z32_DEPTH_MONO:
      return 0;
    case Z32_DEPTH_INDEX:
    case Z32_DEPTH_GRAY:
      return 1;
    case Z32_DEPTH_555:
    case kLayout565:
      return 2;
    case Z32_DEPTH_RGB24:
      return 3;
    case Z32_DEPTH_RGB32:
      return 4;
    default:
      return 0;
  }
}

void FillPicture(int code, int width, int height, uint8_t* pixels) {
  uint32_t state = 0x2545F491u;
  const size_t bpp = BytesPerPixel(code);
  if (code == Z32_DEPTH_MONO) {
    const size_t row = RowBytes(code, width);
    // The loop below only sets bits, so the rows must start at zero.
    memset(pixels, 0, row * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (std::sin(x * 0.011) * std::cos(y * 0.013) > 0) {
          // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1 of its row.
          pixels[static_cast<size_t>(y) * row + static_cast<size_t>(x) / 8] |=
              static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
    }
    return;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int rgb[3];
      for (int c = 0; c < 3; ++c) {
        // Each channel its own slow wave, so channels differ everywhere.
        const double wave =
            std::sin(x * (0.011 + 0.004 * c) + c) * std::cos(y * (0.013 - 0.003 * c));
        // The cast comes before the subtraction because an unsigned 0 - 3 would wrap. With noise
        // from -3 to 3 and a wave of at most 110 either way, v stays within 15 to 241, so the
        // clamp matters only if these constants grow.
        const int noise = static_cast<int>(NextRandom(&state) % 7) - 3;
        const int v = 128 + static_cast<int>(110.0 * wave) + noise;
        rgb[c] = v < 0 ? 0 : (v > 255 ? 255 : v);
      }
      uint8_t* p = pixels + (static_cast<size_t>(y) * width + x) * bpp;
      switch (code) {
        case Z32_DEPTH_INDEX:
        case Z32_DEPTH_GRAY:
          p[0] = static_cast<uint8_t>(rgb[0]);
          break;
        case Z32_DEPTH_555: {
          // Channels 200, 100, 50 give fields 25, 12, 6 and the word 0x6586, stored as 0x86, 0x65.
          const unsigned word = (rgb[0] >> 3) << 10 | (rgb[1] >> 3) << 5 | (rgb[2] >> 3);
          p[0] = static_cast<uint8_t>(word);
          p[1] = static_cast<uint8_t>(word >> 8);
          break;
        }
        case kLayout565: {
          const unsigned word = (rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | (rgb[2] >> 3);
          p[0] = static_cast<uint8_t>(word);
          p[1] = static_cast<uint8_t>(word >> 8);
          break;
        }
        case Z32_DEPTH_RGB24:
        case Z32_DEPTH_RGB32:
          p[0] = static_cast<uint8_t>(rgb[0]);
          p[1] = static_cast<uint8_t>(rgb[1]);
          p[2] = static_cast<uint8_t>(rgb[2]);
          if (code == Z32_DEPTH_RGB32) p[3] = 0xFF;
          break;
        default:
          break;
      }
    }
  }
}

// count is in bytes, whatever the pixel layout.
void FillRandom(uint8_t* bytes, size_t count, uint32_t seed) {
  uint32_t state = seed;
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(NextRandom(&state));
}

// Returns how many entries of channels it set; for 1-bit and unknown codes that is 0 and the array
// stays untouched.
int ColourChannels(int code, const uint8_t* pixel, int* channels) {
  switch (code) {
    case Z32_DEPTH_INDEX:
    case Z32_DEPTH_GRAY:
      channels[0] = pixel[0];
      return 1;
    case Z32_DEPTH_555: {
      const unsigned word = pixel[0] | pixel[1] << 8;
      // 0x6586 gives 200, 96, 48. Bit 15 is masked out, so it never counts as a difference.
      channels[0] = ((word >> 10) & 0x1F) << 3;
      channels[1] = ((word >> 5) & 0x1F) << 3;
      channels[2] = (word & 0x1F) << 3;
      return 3;
    }
    case kLayout565: {
      const unsigned word = pixel[0] | pixel[1] << 8;
      channels[0] = ((word >> 11) & 0x1F) << 3;
      channels[1] = ((word >> 5) & 0x3F) << 2;
      channels[2] = (word & 0x1F) << 3;
      return 3;
    }
    case Z32_DEPTH_RGB24:
    case Z32_DEPTH_RGB32:
      channels[0] = pixel[0];
      channels[1] = pixel[1];
      channels[2] = pixel[2];
      return 3;
    default:
      return 0;
  }
}

Difference Compare(int code, const uint8_t* a, const uint8_t* b, size_t count) {
  if (code == Z32_DEPTH_MONO) {
    // count is the number of pixels of whole bytes here; rows are compared by the caller.
    size_t differing = 0;
    // Each set bit of the XOR is one differing pixel: 2 among 16 pixels make a mean of 31.875.
    for (size_t i = 0; i < count / 8; ++i) differing += std::popcount<unsigned>(a[i] ^ b[i]);
    return Difference{
        count ? 255.0 * static_cast<double>(differing) / static_cast<double>(count) : 0.0,
        differing ? 255 : 0};
  }
  const size_t bpp = BytesPerPixel(code);
  double sum = 0;
  size_t channels_seen = 0;
  int max = 0;
  for (size_t i = 0; i < count; ++i) {
    int ca[4];
    int cb[4];
    const int n = ColourChannels(code, a + i * bpp, ca);
    ColourChannels(code, b + i * bpp, cb);
    for (int c = 0; c < n; ++c) {
      const int d = ca[c] > cb[c] ? ca[c] - cb[c] : cb[c] - ca[c];
      sum += d;
      if (d > max) max = d;
    }
    channels_seen += static_cast<size_t>(n);
  }
  return Difference{channels_seen ? sum / static_cast<double>(channels_seen) : 0.0, max};
}

uint32_t Fingerprint(const uint8_t* bytes, size_t count) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

// Only the first ours.size() bytes count, and the size test comes first so that memcmp cannot read
// past a smaller destination.
bool HoldsOurs(const Workspace& ws) {
  // An empty result has no data pointer to hand to memcmp.
  return ws.ours.empty() || (ws.dst.size() >= ws.ours.size() &&
                             memcmp(ws.dst.data(), ws.ours.data(), ws.ours.size()) == 0);
}

Workspace::Workspace(size_t src_bytes, size_t dst_bytes)
    : src(src_bytes), dst(dst_bytes), scratch(std::max(src_bytes, dst_bytes)) {
  FillRandom(scratch.data(), scratch.size(), 7);
}

Workspace& SharedWorkspace(const std::string& key, size_t src_bytes, size_t dst_bytes,
                           const std::function<bool(Workspace&)>& fill) {
  static std::string current_key;
  static std::unique_ptr<Workspace> current;
  // Only the key is compared, so it must stand for the sizes and the fill as well. A new key
  // destroys the old workspace, and references handed out earlier then dangle.
  if (!current || current_key != key) {
    current.reset();  // the old case's buffers go before the new ones are made
    current = std::make_unique<Workspace>(src_bytes, dst_bytes);
    // Set before fill's result is known: a case whose fill returns false is not tried again under
    // the same key, and its later rows find ok false.
    current_key = key;
    current->ok = fill(*current);
  }
  return *current;
}

std::string SizeName(int src_width, int src_height, int dst_width, int dst_height) {
  return std::to_string(src_width) + "x" + std::to_string(src_height) + "-" +
         std::to_string(dst_width) + "x" + std::to_string(dst_height);
}

}  // namespace z32bench
