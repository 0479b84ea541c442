// Bilinear scaling's band loop with every runnable table: whole images and images cut into
// bands give the bytes of the per-pixel C rows, over sizes that reach the plan's corners.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernels/isa_tables.h"
#include "mem/convert_rows.h"
#include "resample/bilinear.h"
#include "resample/coord_map.h"
#include "support/guarded_buffer.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Sizes {
  int sw, sh, dw, dh;
};

// Runs a call's rows of table over the bands that begin at cuts (and end at the next cut or
// at dh), into a destination flush against a guard page.
Bytes RunBands(const z32::ResampleRows& table, const z32::SourceImage& src,
               const z32::CoordinateMap& map, const Sizes& s, const std::vector<int>& cuts,
               bool* planned, bool* paired = nullptr, bool* wide = nullptr) {
  const size_t row_bytes = static_cast<size_t>(s.dw) * src.bpp;
  z32test::GuardedBuffer dst(row_bytes * static_cast<size_t>(s.dh), z32test::kGuardAfter, 0x3C);
  const z32::BilinearJob job(table, src, map, s.dw, dst.data(), row_bytes);
  for (size_t i = 0; i < cuts.size(); ++i) {
    job.RunBand(cuts[i], i + 1 < cuts.size() ? cuts[i + 1] : s.dh);
  }
  *planned = job.planned();
  if (paired) *paired = job.paired();
  if (wide) *wide = job.wide();
  return Bytes(dst.data(), dst.data() + dst.size());
}

// Widths 1 and 2, rows shorter and longer than a chunk and than two windows, enlarging and
// shrinking on each axis by small and large factors, single rows and columns, and rows of
// several blocks of chunks, gathered through windows and byte by byte, shared by a few rows.
// Shrinks to a quarter and beyond read rows of sample pairs: copied by a shuffle plan (a
// quarter) or pair by pair (an eighth and beyond), shared by rows enlarged vertically, with
// bodies just above one chunk and pairs whose 8-byte copies would pass the source row's end.
// Wide rows, where the table has them, gather from 128-byte windows instead: source rows of
// one window and a little more, bodies of about one block and of blocks and a part, shrinks to
// a quarter they hold and to an eighth they leave to the pairs.
TEST(BilinearBandTest, BandsOfEveryTableGiveTheCRowsBytes) {
  const Sizes sizes[] = {
      {1, 1, 7, 3},     {2, 3, 1, 5},      {2, 2, 40, 9},      {5, 4, 6, 8},
      {6, 3, 5, 9},     {17, 5, 64, 11},   {64, 9, 17, 20},    {100, 7, 33, 15},
      {33, 40, 100, 3}, {300, 2, 123, 5},  {123, 50, 300, 60}, {640, 3, 1024, 7},
      {1000, 4, 97, 6}, {4000, 2, 700, 5}, {1920, 9, 480, 30}, {401, 3, 100, 2},
      {130, 5, 31, 4},  {2000, 3, 250, 7}, {75, 2, 18, 9},     {19, 6, 5, 3},
      {128, 3, 64, 4},  {256, 3, 65, 3},   {520, 4, 130, 3},   {2048, 3, 256, 2}};
  std::mt19937 rng(90210);
  for (const Sizes& s : sizes) {
    for (size_t bpp : {1, 2, 3, 4, 5}) {
      SCOPED_TRACE(std::to_string(s.sw) + "x" + std::to_string(s.sh) + " to " +
                   std::to_string(s.dw) + "x" + std::to_string(s.dh) + ", " + std::to_string(bpp) +
                   " bytes");
      const size_t src_row = static_cast<size_t>(s.sw) * bpp;
      // Guarded on both sides in turn, so that a gather outside the source faults.
      for (z32test::GuardSide side : {z32test::kGuardAfter, z32test::kGuardBefore}) {
        z32test::GuardedBuffer pixels(src_row * static_cast<size_t>(s.sh), side);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(rng());
        const z32::SourceImage src{pixels.data(), s.sw, s.sh, bpp, src_row};
        z32::ScopedCoordinateMap map;
        ASSERT_EQ(1, map.Build(s.sw, s.sh, s.dw, s.dh));
        bool planned = false;
        const Bytes want = RunBands(z32::ResampleRowsFor(0), src, map.get(), s, {0}, &planned);
        EXPECT_FALSE(planned);
        for (const z32test::IsaTable& level : z32test::RunnableIsaTables()) {
          const z32::ResampleRows& table = z32::ResampleRowsFor(level.mask);
          // One band; bands of one row; bands cut at random rows.
          std::vector<std::vector<int>> cuttings = {{0}, {}, {0}};
          for (int y = 0; y < s.dh; ++y) cuttings[1].push_back(y);
          for (int y = 1; y < s.dh; ++y) {
            if (rng() % 3 == 0) cuttings[2].push_back(y);
          }
          for (const std::vector<int>& cuts : cuttings) {
            SCOPED_TRACE(level.name + ", " + std::to_string(cuts.size()) + " bands");
            bool paired = false;
            bool wide = false;
            ASSERT_EQ(want, RunBands(table, src, map.get(), s, cuts, &planned, &paired, &wide));
            // A quarter and beyond, over many chunks, outruns the chunks' windows: the plan
            // reads pairs, unless the wide rows' windows hold it. They hold a quarter (and a
            // little more) of pixels of up to 4 bytes, never a fifth.
            const bool many = s.dw * bpp >= 64 && bpp <= 4 && table.bilinear_compute;
            const bool quarter = 100 * s.sw < 405 * s.dw;
            if (s.sw >= 4 * s.dw && many) {
              EXPECT_TRUE(table.bilinear_wide ? wide || paired : paired);
              EXPECT_FALSE(wide && paired);
              if (table.bilinear_wide && quarter) {
                EXPECT_TRUE(wide);
              }
            }
            if (s.sw >= 5 * s.dw) {
              EXPECT_FALSE(wide);
            }
          }
          // The widest case has a body of many chunks: a level with vector rows plans it.
          if (s.dw >= 97 && table.bilinear_compute) {
            EXPECT_TRUE(planned);
          }
        }
      }
    }
  }
}

