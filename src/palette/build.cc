// Palette builders: ramps, colour cubes, the 16-colour palette, ready-made kinds.
#include <stdint.h>

#include "frame/reports.h"
#include "palette/palette_block.h"
#include "z32misc.h"

namespace z32 {
namespace {

// Maps a channel's level through the caller's optional 768-byte table (red, green, blue maps).
class ChannelTable {
 public:
  explicit ChannelTable(const unsigned char* table) : table_(table) {}
  PALETTEENTRY Entry(int red, int green, int blue) const {
    PALETTEENTRY entry;
    entry.peRed = Map(0, red);
    entry.peGreen = Map(256, green);
    entry.peBlue = Map(512, blue);
    entry.peFlags = 0;
    return entry;
  }

 private:
  BYTE Map(int offset, int level) const {
    return table_ ? table_[offset + level] : static_cast<BYTE>(level);
  }
  const unsigned char* table_;
};

// Failure reports of one builder: its block not allocated, CreatePalette refused.
struct BuilderReports {
  Report no_memory;
  Report no_palette;
};

// Allocates the palette block for count entries, lets fill write them, and creates the
// palette. The block is freed before returning on every path.
template <typename Fill>
HPALETTE BuildPalette(int count, const BuilderReports& reports, Fill fill) {
  PaletteBlock block;
  if (!block.Open(count)) {
    Raise(reports.no_memory);
    return nullptr;
  }
  fill(block.entries());
  HPALETTE palette = block.CreatePaletteFromBlock();
  if (!palette) Raise(reports.no_palette);
  return palette;
}

// The levels of a cube channel of count levels (1 to 256), stepped by additions: level k is
// k * 255 / (count - 1) rounded, halves up. A single level is 0.
void CubeLevels(int count, int* levels) {
  const int m = count - 1;
  levels[0] = 0;
  if (m == 0) return;
  const int quotient = 255 / m;
  const int remainder = 255 % m;
  int level = 0;
  int accumulator = m / 2;
  for (int k = 1; k < count; ++k) {
    level += quotient;
    accumulator += remainder;
    if (accumulator >= m) {
      level += 1;
      accumulator -= m;
    }
    if (level > 255) level = 255;
    levels[k] = level;
  }
}

// Whether the cube has more than 256 entries. The count is formed in 32 bits, and a wrapped
// count above 256 is refused as such; the exact product, formed in 64 bits, is checked as well so
// that a count too large to represent cannot wrap into an accepted size.
bool CubeTooLarge(int red, int green, int blue) {
  const int32_t wrapped = static_cast<int32_t>(
      static_cast<uint32_t>(red) * static_cast<uint32_t>(green) * static_cast<uint32_t>(blue));
  if (wrapped > 256) return true;
  const int64_t rg = static_cast<int64_t>(red) * green;  // at most 2^62 in magnitude
  if (rg == 0 || blue == 0) return false;
  const bool positive = (rg > 0) == (blue > 0);
  if (!positive) return false;
  const int64_t rg_magnitude = rg > 0 ? rg : -rg;
  if (rg_magnitude > 256) return true;
  const int64_t blue_magnitude = blue > 0 ? blue : -static_cast<int64_t>(blue);
  return rg_magnitude * blue_magnitude > 256;
}

constexpr BuilderReports kGrayReports{kGrayNoMemory, kGrayNoPalette};
constexpr BuilderReports kCubeReports{kCubeNoMemory, kCubeNoPalette};
constexpr BuilderReports k16ColorReports{k16ColorNoMemory, k16ColorNoPalette};

// The standard 16 colours: red, green, blue. Entry 7 is the darker grey, entry 8 the lighter.
constexpr BYTE k16Colors[16][3] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

HPALETTE Create16ColorPalette(const unsigned char* table) {
  const ChannelTable channels(table);
  return BuildPalette(16, k16ColorReports, [&](PALETTEENTRY* entries) {
    for (int i = 0; i < 16; ++i)
      entries[i] = channels.Entry(k16Colors[i][0], k16Colors[i][1], k16Colors[i][2]);
  });
}

}  // namespace
}  // namespace z32

extern "C" HPALETTE Z32_API zkMiscPalCreate(int kind, const unsigned char* table) {
  switch (kind) {
    case Z32_PAL_CUBE_6:
      return zkMiscPalRGBCreate(6, 6, 6, table);
    case Z32_PAL_GRAY_2:
      return CreateGrayPalette(2, table, Z32_CHANNEL_ALL);
    case Z32_PAL_16COLOR:
      return z32::Create16ColorPalette(table);
    case Z32_PAL_GRAY_256:
      return CreateGrayPalette(256, table, Z32_CHANNEL_ALL);
    case Z32_PAL_GRAY_128:
      return CreateGrayPalette(128, table, Z32_CHANNEL_ALL);
    case Z32_PAL_GRAY_64:
      return CreateGrayPalette(64, table, Z32_CHANNEL_ALL);
    case Z32_PAL_GRAY_32:
      return CreateGrayPalette(32, table, Z32_CHANNEL_ALL);
    case Z32_PAL_GRAY_16:
      return CreateGrayPalette(16, table, Z32_CHANNEL_ALL);
    default:
      z32::Raise(z32::kPalCreateBadKind);
      return nullptr;
  }
}

extern "C" HPALETTE Z32_API CreateGrayPalette(int count, const unsigned char* table,
                                              uint32_t mask) {
  using namespace z32;
  if (count < 1 || count > kMaxPaletteEntries) {
    Raise(kGrayBadCount);
    return nullptr;
  }
  const ChannelTable channels(table);
  const bool red = mask & Z32_CHANNEL_RED;
  const bool green = mask & Z32_CHANNEL_GREEN;
  const bool blue = mask & Z32_CHANNEL_BLUE;
  return BuildPalette(count, kGrayReports, [&](PALETTEENTRY* entries) {
    // Truncated, so longer ramps repeat levels; a single entry is level 0.
    const int last = count - 1;
    for (int i = 0; i < count; ++i) {
      const int v = last ? i * 255 / last : 0;
      entries[i] = channels.Entry(red ? v : 0, green ? v : 0, blue ? v : 0);
    }
  });
}

extern "C" HPALETTE Z32_API zkMiscPalRGBCreate(int red_levels, int green_levels, int blue_levels,
                                               const unsigned char* table) {
  using namespace z32;
  // The entry count is checked before anything else, and before anything is allocated.
  if (CubeTooLarge(red_levels, green_levels, blue_levels)) {
    Raise(kCubeTooLarge);
    return nullptr;
  }
  if (red_levels < 1 || green_levels < 1 || blue_levels < 1) {
    Raise(kCubeBadLevels);
    return nullptr;
  }
  // Every count is now 1 to 256; the levels of each channel are stepped once, before any entry.
  int red[256], green[256], blue[256];
  CubeLevels(red_levels, red);
  CubeLevels(green_levels, green);
  CubeLevels(blue_levels, blue);
  const ChannelTable channels(table);
  const int count = red_levels * green_levels * blue_levels;
  return BuildPalette(count, kCubeReports, [&](PALETTEENTRY* entries) {
    // Red slowest, blue fastest.
    for (int r = 0; r < red_levels; ++r)
      for (int g = 0; g < green_levels; ++g)
        for (int b = 0; b < blue_levels; ++b)
          *entries++ = channels.Entry(red[r], green[g], blue[b]);
  });
}
