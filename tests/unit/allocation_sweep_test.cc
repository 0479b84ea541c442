// Every allocating export with each of its allocations failing in turn, until the call
// succeeds: the result, the one report or none, what the destination holds, and that no block
// or palette outlives the call (natively: fault injection is a platform-layer hook).
#ifndef _WIN32

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/image_size.h"
#include "support/recorder.h"
#include "z32misc.h"
#include "z32win_testing.h"

namespace {

using z32test::ExpectNoCalls;
using z32test::ExpectOneReport;
using z32test::ExpectOneScaleReport;
using z32test::ImageSize;
using z32test::ResetRecorder;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kFill = 0xCD;

// What one failed allocation makes the call do.
struct Failure {
  enum Report { kSilent, kScale, kInfo } report;
  int a, b, c, d;  // kScale: first, second, step; kInfo: group, function, step, reason
  bool zeroed;     // the destination comes back all 0 (else untouched)
};

constexpr Failure kSilent = {Failure::kSilent, 0, 0, 0, 0, false};
constexpr Failure kNoMap = {Failure::kScale, 1, 1001, 16, 0, false};
constexpr Failure kNoCache = {Failure::kScale, 0, 1001, 18, 0, false};
constexpr Failure kNoCacheZeroed = {Failure::kScale, 0, 1001, 18, 0, true};
Failure Info(int group, int function, int step, int reason) {
  return {Failure::kInfo, group, function, step, reason, false};
}

std::string CheckReport(const Failure& f) {
  switch (f.report) {
    case Failure::kSilent:
      return ExpectNoCalls();
    case Failure::kScale:
      return ExpectOneScaleReport(f.a, f.b, f.c);
    case Failure::kInfo:
      return ExpectOneReport(f.a, f.b, f.c, f.d);
  }
  return "unknown report kind";
}

struct Outcome {
  bool ok;
  Bytes out;  // the destination, palette entries or block bytes
};

int failure_points = 0;

// Fails the nth call of the fault kind for n = 1, 2, ... until the call succeeds. Failure n must
// match model[n - 1]; the call must then succeed with the output of an unhindered call.
void Sweep(const std::string& name, int fault, const std::vector<Failure>& model,
           const std::function<Outcome()>& call, const Bytes& untouched) {
  SCOPED_TRACE(name);
  const int blocks = Z32WinLiveGlobalBlocks();
  const int palettes = Z32WinLivePalettes();
  Z32WinResetCounts();
  const Outcome good = call();
  ASSERT_TRUE(good.ok);
  ASSERT_EQ(Z32WinCallCount(fault), static_cast<int>(model.size()));
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth));
    ResetRecorder();
    Z32WinResetCounts();
    Z32WinFailNth(fault, nth);
    const Outcome o = call();
    const bool reached = Z32WinCallCount(fault) >= nth;
    Z32WinFailNth(fault, 0);
    EXPECT_EQ(Z32WinLiveGlobalBlocks(), blocks);
    EXPECT_EQ(Z32WinLivePalettes(), palettes);
    if (!reached) {
      EXPECT_TRUE(o.ok);
      EXPECT_EQ(ExpectNoCalls(), "");
      EXPECT_EQ(o.out, good.out);
      EXPECT_EQ(nth, static_cast<int>(model.size()) + 1);
      return;
    }
    ASSERT_LE(nth, static_cast<int>(model.size()));
    ++failure_points;
    const Failure& f = model[nth - 1];
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(CheckReport(f), "");
    EXPECT_EQ(o.out, f.zeroed ? Bytes(untouched.size(), 0) : untouched);
  }
}

// The allocations of one Resample call in order, and what each one's failure does.
std::vector<Failure> ResampleModel(int code, int method) {
  std::vector<Failure> model;
  const bool staged = code == Z32_DEPTH_555 && method != Z32_METHOD_NEAREST;
  if (staged) model = {kSilent, kSilent};  // source and destination staging
  for (int i = 0; i < 4; ++i) model.push_back(kNoMap);
  if (code == Z32_DEPTH_MONO) {
    model.push_back(kSilent);  // line buffer
  } else if (method == Z32_METHOD_BILINEAR && code != Z32_DEPTH_INDEX) {
    model.push_back(staged ? kNoCacheZeroed : kNoCache);
  }
  return model;
}