// Streamed rows, made in the band's own rows and copied out around the cache, give the bytes of
// rows written in place: rows of every length against either guard page, starting at every
// alignment (rows of 3-byte pixels, and a row pitch one byte wider, whose byte between rows is
// left as it was), in one band and in bands cut at random rows.
TEST(BilinearBandTest, StreamedRowsMatchRowsWrittenInPlace) {
  const Sizes sizes[] = {
      {3, 2, 5, 7}, {20, 9, 21, 6}, {100, 30, 61, 13}, {640, 5, 1023, 9}, {1920, 4, 480, 5}};
  std::mt19937 rng(64);
  for (const Sizes& s : sizes) {
    for (size_t bpp : {1, 3, 4}) {
      const size_t src_row = static_cast<size_t>(s.sw) * bpp;
      const Bytes pixels = z32test::RandomBytes(src_row * s.sh, rng);
      const z32::SourceImage src{pixels.data(), s.sw, s.sh, bpp, src_row};
      z32::ScopedCoordinateMap map;
      ASSERT_EQ(1, map.Build(s.sw, s.sh, s.dw, s.dh));
      for (size_t pitch : {static_cast<size_t>(s.dw) * bpp, static_cast<size_t>(s.dw) * bpp + 1}) {
        SCOPED_TRACE(std::to_string(s.sw) + "x" + std::to_string(s.sh) + " to " +
                     std::to_string(s.dw) + "x" + std::to_string(s.dh) + ", " +
                     std::to_string(bpp) + " bytes, rows " + std::to_string(pitch) + " apart");
        const size_t bytes = pitch * static_cast<size_t>(s.dh);
        Bytes want(bytes, 0x3C);
        z32::BilinearJob(z32::ResampleRowsFor(0), src, map.get(), s.dw, want.data(), pitch)
            .RunBand(0, s.dh);
        for (const z32test::IsaTable& level : z32test::RunnableIsaTables()) {
          for (z32test::GuardSide side : {z32test::kGuardAfter, z32test::kGuardBefore}) {
            SCOPED_TRACE(level.name +
                         (side == z32test::kGuardAfter ? ", guard after" : ", before"));
            z32test::GuardedBuffer got(bytes, side, 0x3C);
            const z32::BilinearJob job(z32::ResampleRowsFor(level.mask), src, map.get(), s.dw,
                                       got.data(), pitch, nullptr, nullptr, 0, nullptr, true);
            for (int y = 0; y < s.dh;) {
              const int end = side == z32test::kGuardAfter ? s.dh : y + 1 + rng() % 3;
              job.RunBand(y, end < s.dh ? end : s.dh);
              y = end;
            }
            ASSERT_EQ(want, Bytes(got.data(), got.data() + bytes));
          }
        }
      }
    }
  }
}

