// The rows of bit packing, replication, decimation, fill, copy, inversion, exchange and
// comparison over the exported API, one call per row.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "bench_support.h"
#include "cases.h"
#include "z32misc.h"

namespace z32bench {
namespace {

// A full-HD picture's rows.
constexpr size_t kWidth = 1920;
constexpr int kRows = 1080;
constexpr uint8_t kThreshold = 1;

bool LoopBitToByte(uint8_t* dst, const uint8_t* src, size_t n, uint8_t set) {
  for (size_t i = 0; i < n; ++i) dst[i] = (src[i >> 3] & (0x80 >> (i & 7))) ? set : 0;
  return true;
}

bool LoopByteToBit(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; i += 8) {
    unsigned bits = 0;
    for (size_t k = 0; k < 8; ++k) bits = bits << 1 | (i + k < n && src[i + k] > kThreshold);
    dst[i >> 3] = static_cast<uint8_t>(bits);
  }
  return true;
}

std::string Name(const char* family, const char* what) {
  return std::string(family) + "/" + what + "/" + std::to_string(kWidth) + "x" +
         std::to_string(kRows);
}

RowJob Job(std::string name, size_t src_row_bytes, size_t dst_row_bytes, RowFn ours,
           RowFn loop = {}) {
  return RowJob{std::move(name), src_row_bytes,   dst_row_bytes,  kRows,
                kWidth,          std::move(ours), std::move(loop)};
}

}  // namespace

const std::vector<RowJob>& MemJobs() {
  static const std::vector<RowJob> jobs = [] {
    std::vector<RowJob> all;
    // Constants, used inside the lambdas without being captured.
    constexpr uint32_t n = kWidth;
    constexpr uint32_t half = n / 2;
    constexpr size_t packed = (kWidth + 7) / 8;

    all.push_back(Job(
        Name("bits", "bittobyte"), packed, kWidth,
        [](uint8_t* d, const uint8_t* s) { return zkMiscMemBitToByte(d, s, n) == 1; },
        [](uint8_t* d, const uint8_t* s) { return LoopBitToByte(d, s, kWidth, 0xFF); }));
    all.push_back(Job(
        Name("bits", "bittobyte1"), packed, kWidth,
        [](uint8_t* d, const uint8_t* s) { return zkMiscMemBitToByte1(d, s, n) == 1; },
        [](uint8_t* d, const uint8_t* s) { return LoopBitToByte(d, s, kWidth, 0x01); }));
    all.push_back(Job(
        Name("bits", "bytetobit"), kWidth, packed,
        [](uint8_t* d, const uint8_t* s) { return zkMiscMemByteToBit(d, s, n, kThreshold) == 1; },
        [](uint8_t* d, const uint8_t* s) { return LoopByteToBit(d, s, kWidth); }));

    // Doubling a half-width row and halving a full one, for 1- and 3-byte pixels (reversed
    // bytes for the latter, the costlier form). Both calls return nothing; a failure would
    // show only as a report.
    for (const int bytes : {1, 3}) {
      const std::string size = bytes == 1 ? "1byte" : "3byte_reversed";
      all.push_back(Job(Name("enlarge", (size + "_x2").c_str()), half * bytes, kWidth * bytes,
                        [bytes](uint8_t* d, const uint8_t* s) {
                          zkMiscMemEnlarge(d, s, half, 2, bytes, 1);
                          return true;
                        }));
      all.push_back(Job(Name("reduce", (size + "_step2").c_str()), kWidth * bytes, half * bytes,
                        [bytes](uint8_t* d, const uint8_t* s) {
                          zkMiscMemReduce(d, s, n, 2, bytes, 1);
                          return true;
                        }));
    }

    // Fill with elements of 1, 3 and 4 bytes, a row of kWidth elements per call.
    static const uint8_t kValue[4] = {0x12, 0x34, 0x56, 0x78};
    for (const int size : {1, 3, 4}) {
      const size_t row = kWidth * static_cast<size_t>(size);
      all.push_back(Job(
          Name("fill", (std::to_string(size) + "byte").c_str()), 0, row,
          [size](uint8_t* d, const uint8_t*) { return zkMiscMemFill(d, kValue, size, n) == 1; },
          size == 1 ? RowFn([row](uint8_t* d, const uint8_t*) {
            memset(d, kValue[0], row);
            return true;
          })
                    : RowFn{}));
    }

    // Copy of a 24-bit row: even and odd lengths take different paths.
    for (const size_t row : {kWidth * 3, kWidth * 3 + 1}) {
      all.push_back(Job(Name("copy", (std::to_string(row) + "bytes").c_str()), row, row,
                        [row](uint8_t* d, const uint8_t* s) {
                          return zkMiscMemCopy(d, s, static_cast<uint32_t>(row)) == 1;
                        }));
    }

    // Inversion, exchange and comparison of 24-bit rows. The exchange swaps the two equal halves
    // of each source row, which leaves its bytes as they were however often it runs; the
    // comparison finds them equal, so it reads every byte. Neither writes a destination.
    constexpr size_t row = kWidth * 3;
    all.push_back(Job(
        Name("invert", "5760bytes"), row, row,
        [](uint8_t* d, const uint8_t* s) {
          return zkMiscMemByteInvert(d, const_cast<uint8_t*>(s), row) == 1;
        },
        [](uint8_t* d, const uint8_t* s) {
          for (size_t i = 0; i < row; ++i) d[i] = static_cast<uint8_t>(~s[i]);
          return true;
        }));
    RowJob exchange =
        Job(Name("exchange", "5760bytes"), 2 * row, 0, [](uint8_t*, const uint8_t* s) {
          uint8_t* a = const_cast<uint8_t*>(s);
          return zkMiscMemExchange(a, a + row, row) == 1;
        });
    exchange.floor = RowFloor::kSource;
    exchange.twin_source = true;
    all.push_back(exchange);
    RowJob compare = Job(
        Name("compare", "5760bytes"), 2 * row, 0,
        [](uint8_t*, const uint8_t* s) { return zkMiscMemCmp(s, s + row, row) == 0; },
        [](uint8_t*, const uint8_t* s) { return memcmp(s, s + row, row) == 0; });
    compare.floor = RowFloor::kNone;
    compare.twin_source = true;
    all.push_back(compare);
    return all;
  }();
  return jobs;
}

}  // namespace z32bench