TEST(AllocationSweep, EveryAllocationOfEveryExportFailsInTurn) {
  failure_points = 0;
  const int kCodes[] = {1, 8, 9, 16, 17, 24, 32, 40, 80};
  const struct {
    int sw, sh, dw, dh;
  } kSizes[] = {{5, 3, 7, 4},
                {1, 1, 3, 2},
                {9, 6, 4, 2},
                {3, 5, 3, 5},
                {17, 2, 1, 9},
                // large enough to be shared out in bands when threads are asked for
                {200, 150, 1000, 400}};
  for (int code : kCodes) {
    for (int method = 0; method <= 3; ++method) {
      for (const auto& s : kSizes) {
        Bytes src(ImageSize(code, s.sw, s.sh));
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + code);
        const Bytes untouched(ImageSize(code, s.dw, s.dh), kFill);
        char name[96];
        snprintf(name, sizeof name, "Resample code %d method %d, %dx%d to %dx%d", code, method,
                 s.sw, s.sh, s.dw, s.dh);
        Sweep(
            name, Z32WIN_FAULT_GLOBAL_ALLOC, ResampleModel(code, method),
            [&] {
              Bytes dst = untouched;
              int result = Resample(code, src.data(), s.sw, s.sh, dst.data(), s.dw, s.dh, method);
              return Outcome{result == 1, dst};
            },
            untouched);
      }
    }
  }

  // Palettes: each builder allocates its block, then asks for the palette.
  auto entries = [](HPALETTE palette) {
    Outcome o{palette != nullptr, {}};
    if (!palette) return o;
    int size = zkMiscPalSize(palette);
    o.out.resize(static_cast<size_t>(size) * sizeof(PALETTEENTRY));
    GetPaletteEntries(palette, 0, static_cast<UINT>(size),
                      reinterpret_cast<PALETTEENTRY*>(o.out.data()));
    DeleteObject(palette);
    return o;
  };
  Bytes table(768);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(255 - i % 256);
  struct PaletteCall {
    std::string name;
    int function;  // the builder that reports
    int step;      // the step of its block allocation; CreatePalette is the next
    std::function<HPALETTE()> make;
  };
  std::vector<PaletteCall> calls;
  for (int kind = 1; kind <= 8; ++kind) {
    for (const uint8_t* t :
         {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(table.data())}) {
      int function = kind == Z32_PAL_CUBE_6 ? 5 : kind == Z32_PAL_16COLOR ? 6 : 4;
      calls.push_back({"zkMiscPalCreate kind " + std::to_string(kind) + (t ? ", table" : ""),
                       function, 1, [=] { return zkMiscPalCreate(kind, t); }});
    }
  }
  calls.push_back({"CreateGrayPalette 300", 4, 1,
                   [&] { return CreateGrayPalette(300, table.data(), Z32_CHANNEL_RED); }});
  calls.push_back({"zkMiscPalRGBCreate 2x3x4", 5, 1,
                   [&] { return zkMiscPalRGBCreate(2, 3, 4, table.data()); }});
  HPALETTE source = zkMiscPalCreate(Z32_PAL_16COLOR, nullptr);
  ASSERT_NE(source, nullptr);
  calls.push_back({"zkMiscPalDuplicate", 1, 2, [&] { return zkMiscPalDuplicate(source); }});
  for (const auto& c : calls) {
    Sweep(
        c.name + ", block", Z32WIN_FAULT_GLOBAL_ALLOC,
        {Info(Z32_GROUP_PALETTE, c.function, c.step, Z32_REASON_NO_MEMORY)},
        [&] { return entries(c.make()); }, Bytes());
    Sweep(
        c.name + ", palette", Z32WIN_FAULT_CREATE_PALETTE,
        {Info(Z32_GROUP_PALETTE, c.function, c.step + 1, Z32_REASON_NO_OBJECT)},
        [&] { return entries(c.make()); }, Bytes());
  }
  DeleteObject(source);

  // The block copy allocates its new block.
  for (UINT flags : {static_cast<UINT>(GMEM_MOVEABLE), static_cast<UINT>(GMEM_FIXED)}) {
    HGLOBAL block = GlobalAlloc(flags, 10);
    ASSERT_NE(block, nullptr);
    unsigned char* data = static_cast<unsigned char*>(GlobalLock(block));
    for (int i = 0; i < 10; ++i) data[i] = static_cast<unsigned char>(i * 29 + 3);
    GlobalUnlock(block);
    Sweep(
        flags == GMEM_FIXED ? "zkMiscODuplicateHandle fixed" : "zkMiscODuplicateHandle",
        Z32WIN_FAULT_GLOBAL_ALLOC, {Info(Z32_GROUP_MEMORY, 1, 3, Z32_REASON_NO_MEMORY)},
        [&] {
          HGLOBAL copy = zkMiscODuplicateHandle(block);
          Outcome o{copy != nullptr, {}};
          if (copy) {
            const unsigned char* p = static_cast<const unsigned char*>(GlobalLock(copy));
            o.out.assign(p, p + 10);
            GlobalUnlock(copy);
            GlobalFree(copy);
          }
          return o;
        },
        Bytes());
    GlobalFree(block);
  }
  printf("%d failure points covered\n", failure_points);
  EXPECT_GT(failure_points, 0);
}