// Narrowed rows (the 5-5-5 staging) are made in the band's own row and narrowed at once; the
// 24-bit destination rows are then left as they were.
TEST(BilinearBandTest, NarrowedRowsMatchRowsNarrowedAfterwards) {
  const Sizes s{50, 6, 77, 13};
  const size_t src_row = static_cast<size_t>(s.sw) * 3, dst_row = static_cast<size_t>(s.dw) * 3;
  std::mt19937 rng(5);
  Bytes pixels = z32test::RandomBytes(src_row * s.sh, rng);
  const z32::SourceImage src{pixels.data(), s.sw, s.sh, 3, src_row};
  z32::ScopedCoordinateMap map;
  ASSERT_EQ(1, map.Build(s.sw, s.sh, s.dw, s.dh));
  Bytes wide(dst_row * s.dh);
  z32::BilinearJob(z32::ResampleRowsFor(0), src, map.get(), s.dw, wide.data(), dst_row)
      .RunBand(0, s.dh);
  Bytes want(static_cast<size_t>(s.dw) * 2 * s.dh);
  for (int y = 0; y < s.dh; ++y) {
    z32::Conv888To555Row_C(wide.data() + y * dst_row, want.data() + y * s.dw * 2, s.dw);
  }
  for (const z32test::IsaTable& level : z32test::RunnableIsaTables()) {
    SCOPED_TRACE(level.name);
    Bytes stage(dst_row * s.dh, 0x00);
    Bytes got(want.size(), 0xEE);
    const z32::BilinearJob job(z32::ResampleRowsFor(level.mask), src, map.get(), s.dw, stage.data(),
                               dst_row, z32::Conv888To555Row_C, got.data(),
                               static_cast<size_t>(s.dw) * 2);
    job.RunBand(0, 5);
    job.RunBand(5, s.dh);
    EXPECT_EQ(want, got);
    EXPECT_EQ(Bytes(dst_row * s.dh, 0x00), stage);
  }
}

// Staged 5-5-5 sources widened as the bands reach their rows, each band into the two rows of
// its own thread slot, give the bytes of the same rows over a source widened beforehand; the
// staging image itself is not read. Enlarging (each source row kept for the next), shrinking
// by large factors (rows skipped), single rows, and bands cut anywhere.
TEST(BilinearBandTest, RowsWidenedAsNeededMatchAWidenedSource) {
  const Sizes sizes[] = {{1, 1, 3, 4},    {7, 2, 9, 11},  {50, 6, 77, 13},
                         {90, 40, 33, 7}, {300, 9, 5, 1}, {64, 33, 200, 100}};
  std::mt19937 rng(555);
  constexpr int kSlots = 3;
  for (const Sizes& s : sizes) {
    SCOPED_TRACE(std::to_string(s.sw) + "x" + std::to_string(s.sh) + " to " + std::to_string(s.dw) +
                 "x" + std::to_string(s.dh));
    const size_t from_row = static_cast<size_t>(s.sw) * 2, src_row = static_cast<size_t>(s.sw) * 3;
    const size_t dst_row = static_cast<size_t>(s.dw) * 3;
    const Bytes from = z32test::RandomBytes(from_row * s.sh, rng);
    Bytes widened(src_row * s.sh);
    for (int y = 0; y < s.sh; ++y) {
      z32::Conv555To888Row_C(from.data() + y * from_row, widened.data() + y * src_row, s.sw);
    }
    z32::ScopedCoordinateMap map;
    ASSERT_EQ(1, map.Build(s.sw, s.sh, s.dw, s.dh));
    Bytes want(dst_row * s.dh);
    z32::BilinearJob(z32::ResampleRowsFor(0),
                     z32::SourceImage{widened.data(), s.sw, s.sh, 3, src_row}, map.get(), s.dw,
                     want.data(), dst_row)
        .RunBand(0, s.dh);
    // A staging image that holds other bytes than the widened source.
    const Bytes stage(src_row * s.sh, 0x5A);
    const z32::SourceImage staged{stage.data(), s.sw, s.sh, 3, src_row};
    for (const z32test::IsaTable& level : z32test::RunnableIsaTables()) {
      SCOPED_TRACE(level.name);
      // The last slot's rows end flush against a guard page.
      z32test::GuardedBuffer rows(2 * src_row * kSlots, z32test::kGuardAfter);
      const z32::WidenedRows widening{z32::Conv555To888Row_C, from.data(), from_row, rows.data()};
      Bytes got(want.size(), 0xEE);
      const z32::BilinearJob job(z32::ResampleRowsFor(level.mask), staged, map.get(), s.dw,
                                 got.data(), dst_row, nullptr, nullptr, 0, &widening);
      int band = 0;
      for (int y = 0; y < s.dh; ++band) {
        const int end = y + 1 + static_cast<int>(rng() % 4);
        job.RunBand(y, end < s.dh ? end : s.dh, band % kSlots);
        y = end;
      }
      EXPECT_EQ(want, got);
    }
  }
}

