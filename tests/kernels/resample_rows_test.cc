// Scaling rows of every runnable instruction set against the C rows, and the C rows and the
// edge rows against hand-worked pixels.
#include <stdint.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/heap_buffer.h"
#include "kernels/isa_tables.h"
#include "resample/bilinear.h"
#include "resample/coord_map.h"
#include "resample/resample_rows.h"
#include "resample/shuffle_plan.h"
#include "support/row_harness.h"

namespace {

using z32::ResampleRows;
using z32test::RandomBytes;
using z32test::RandomFraction;
using z32test::RandomIndices;
using z32test::RowBuffers;
using z32test::RowCase;
using z32test::RowInputs;

// A run of map entries for count body columns: indices below the last source column, which is
// the source's width minus 1. param[0] is that width.
// With strong, every step is 4 to 9 columns, a shrink past a quarter: the runs the vector rows
// split into shorter ones, whose map entries end with the run.
RowInputs MapInputs(size_t count, std::mt19937& rng, bool strong = false) {
  RowInputs in;
  in.index = RandomIndices(count, rng);
  if (strong) {
    for (size_t i = 1; i < count; ++i) in.index[i] = in.index[i - 1] + 4 + rng() % 6;
  }
  for (size_t i = 0; i < count; ++i) in.fraction.push_back(RandomFraction(rng));
  in.param[0] = static_cast<uint32_t>(count ? in.index.back() + 2 : 2);
  return in;
}

std::vector<RowCase<ResampleRows>> NearestCases() {
  struct Entry {
    const char* name;
    size_t bpp;
    z32::NearestRowFn ResampleRows::*row;
  };
  const Entry entries[] = {
      {"nearest_1", 1, &ResampleRows::nearest_1},   {"nearest_2", 2, &ResampleRows::nearest_2},
      {"nearest_3", 3, &ResampleRows::nearest_3},   {"nearest_4", 4, &ResampleRows::nearest_4},
      {"nearest_n 5", 5, &ResampleRows::nearest_n}, {"nearest_n 8", 8, &ResampleRows::nearest_n}};
  std::vector<RowCase<ResampleRows>> cases;
  for (const Entry& e : entries) {
    for (const bool strong : {false, true}) {
      const size_t bpp = e.bpp;
      const auto row = e.row;
      cases.push_back({e.name + std::string(strong ? " strong shrink" : ""),
                       [bpp, strong](size_t count, std::mt19937& rng) {
                         RowInputs in = MapInputs(count, rng, strong);
                         // The row ends at the last source pixel, so a read past it faults.
                         in.src = RandomBytes(in.param[0] * bpp, rng);
                         in.dst_bytes = count * bpp;
                         return in;
                       },
                       [bpp, row](const ResampleRows& t, const RowBuffers& b, size_t count) {
                         (t.*row)(b.src, bpp, b.index, b.fraction, b.dst, count);
                         return uint64_t{0};
                       }});
    }
  }
  return cases;
}

std::vector<RowCase<ResampleRows>> BilinearCases() {
  struct Entry {
    const char* name;
    size_t bpp;
    z32::BilinearRowFn ResampleRows::*row;
  };
  const Entry entries[] = {{"bilinear_1", 1, &ResampleRows::bilinear_1},
                           {"bilinear_2", 2, &ResampleRows::bilinear_2},
                           {"bilinear_3", 3, &ResampleRows::bilinear_3},
                           {"bilinear_4", 4, &ResampleRows::bilinear_4},
                           {"bilinear_n 5", 5, &ResampleRows::bilinear_n},
                           {"bilinear_n 8", 8, &ResampleRows::bilinear_n}};
  std::vector<RowCase<ResampleRows>> cases;
  for (const Entry& e : entries) {
    const size_t bpp = e.bpp;
    const auto row = e.row;
    cases.push_back({e.name,
                     [bpp](size_t count, std::mt19937& rng) {
                       RowInputs in = MapInputs(count, rng);
                       const size_t row_bytes = in.param[0] * bpp;
                       // Two source rows, or on every third count one: the last source row, where
                       // the row below is the row itself. param[1] is the offset of the row below.
                       const bool last_row = count % 3 == 2;
                       in.src = RandomBytes(last_row ? row_bytes : 2 * row_bytes, rng);
                       in.param[1] = static_cast<uint32_t>(last_row ? 0 : row_bytes);
                       in.param[0] = static_cast<uint32_t>(RandomFraction(rng));
                       in.dst_bytes = count * bpp;
                       return in;
                     },
                     [bpp, row](const ResampleRows& t, const RowBuffers& b, size_t count) {
                       (t.*row)(b.src, b.src + b.param[1], bpp, static_cast<int32_t>(b.param[0]),
                                b.index, b.fraction, b.dst, count);
                       return uint64_t{0};
                     }});
  }
  return cases;
}

// The planned rows through the band loop of a call, over one or two source rows of the
// harness: two destination rows on the same source rows at their own fy, so that the first
// computes and keeps its terms and the second writes from them. The C table has no planned
// rows, so its call runs the per-pixel rows throughout.
std::vector<RowCase<ResampleRows>> PlannedBilinearCases() {
  std::vector<RowCase<ResampleRows>> cases;
  for (size_t bpp : {1, 2, 3, 4, 5}) {
    cases.push_back(
        {"planned bilinear " + std::to_string(bpp),
         [bpp](size_t count, std::mt19937& rng) {
           RowInputs in = MapInputs(count, rng);
           const size_t row_bytes = in.param[0] * bpp;
           const bool last_row = count % 3 == 1;
           in.src = RandomBytes(last_row ? row_bytes : 2 * row_bytes, rng);
           // The two rows' fractions, packed.
           in.param[1] = static_cast<uint32_t>(RandomFraction(rng)) |
                         static_cast<uint32_t>(RandomFraction(rng)) << 16;
           in.dst_bytes = 2 * count * bpp;
           return in;
         },
         [bpp](const ResampleRows& t, const RowBuffers& b, size_t count) {
           const int width = static_cast<int>(b.param[0]);
           const size_t row_bytes = static_cast<size_t>(width) * bpp;
           const bool last_row = count % 3 == 1;
           const z32::SourceImage src{b.src, width, last_row ? 1 : 2, bpp, row_bytes};
           int32_t row_index[2] = {0, 0};
           int32_t row_fraction[2] = {static_cast<int32_t>(b.param[1] & 0xFFFF),
                                      static_cast<int32_t>(b.param[1] >> 16)};
           const z32::CoordinateMap map{const_cast<int32_t*>(b.index),
                                        const_cast<int32_t*>(b.fraction), row_index, row_fraction};
           const z32::BilinearJob job(t, src, map, static_cast<int>(count), b.dst, count * bpp);
           job.RunBand(0, 2);
           // Whether the vector rows ran is part of the result: a table with planned rows must
           // plan every body of a whole chunk or more.
           return uint64_t{job.planned() == (t.bilinear_compute && count * bpp >= 16)};
         }});
  }
  return cases;
}

// The pixel size of a wide case at count, by turns with the step: 1 and 4 bytes in halves of 32
// bytes, 3 bytes in halves of whole pixels where 32-byte halves do not fit.
size_t WideBpp(size_t count) {
  static const size_t kSizes[] = {1, 3, 4};
  return kSizes[count / 4 % 3];
}

// Wide rows on regular shrinks of up to a quarter, steps a block's windows always hold: two
// destination rows, each a group of its own at its own fy, the first between two source rows, the
// second on the last source row. A table with wide rows must take every body of a block or more
// whose source row holds a window (where they serve only shrinks that would read pairs, every
// such body that would); the bytes past the last whole block come from a block that overlaps
// the one before it.
RowCase<ResampleRows> WideBilinearCase() {
  return {"wide bilinear",
          [](size_t count, std::mt19937& rng) {
            const size_t bpp = WideBpp(count);
            RowInputs in;
            const int32_t step = static_cast<int32_t>(1 + count % 4);
            for (size_t i = 0; i < count; ++i) {
              in.index.push_back(static_cast<int32_t>(i) * step);
              in.fraction.push_back(RandomFraction(rng));
            }
            in.param[0] = static_cast<uint32_t>(count ? in.index.back() + 2 : 2);
            in.src = RandomBytes(2 * in.param[0] * bpp, rng);
            in.param[1] = static_cast<uint32_t>(RandomFraction(rng)) |
                          static_cast<uint32_t>(RandomFraction(rng)) << 16;
            in.dst_bytes = 2 * count * bpp;
            return in;
          },
          [](const ResampleRows& t, const RowBuffers& b, size_t count) {
            const size_t bpp = WideBpp(count);
            const int width = static_cast<int>(b.param[0]);
            const size_t row_bytes = static_cast<size_t>(width) * bpp;
            const z32::SourceImage src{b.src, width, 2, bpp, row_bytes};
            int32_t row_index[2] = {0, 1};
            int32_t row_fraction[2] = {static_cast<int32_t>(b.param[1] & 0xFFFF),
                                       static_cast<int32_t>(b.param[1] >> 16)};
            const z32::CoordinateMap map{const_cast<int32_t*>(b.index),
                                         const_cast<int32_t*>(b.fraction), row_index, row_fraction};
            const z32::BilinearJob job(t, src, map, static_cast<int>(count), b.dst, count * bpp);
            job.RunBand(0, 2);
            const bool wide = t.bilinear_wide && count * bpp >= z32::kBilinearBlock &&
                              row_bytes >= z32::kBilinearWindow;
            // Where the wide rows serve only shrinks that would read pairs, none reads pairs.
            if (z32::kBilinearWideForPairsOnly) {
              return uint64_t{(!job.wide() || wide) && !(wide && job.paired())};
            }
            return uint64_t{job.wide() == wide};
          }};
}

RowCase<ResampleRows> MonoCase() {
  return {"mono",
          [](size_t count, std::mt19937& rng) {
            RowInputs in = MapInputs(count, rng);
            in.src = RandomBytes((in.param[0] + 7) / 8, rng);
            in.dst_bytes = count;
            return in;
          },
          [](const ResampleRows& t, const RowBuffers& b, size_t count) {
            t.mono(b.src, b.index, b.fraction, b.dst, count);
            return uint64_t{0};
          }};
}

// A real column map of count destination columns from a source width chosen by turns among
// enlargements (with half-way fractions at 2x), equal sizes and shrinks a window can serve.
struct PlannedColumns {
  std::vector<int32_t> index;
  std::vector<int32_t> fraction;
  int src_width;
};

// Source widths per thousand destination columns: enlarging, equal, and shrinking by up to
// about half (the shuffle rows) or by far more (the gather rows).
const std::vector<int> kShuffleRatios = {750, 500, 1000, 1100, 1500, 1950, 333, 125};
const std::vector<int> kGatherRatios = {125, 1000, 2000, 3000, 7000, 40000};

PlannedColumns ColumnsFor(size_t count, size_t min_src_width, const std::vector<int>& ratios,
                          std::mt19937& rng) {
  PlannedColumns c;
  const int ratio = ratios[rng() % ratios.size()];
  const int wanted = static_cast<int>(count * static_cast<size_t>(ratio) / 1000);
  c.src_width = std::max(wanted, static_cast<int>(min_src_width));
  c.index.resize(count);
  c.fraction.resize(count);
  if (count) {
    z32::FillCoordinateAxis(c.src_width, static_cast<int>(count), c.index.data(),
                            c.fraction.data());
  }
  return c;
}

// The plan's windows travel as the index entries and its masks, four to an entry, as the
// fraction entries, so that the harness places both flush against a no-access page. param[0]
// is 1 when a plan was made; without one the row is not called and writes no bytes.
void PutPlan(bool built, const z32::ShufflePlan& plan, RowInputs* in) {
  in->index.clear();
  in->fraction.clear();
  in->param[0] = built ? 1 : 0;
  if (!built) return;
  const size_t chunks = (plan.bytes + 15) / 16;
  in->index.assign(plan.windows, plan.windows + chunks);
  in->fraction.resize(4 * chunks);
  memcpy(in->fraction.data(), plan.masks, 16 * chunks);
}

// Source widths per thousand destination columns for the wide rows: enlarging, equal, and
// shrinking to a half, a quarter and an eighth, each with a little to spare and, past an eighth,
// by more than any chunk fits.
const std::vector<int> kWideRatios = {750, 1000, 1500, 2000, 2100, 4000, 4300, 8000, 9000};

// The wide plan travels as the shuffle plan does: windows and then starts as the index entries,
// index bytes, four to an entry, as the fraction entries; param[0] is the number of chunks (0
// when no plan was made) and param[1] the chunk size.
void PutWidePlan(bool built, const z32::WidePlan& plan, RowInputs* in) {
  in->index.clear();
  in->fraction.clear();
  in->param[0] = built ? static_cast<uint32_t>(plan.chunks) : 0;
  if (!built) return;
  in->index.assign(plan.windows, plan.windows + plan.chunks);
  in->index.insert(in->index.end(), plan.starts, plan.starts + plan.chunks);
  in->fraction.resize(plan.chunk / 4 * plan.chunks);
  memcpy(in->fraction.data(), plan.index, plan.chunk * plan.chunks);
  in->param[1] = static_cast<uint32_t>(plan.chunk);
}

std::vector<RowCase<ResampleRows>> WideCases() {
  std::vector<RowCase<ResampleRows>> cases;
  for (size_t bpp : {1, 2, 3, 4, 5}) {
    cases.push_back(
        {"nearest_wide " + std::to_string(bpp),
         [bpp](size_t count, std::mt19937& rng) {
           PlannedColumns cols =
               ColumnsFor(count, (z32::kWideWindow + bpp - 1) / bpp, kWideRatios, rng);
           const z32::CoordinateMap map{cols.index.data(), cols.fraction.data(), nullptr, nullptr};
           z32::HeapBuffer memory;
           z32::WidePlan plan;
           const bool built =
               z32::BuildWideNearestPlan(map, count, cols.src_width, bpp, &memory, &plan);
           RowInputs in;
           PutWidePlan(built, plan, &in);
           // The source row ends at its last pixel, so a window past it faults.
           in.src = RandomBytes(static_cast<size_t>(cols.src_width) * bpp, rng);
           in.dst_bytes = built ? count * bpp : 0;
           return in;
         },
         [](const ResampleRows& t, const RowBuffers& b, size_t) {
           if (b.param[0]) {
             const size_t chunks = b.param[0];
             const z32::WidePlan plan{b.index, b.index + chunks,
                                      reinterpret_cast<const uint8_t*>(b.fraction), b.param[1],
                                      chunks};
             t.nearest_wide(b.src, plan, b.dst);
           }
           return uint64_t{0};
         }});
  }
  return cases;
}

std::vector<RowCase<ResampleRows>> ShuffleCases() {
  std::vector<RowCase<ResampleRows>> cases;
  for (size_t bpp : {1, 2, 3, 4, 5}) {
    cases.push_back(
        {"nearest_shuffle " + std::to_string(bpp),
         [bpp](size_t count, std::mt19937& rng) {
           PlannedColumns cols = ColumnsFor(count, (32 + bpp - 1) / bpp, kShuffleRatios, rng);
           const z32::CoordinateMap map{cols.index.data(), cols.fraction.data(), nullptr, nullptr};
           z32::HeapBuffer memory;
           z32::ShufflePlan plan;
           const bool built =
               z32::BuildNearestPlan(map, count, cols.src_width, bpp, &memory, &plan);
           RowInputs in;
           PutPlan(built, plan, &in);
           // The source row ends at its last pixel, so a window past it faults.
           in.src = RandomBytes(static_cast<size_t>(cols.src_width) * bpp, rng);
           in.dst_bytes = built ? count * bpp : 0;
           return in;
         },
         [bpp](const ResampleRows& t, const RowBuffers& b, size_t count) {
           if (b.param[0]) {
             t.nearest_shuffle(b.src, b.index, reinterpret_cast<const uint8_t*>(b.fraction), b.dst,
                               count * bpp);
           }
           return uint64_t{0};
         }});
  }
  cases.push_back({"mono_shuffle",
                   [](size_t count, std::mt19937& rng) {
                     // One column in every step of a map step times as wide: from enlarging to
                     // shrinking to one pixel in 16, at every bit position of the source bytes.
                     const size_t step = 1 + rng() % 8;
                     PlannedColumns cols = ColumnsFor(step * count, 256, kShuffleRatios, rng);
                     PlannedColumns picked{{}, {}, cols.src_width};
                     for (size_t x = 0; x < count; ++x) {
                       const size_t from = step * x + rng() % step;
                       picked.index.push_back(cols.index[from]);
                       picked.fraction.push_back(cols.fraction[from]);
                     }
                     const z32::CoordinateMap map{picked.index.data(), picked.fraction.data(),
                                                  nullptr, nullptr};
                     z32::HeapBuffer memory;
                     z32::ShufflePlan plan;
                     const bool built =
                         z32::BuildMonoPlan(map, count, cols.src_width, &memory, &plan);
                     RowInputs in;
                     PutPlan(built, plan, &in);
                     in.src = RandomBytes((static_cast<size_t>(cols.src_width) + 7) / 8, rng);
                     in.dst_bytes = built ? count : 0;
                     return in;
                   },
                   [](const ResampleRows& t, const RowBuffers& b, size_t count) {
                     if (b.param[0]) {
                       t.mono_shuffle(b.src, b.index, reinterpret_cast<const uint8_t*>(b.fraction),
                                      b.dst, count);
                     }
                     return uint64_t{0};
                   }});
  return cases;
}

// The gather rows over their plan's vector columns; the offsets travel as the index entries and
// param[0] is the number of vector columns. The source row ends at its last pixel, so a 4-byte
// load past it faults.
std::vector<RowCase<ResampleRows>> GatherCases() {
  struct Entry {
    const char* name;
    size_t bpp;
    z32::NearestGatherRowFn ResampleRows::*row;
  };
  const Entry entries[] = {{"nearest_gather_3", 3, &ResampleRows::nearest_gather_3},
                           {"nearest_gather_4", 4, &ResampleRows::nearest_gather_4}};
  std::vector<RowCase<ResampleRows>> cases;
  for (const Entry& e : entries) {
    const size_t bpp = e.bpp;
    const auto row = e.row;
    cases.push_back(
        {e.name,
         [bpp](size_t count, std::mt19937& rng) {
           PlannedColumns cols = ColumnsFor(count, 1, kGatherRatios, rng);
           const z32::CoordinateMap map{cols.index.data(), cols.fraction.data(), nullptr, nullptr};
           z32::HeapBuffer memory;
           z32::GatherPlan plan;
           RowInputs in;
           in.src = RandomBytes(static_cast<size_t>(cols.src_width) * bpp, rng);
           if (!z32::BuildGatherPlan(map, count, cols.src_width, bpp, &memory, &plan)) {
             return in;
           }
           in.index.assign(plan.offsets, plan.offsets + count);
           in.param[0] = static_cast<uint32_t>(plan.vector_count);
           in.dst_bytes = plan.vector_count * bpp;
           return in;
         },
         [row](const ResampleRows& t, const RowBuffers& b, size_t) {
           (t.*row)(b.src, b.index, b.dst, b.param[0]);
           return uint64_t{0};
         }});
  }
  return cases;
}

TEST(ResampleRowsTest, EveryTableMatchesTheCRows) {
  std::vector<RowCase<ResampleRows>> cases = NearestCases();
  for (auto& c : BilinearCases()) cases.push_back(c);
  for (auto& c : PlannedBilinearCases()) cases.push_back(c);
  cases.push_back(WideBilinearCase());
  cases.push_back(MonoCase());
  for (auto& c : ShuffleCases()) cases.push_back(c);
  for (auto& c : WideCases()) cases.push_back(c);
  for (auto& c : GatherCases()) cases.push_back(c);
  cases.push_back({"repeat_row",
                   [](size_t count, std::mt19937& rng) {
                     RowInputs in;
                     in.src = RandomBytes(count, rng);
                     in.dst_bytes = count;
                     return in;
                   },
                   [](const ResampleRows& t, const RowBuffers& b, size_t count) {
                     t.repeat_row(b.src, b.dst, count);
                     return uint64_t{0};
                   }});
  z32test::ExpectRowsMatchC(&z32::ResampleRowsFor, z32test::RunnableIsaTables(), cases);
}

// The C rows by hand: half-way takes the next pixel; the bilinear terms are halved and
// quartered and the result clamped.
TEST(ResampleRowsTest, CRowsGiveHandWorkedPixels) {
  const uint8_t src[] = {10, 20, 30, 40};
  const int32_t index[] = {0, 0, 1, 2};
  const int32_t fraction[] = {0, 0x8000, 0x7FFF, 0xFFFF};
  uint8_t out[4] = {};
  z32::Nearest1Row_C(src, 1, index, fraction, out, 4);
  EXPECT_EQ((std::vector<uint8_t>{10, 20, 20, 40}), std::vector<uint8_t>(out, out + 4));

  // a = 0, b = 255, c = 255, d = 0 at fx = fy = 0xFFFF: -512 + 253 + 253 + 0 = -6, written 0.
  const uint8_t row_a[] = {0, 255};
  const uint8_t row_c[] = {255, 0};
  const int32_t at_zero[] = {0};
  const int32_t full[] = {0xFFFF};
  uint8_t one = 0x77;
  z32::Bilinear1Row_C(row_a, row_c, 1, 0xFFFF, at_zero, full, &one, 1);
  EXPECT_EQ(0, one);
  // Three-byte pixels (255, 0, 0) and (0, 0, 255) at fraction 43690: (84, 0, 169).
  const uint8_t rgb[] = {255, 0, 0, 0, 0, 255};
  const int32_t two_thirds[] = {43690};
  uint8_t pixel[3] = {};
  z32::Bilinear3Row_C(rgb, rgb, 3, 0, at_zero, two_thirds, pixel, 1);
  EXPECT_EQ((std::vector<uint8_t>{84, 0, 169}), std::vector<uint8_t>(pixel, pixel + 3));

  const uint8_t bits[] = {0xB1};
  const int32_t mono_index[] = {0, 1, 2, 6};
  const int32_t mono_fraction[] = {0, 0, 0x8000, 0x8000};
  uint8_t line[4] = {};
  z32::MonoRow_C(bits, mono_index, mono_fraction, line, 4);
  EXPECT_EQ((std::vector<uint8_t>{0xFF, 0x00, 0xFF, 0xFF}), std::vector<uint8_t>(line, line + 4));
}

// A plan run by the C shuffle or gather rows gives the map rows' bytes, edge columns included, for
// enlargements, equal sizes, half-way fractions and shrinks; planning refuses rows shorter than
// a window and shrinks past a window's span, and the routine then runs the map rows.
TEST(ResampleRowsTest, PlansGiveTheMapRowsBytes) {
  struct Case {
    int src_width;
    int dst_width;
    bool planned;  // for one-byte pixels
    // The wide plan's chunk for pixels of one, three and four bytes, 0 for none.
    size_t wide_chunk[3];
  };
  const Case cases[] = {{1920, 2560, true, {64, 64, 64}}, {1920, 1280, true, {64, 64, 64}},
                        {640, 1920, true, {64, 64, 64}},  {640, 1024, true, {64, 64, 64}},
                        {33, 33, true, {0, 0, 64}},       {32, 32, true, {0, 0, 64}},
                        {45, 23, true, {0, 64, 64}},      {100, 51, true, {0, 64, 64}},
                        {100, 33, false, {0, 32, 32}},    {31, 64, false, {0, 0, 0}},
                        {40, 15, false, {0, 0, 32}},      {2, 600, false, {0, 0, 0}},
                        {4000, 100, false, {0, 0, 0}},    {1920, 960, true, {64, 64, 64}},
                        {1920, 480, false, {32, 32, 32}}, {1920, 240, false, {16, 16, 16}},
                        {1920, 100, false, {0, 0, 0}},    {128, 64, true, {64, 64, 64}},
                        {128, 63, true, {32, 32, 32}},    {130, 65, true, {64, 64, 64}},
                        {127, 100, true, {0, 64, 64}},    {128, 16, false, {16, 16, 16}},
                        {200, 15, false, {0, 0, 0}}};
  std::mt19937 rng(99);
  for (const Case& c : cases) {
    std::vector<int32_t> index(static_cast<size_t>(c.dst_width));
    std::vector<int32_t> fraction(index.size());
    z32::FillCoordinateAxis(c.src_width, c.dst_width, index.data(), fraction.data());
    const z32::CoordinateMap map{index.data(), fraction.data(), nullptr, nullptr};
    const size_t width = index.size();
    const size_t edge = z32::FirstEdgeEntry(index.data(), width, c.src_width - 1);
    for (size_t bpp : {1, 2, 3, 4, 7}) {
      SCOPED_TRACE(std::to_string(c.src_width) + " to " + std::to_string(c.dst_width) + ", bpp " +
                   std::to_string(bpp));
      const std::vector<uint8_t> src = RandomBytes(static_cast<size_t>(c.src_width) * bpp, rng);
      std::vector<uint8_t> want(width * bpp), got(width * bpp, 0x5A);
      z32::NearestRow_C(src.data(), bpp, index.data(), fraction.data(), want.data(), edge);
      z32::NearestEdgeRow_C(&src[src.size() - bpp], bpp, &want[edge * bpp], width - edge);
      if (bpp == 3 || bpp == 4) {
        // Any map can be gathered, edge columns and all.
        z32::HeapBuffer gather_memory;
        z32::GatherPlan gather;
        ASSERT_TRUE(z32::BuildGatherPlan(map, width, c.src_width, bpp, &gather_memory, &gather));
        std::vector<uint8_t> gathered(width * bpp, 0x5A);
        (bpp == 3 ? z32::NearestGather3Row_C : z32::NearestGather4Row_C)(src.data(), gather.offsets,
                                                                         gathered.data(), width);
        EXPECT_EQ(want, gathered);
      }
      z32::HeapBuffer memory;
      z32::ShufflePlan plan;
      const bool built = z32::BuildNearestPlan(map, width, c.src_width, bpp, &memory, &plan);
      if (bpp == 1) {
        EXPECT_EQ(c.planned, built);
      }
      if (built) {
        z32::NearestShuffleRow_C(src.data(), plan.windows, plan.masks, got.data(), plan.bytes);
        EXPECT_EQ(want, got);
      }
      z32::HeapBuffer wide_memory;
      z32::WidePlan wide;
      const bool wide_built =
          z32::BuildWideNearestPlan(map, width, c.src_width, bpp, &wide_memory, &wide);
      if (bpp == 1 || bpp == 3 || bpp == 4) {
        EXPECT_EQ(c.wide_chunk[bpp == 1 ? 0 : bpp - 2], wide_built ? wide.chunk : 0);
      }
      if (!wide_built) continue;
      std::vector<uint8_t> picked(width * bpp, 0x5A);
      z32::NearestWideRow_C(src.data(), wide, picked.data());
      EXPECT_EQ(want, picked);
    }
    // Eight times the width in monochrome pixels needs as many bytes per window as above.
    const int mono_src = 8 * c.src_width;
    const int mono_dst = 8 * c.dst_width;
    std::vector<int32_t> mono_index(static_cast<size_t>(mono_dst));
    std::vector<int32_t> mono_fraction(mono_index.size());
    z32::FillCoordinateAxis(mono_src, mono_dst, mono_index.data(), mono_fraction.data());
    const z32::CoordinateMap mono_map{mono_index.data(), mono_fraction.data(), nullptr, nullptr};
    const std::vector<uint8_t> bits = RandomBytes(static_cast<size_t>(c.src_width), rng);
    std::vector<uint8_t> want(mono_index.size()), got(mono_index.size(), 0x5A);
    const size_t mono_edge = z32::FirstEdgeEntry(mono_index.data(), want.size(), mono_src - 1);
    z32::MonoRow_C(bits.data(), mono_index.data(), mono_fraction.data(), want.data(), mono_edge);
    memset(&want[mono_edge], (bits.back() & 1) ? 0xFF : 0x00, want.size() - mono_edge);
    z32::HeapBuffer memory;
    z32::ShufflePlan plan;
    const bool built = z32::BuildMonoPlan(mono_map, want.size(), mono_src, &memory, &plan);
    SCOPED_TRACE("monochrome " + std::to_string(mono_src) + " to " + std::to_string(mono_dst));
    // A window of 32 bytes holds 256 pixels: 16 columns of a shrink to a 40th do not fit.
    EXPECT_EQ(c.src_width >= 32 && c.src_width < 16 * c.dst_width, built);
    if (!built) continue;
    z32::MonoShuffleRow_C(bits.data(), plan.windows, plan.masks, got.data(), want.size());
    EXPECT_EQ(want, got);
  }
}

// At the last source column only the vertical term remains, the same for every column.
TEST(ResampleRowsTest, EdgeRowsRepeatTheLastColumn) {
  const uint8_t last[] = {1, 2, 3};
  uint8_t out[9] = {};
  z32::NearestEdgeRow_C(last, 3, out, 3);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 1, 2, 3}), std::vector<uint8_t>(out, out + 9));

  // a = 100, c = 200 at fy = 0x8000: ((50 * 0x8000) >> 15) + 100 = 150; at fy = 0xFFFF:
  // ((50 * 0xFFFF) >> 15) + 100 = 199. a = 200, c = 0 at fy = 0xFFFF: ((-100 * 0xFFFF) >> 15)
  // + 200 = 0 (the shift rounds toward minus infinity).
  const uint8_t a[] = {100, 200};
  const uint8_t c[] = {200, 0};
  uint8_t pair[4] = {};
  z32::BilinearEdgeRow_C(a, c, 2, 0x8000, pair, 2);
  EXPECT_EQ((std::vector<uint8_t>{150, 100, 150, 100}), std::vector<uint8_t>(pair, pair + 4));
  z32::BilinearEdgeRow_C(a, c, 2, 0xFFFF, pair, 1);
  EXPECT_EQ((std::vector<uint8_t>{199, 0, 150, 100}), std::vector<uint8_t>(pair, pair + 4));
}

}  // namespace