// The vector paths' plans and row buffers come from the process heap. Each of those
// allocations failing in turn must leave the call as it was: the same bytes, no report, no
// global block or heap block left behind (LeakSanitizer checks the heap). Run once more with
// each instruction-set level and with threads, where bands allocate their own rows.
TEST(AllocationSweep, WorkingRowsFailingAtEachPointChangeNothing) {
  const struct {
    int code, method, sw, sh, dw, dh;
  } kCalls[] = {
      {Z32_DEPTH_RGB24, Z32_METHOD_BILINEAR, 67, 41, 133, 90},
      {Z32_DEPTH_RGB24, Z32_METHOD_BILINEAR, 400, 300, 130, 97},
      {Z32_DEPTH_GRAY, Z32_METHOD_BILINEAR, 70, 50, 150, 101},
      {Z32_DEPTH_RGB32, Z32_METHOD_BILINEAR, 50, 40, 99, 77},
      {Z32_DEPTH_555, Z32_METHOD_BILINEAR, 60, 40, 130, 81},
      {40, Z32_METHOD_BILINEAR, 30, 20, 61, 33},
      {Z32_DEPTH_INDEX, Z32_METHOD_NEAREST, 90, 60, 170, 120},
      {17, Z32_METHOD_NEAREST, 90, 60, 170, 120},
      {Z32_DEPTH_RGB24, Z32_METHOD_NEAREST, 90, 60, 170, 120},
      {Z32_DEPTH_RGB32, Z32_METHOD_NEAREST, 300, 200, 70, 45},
      {Z32_DEPTH_MONO, Z32_METHOD_NEAREST, 200, 100, 419, 213},
      // large enough to be shared out in bands when threads are asked for
      {Z32_DEPTH_RGB24, Z32_METHOD_BILINEAR, 320, 200, 700, 420},
      {Z32_DEPTH_555, Z32_METHOD_BILINEAR, 320, 200, 700, 420},
      {Z32_DEPTH_GRAY, Z32_METHOD_NEAREST, 600, 400, 1500, 900},
      {Z32_DEPTH_MONO, Z32_METHOD_NEAREST, 1500, 1000, 3100, 1900},
  };
  int heap_allocations = 0;
  for (const auto& c : kCalls) {
    char name[96];
    snprintf(name, sizeof name, "Resample code %d method %d, %dx%d to %dx%d", c.code, c.method,
             c.sw, c.sh, c.dw, c.dh);
    SCOPED_TRACE(name);
    Bytes src(ImageSize(c.code, c.sw, c.sh));
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 151 + (i >> 7));
    const Bytes untouched(ImageSize(c.code, c.dw, c.dh), kFill);
    const int blocks = Z32WinLiveGlobalBlocks();
    auto run = [&] {
      Bytes dst = untouched;
      ResetRecorder();
      EXPECT_EQ(1, Resample(c.code, src.data(), c.sw, c.sh, dst.data(), c.dw, c.dh, c.method));
      EXPECT_EQ(ExpectNoCalls(), "");
      EXPECT_EQ(Z32WinLiveGlobalBlocks(), blocks);
      return dst;
    };
    Z32WinResetCounts();
    const Bytes good = run();
    const int count = Z32WinCallCount(Z32WIN_FAULT_HEAP_ALLOC);
    heap_allocations += count;
    // Threads take their band's rows as they start, so later calls may allocate in another
    // order or number; every failure point of the first call is tried, and one more.
    for (int nth = 1; nth <= count + 1; ++nth) {
      SCOPED_TRACE("working memory " + std::to_string(nth));
      Z32WinResetCounts();
      Z32WinFailNth(Z32WIN_FAULT_HEAP_ALLOC, nth);
      const Bytes out = run();
      Z32WinFailNth(Z32WIN_FAULT_HEAP_ALLOC, 0);
      EXPECT_TRUE(out == good);
    }
  }
#if defined(__x86_64__) || defined(__i386__)
  // With every set the processor has, the vector paths plan in working memory, so the sweep
  // above failed something.
  if (!getenv("Z32MISC_CPU_DISABLE")) {
    EXPECT_GT(heap_allocations, 0);
  }
#endif
}

}  // namespace

#endif  // _WIN32