// Plans made in pieces, the pieces in any order, give the bytes and the kind of plan of a plan
// made whole, for every thread count a call may ask pieces for: bodies of a few pieces to many
// (1-byte and 3-byte enlargements), and shrinks to a quarter and an eighth, whose plans read
// pairs once their pieces are finished. Bands run before the plan is finished make the same
// bytes with the per-pixel rows.
TEST(BilinearBandTest, PlansMadeInPiecesMatchAPlanMadeWhole) {
  struct Case {
    Sizes sizes;
    size_t bpp;
  };
  const Case cases[] = {{{1920, 2, 3840, 3}, 1},
                        {{1920, 2, 2560, 3}, 3},
                        {{700, 3, 1100, 2}, 4},
                        {{4000, 2, 1000, 2}, 3},
                        {{16000, 2, 2000, 2}, 1}};
  std::mt19937 rng(2160);
  for (const Case& c : cases) {
    const Sizes& s = c.sizes;
    SCOPED_TRACE(std::to_string(s.sw) + "x" + std::to_string(s.sh) + " to " + std::to_string(s.dw) +
                 "x" + std::to_string(s.dh) + ", " + std::to_string(c.bpp) + " bytes");
    const size_t src_row = static_cast<size_t>(s.sw) * c.bpp;
    const size_t dst_row = static_cast<size_t>(s.dw) * c.bpp;
    const Bytes pixels = z32test::RandomBytes(src_row * s.sh, rng);
    const z32::SourceImage src{pixels.data(), s.sw, s.sh, c.bpp, src_row};
    z32::ScopedCoordinateMap map;
    ASSERT_EQ(1, map.Build(s.sw, s.sh, s.dw, s.dh));
    for (const z32test::IsaTable& level : z32test::RunnableIsaTables()) {
      SCOPED_TRACE(level.name);
      const z32::ResampleRows& table = z32::ResampleRowsFor(level.mask);
      Bytes want(dst_row * s.dh, 0x3C);
      const z32::BilinearJob whole(table, src, map.get(), s.dw, want.data(), dst_row);
      whole.RunBand(0, s.dh);
      for (int threads : {1, 2, 3, 7, 64}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        z32test::GuardedBuffer got(want.size(), z32test::kGuardAfter, 0xC3);
        z32::BilinearJob job(table, src, map.get(), s.dw, got.data(), dst_row, nullptr, nullptr, 0,
                             nullptr, false, true);
        EXPECT_FALSE(job.planned());
        const int pieces = job.PlanPieces(threads);
        if (!table.bilinear_compute) {
          EXPECT_EQ(0, pieces);
        } else {
          EXPECT_GE(pieces, 1);
          EXPECT_LE(pieces, threads);
          // Every body here has chunks enough for two pieces.
          if (threads > 1) {
            EXPECT_GE(pieces, 2);
          }
        }
        // Before the plan is finished, the per-pixel rows make the first row.
        job.RunBand(0, 1);
        // Another call's plan may have left this one's memory holding the same plan: it is
        // cleared, so that a chunk no piece makes gives other bytes.
        const z32::BilinearPlan& plan = job.plan();
        if (plan.chunk) {
          memset(const_cast<z32::BilinearChunk*>(plan.chunk), 0,
                 plan.chunks * sizeof(z32::BilinearChunk));
          memset(const_cast<uint16_t*>(plan.fx), 0, plan.chunks * z32::kBilinearChunk * 2);
        }
        if (job.wide_blocks()) {
          memset(job.wide_blocks(), 0, job.wide_block_count() * sizeof(z32::BilinearBlock));
        }
        for (int piece = pieces - 1; piece >= 0; --piece) job.PlanPiece(piece, pieces);
        job.FinishPlan();
        EXPECT_EQ(whole.planned(), job.planned());
        EXPECT_EQ(whole.paired(), job.paired());
        EXPECT_EQ(whole.wide(), job.wide());
        if (s.sw >= 4 * s.dw && table.bilinear_compute) {
          EXPECT_TRUE(job.paired() || job.wide());
        }
        job.RunBand(1, s.dh);
        ASSERT_EQ(want, Bytes(got.data(), got.data() + got.size()));
      }
    }
  }
}

}  // namespace
