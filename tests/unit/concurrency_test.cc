// Many threads calling the library at once on separate buffers: every result equals what one
// thread alone gets, and every report fetched from the error record comes back whole.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/image_size.h"
#include "z32misc.h"
#ifndef _WIN32
#include "z32win_testing.h"
#endif

namespace {

using z32test::ImageSize;
using Bytes = std::vector<uint8_t>;

constexpr int kThreads = 12;
constexpr int kRounds = 20;

Bytes Seeded(size_t size, uint32_t seed) {
  Bytes out(size);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

void Append(Bytes& out, int32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

// Every entry of a palette and its size, then the palette is deleted; an empty result for none.
Bytes TakePalette(HPALETTE palette) {
  Bytes out;
  if (!palette) return out;
  int size = zkMiscPalSize(palette);
  Append(out, size);
  if (size > 0) {
    std::vector<PALETTEENTRY> entries(static_cast<size_t>(size));
    UINT got = GetPaletteEntries(palette, 0, static_cast<UINT>(size), entries.data());
    Append(out, static_cast<int32_t>(got));
    const uint8_t* p = reinterpret_cast<const uint8_t*>(entries.data());
    out.insert(out.end(), p, p + entries.size() * sizeof(PALETTEENTRY));
  }
  DeleteObject(palette);
  return out;
}

// One call (or a short sequence) whose output depends on its inputs alone.
using Work = std::function<Bytes()>;

std::vector<Work> ScalingWork() {
  std::vector<Work> work;
  const struct {
    int sw, sh, dw, dh;
  } kSizes[] = {{13, 7, 29, 11}, {31, 17, 9, 5}, {1, 1, 5, 3}, {6, 9, 6, 9}};
  const int kCodes[] = {Z32_DEPTH_MONO,
                        Z32_DEPTH_INDEX,
                        Z32_DEPTH_GRAY,
                        Z32_DEPTH_555,
                        Z32_DEPTH_RGB24,
                        Z32_DEPTH_RGB32,
                        40};
  for (const auto& s : kSizes) {
    for (int code : kCodes) {
      for (int method = 0; method <= 3; ++method) {
        work.push_back([=] {
          Bytes src = Seeded(ImageSize(code, s.sw, s.sh), static_cast<uint32_t>(code * 131 + s.sw));
          Bytes dst(ImageSize(code, s.dw, s.dh), 0xA5);
          int result = Resample(code, src.data(), s.sw, s.sh, dst.data(), s.dw, s.dh, method);
          Append(dst, result);
          return dst;
        });
      }
    }
  }
  // A refused size: the call fails and reports to the common library.
  work.push_back([] {
    uint8_t src[4] = {1, 2, 3, 4}, dst[4] = {};
    Bytes out;
    Append(out, Resample(Z32_DEPTH_RGB24, src, 0, 1, dst, 1, 1, Z32_METHOD_BILINEAR));
    return out;
  });
  return work;
}

std::vector<Work> ConversionWork() {
  std::vector<Work> work;
  constexpr uint32_t kCount = 257;
  using Convert = int(Z32_API*)(void*, const void*, uint32_t);
  const struct {
    Convert convert;
    size_t in, out;  // bytes per pixel
  } kConversions[] = {{zkMiscMem555To888, 2, 3},
                      {zkMiscMem565To888, 2, 3},
                      {zkMiscMem888To555, 3, 2},
                      {zkMiscMem888To565, 3, 2},
                      {zkMiscMem565To555, 2, 2}};
  for (const auto& c : kConversions) {
    work.push_back([=] {
      Bytes src = Seeded(kCount * c.in, static_cast<uint32_t>(c.in * 7 + c.out));
      Bytes dst(kCount * c.out, 0x5A);
      Append(dst, c.convert(dst.data(), src.data(), kCount));
      return dst;
    });
  }
  work.push_back([] {
    Bytes src = Seeded(kCount, 3);
    Bytes dst((kCount + 7) / 8, 0x5A);
    Append(dst, zkMiscMemByteToBit(dst.data(), src.data(), kCount, 0x80));
    return dst;
  });
  work.push_back([] {
    Bytes src = Seeded((kCount + 7) / 8, 4);
    Bytes dst(2 * kCount, 0x5A);
    Append(dst, zkMiscMemBitToByte(dst.data(), src.data(), kCount));
    Append(dst, zkMiscMemBitToByte1(dst.data() + kCount, src.data(), kCount));
    return dst;
  });
  work.push_back([] {
    Bytes src = Seeded(3 * kCount, 5);
    Bytes dst(3 * kCount * 3 + kCount, 0x5A);
    zkMiscMemEnlarge(dst.data(), src.data(), kCount, 3, 3, 1);
    zkMiscMemReduce(dst.data() + 3 * kCount * 3, src.data(), kCount, 3, 1, 0);
    return dst;
  });
  // A refused call: it reports a bad argument.
  work.push_back([] {
    Bytes out;
    Append(out, zkMiscMem888To555(nullptr, nullptr, 1));
    return out;
  });
  return work;
}

std::vector<Work> PaletteWork() {
  std::vector<Work> work;
  static const Bytes kTable = Seeded(768, 77);
  for (int kind = 0; kind <= 9; ++kind) {
    for (const uint8_t* table : {static_cast<const uint8_t*>(nullptr), kTable.data()}) {
      work.push_back([=] { return TakePalette(zkMiscPalCreate(kind, table)); });
    }
  }
  work.push_back([] { return TakePalette(CreateGrayPalette(300, kTable.data(), 5)); });
  work.push_back([] { return TakePalette(zkMiscPalRGBCreate(3, 5, 7, kTable.data())); });
  work.push_back([] { return TakePalette(zkMiscPalRGBCreate(8, 8, 5, nullptr)); });  // refused
  work.push_back([] {
    HPALETTE source = CreateGrayPalette(20, nullptr, Z32_CHANNEL_GREEN);
    Bytes out = TakePalette(zkMiscPalDuplicate(source));
    DeleteObject(source);
    return out;
  });
  return work;
}

// Reports that the error-record work sets carry numbers derived from group and function, so a
// fetched report whose fields came from two different reports is seen. Groups of these bands
// are used by no report of the library.
constexpr int kInfoGroup = 2000;    // zkErrSetErrInfo
constexpr int kStringGroup = 3000;  // zkErrSetErrString

int StepOf(int group, int function) {
  return (group * 31 + function * 5) & 0xFFFF;
}
int ReasonOf(int group, int function) {
  return (group * 17 + function * 7) & 0xFFFF;
}
// The text of a string report: its numbers, then filler up to a length from 0 to 300.
std::string TextOf(int group, int function) {
  std::string text = std::to_string(group) + "/" + std::to_string(function) + ":";
  size_t length = static_cast<size_t>(function * 37 % 301);
  text.resize(length < text.size() ? text.size() : length, static_cast<char>('a' + function % 26));
  return text;
}

// "" when a fetched record is one whole report: one of those the work sets, or one of the
// library's own reports that the work provokes; otherwise what is wrong with it.
std::string CheckWhole(const ErrInfo& info) {
  char why[160];
  if (info.module != 0) return "module field not 0";
  if (memchr(info.text, '\0', sizeof info.text) == nullptr) return "text not terminated";
  const int g = info.group, f = info.function, s = info.step, r = info.reason;
  if (g >= kInfoGroup && g < kInfoGroup + kThreads) {
    if (s == StepOf(g, f) && r == ReasonOf(g, f) && info.text[0] == '\0') return "";
  } else if (g >= kStringGroup && g < kStringGroup + kThreads) {
    // The common library hands a string report's reason back as 0 (it was the first number).
    std::string text = TextOf(g, f).substr(0, Z32_ERR_TEXT_SIZE - 1);
    if (s == StepOf(g, f) && r == 0 && text == info.text) return "";
  } else {
    const struct {
      int group, function, step, reason;
    } kLibrary[] = {
        {Z32_GROUP_PALETTE, 2, 1, Z32_REASON_BAD_ARGUMENT},    // palette kind out of range
        {Z32_GROUP_CUBE_SIZE, 5, 3, Z32_REASON_BAD_ARGUMENT},  // cube of 320 entries
        {Z32_GROUP_MEMORY, 11, 1, Z32_REASON_BAD_ARGUMENT},    // 888To555 of null
        {Z32_GROUP_MEMORY, 1, 15, 3200},                       // scaling: size below 1
    };
    for (const auto& k : kLibrary) {
      if (g == k.group && f == k.function && s == k.step && r == k.reason) return "";
    }
  }
  snprintf(why, sizeof why, "mixed or unknown report: group %d, function %d, step %d, reason %d", g,
           f, s, r);
  return why;
}

TEST(Concurrency, ThreadsGetTheResultsOfOneThreadAndWholeReports) {
#ifndef _WIN32
  const int blocks_before = Z32WinLiveGlobalBlocks();
  const int palettes_before = Z32WinLivePalettes();
#endif
  std::vector<Work> work;
  for (auto* make : {ScalingWork, ConversionWork, PaletteWork}) {
    for (auto& w : make()) work.push_back(std::move(w));
  }
  std::vector<Bytes> expected;
  for (auto& w : work) expected.push_back(w());
  // From here on every report in the record is one that CheckWhole knows.
  zkErrSetErrInfo(nullptr, kInfoGroup, 0, StepOf(kInfoGroup, 0), ReasonOf(kInfoGroup, 0));

  std::mutex failure_lock;
  std::vector<std::string> failures;
  auto fail = [&](std::string what) {
    std::lock_guard<std::mutex> hold(failure_lock);
    if (failures.size() < 10) failures.push_back(std::move(what));
  };
  std::atomic<long> items{0}, fetches{0};
  std::atomic<bool> go{false};

  auto thread_main = [&](int t) {
    while (!go.load()) std::this_thread::yield();
    const size_t n = work.size();
    for (int round = 0; round < kRounds; ++round) {
      // Each thread walks the work in its own order, so different calls overlap.
      for (size_t k = 0; k < n; ++k) {
        size_t i = (k * (2 * t + 1) + static_cast<size_t>(t * 7 + round)) % n;
        if (work[i]() != expected[i]) fail("work " + std::to_string(i) + " differs");
        int function = static_cast<int>(k) + round * 1000;
        if (k % 2 == 0) {
          int group = kInfoGroup + t;
          zkErrSetErrInfo(nullptr, group, function, StepOf(group, function),
                          ReasonOf(group, function));
        } else {
          int group = kStringGroup + t;
          zkErrSetErrString(group, function, StepOf(group, function), ReasonOf(group, function),
                            TextOf(group, function).c_str());
        }
        ErrInfo info;
        memset(&info, 0xEE, sizeof info);
        zkErrGetErrInfo(&info);
        std::string why = CheckWhole(info);
        if (!why.empty()) fail(why);
        ++items;
        ++fetches;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(thread_main, t);
  go = true;
  for (auto& thread : threads) thread.join();

  for (const auto& f : failures) ADD_FAILURE() << f;
  // Each work item is one to three calls; each is followed by one report set and one fetched.
  printf("%d threads x %ld work items and %ld reports set and fetched (%zu kinds of work)\n",
         kThreads, items.load() / kThreads, fetches.load() / kThreads, work.size());
#ifndef _WIN32
  EXPECT_EQ(Z32WinLiveGlobalBlocks(), blocks_before);
  EXPECT_EQ(Z32WinLivePalettes(), palettes_before);
#endif
}

}  // namespace
