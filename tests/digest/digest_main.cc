// A seeded stream of randomized calls to every export whose results are deterministic, hashed
// per family: every output byte, every return value and every report the calls make. Runs of
// the same build under each instruction-set and thread setting, and runs of both targets, must
// print the same digests.
//
//   z32misc_digest [--cases N] [--seed S] [--expect FILE] [--trace] [--stack-skew 4|8|12]
//
// --expect compares the printed lines with those of FILE (lines "family digest calls") and fails
// on any difference in a family's name, digest or number of calls; --trace prints one line per call
// (family, index, arguments, hash), so two runs that differ can be diffed to the first call that
// differs. --stack-skew (32-bit Windows only) makes every call with the stack misaligned by that
// many bytes.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "support/guarded_buffer.h"
#include "support/image_size.h"

#include "z32comm_recorder.h"
#include "z32misc.h"
#ifndef _WIN32
#include "z32win_testing.h"
#endif

namespace {

using z32test::ImageSize;
using Bytes = std::vector<uint8_t>;

// splitmix64: small, fast and the same on every target.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  uint32_t Range(uint32_t lo, uint32_t hi) {
    return lo + static_cast<uint32_t>(Next() % (static_cast<uint64_t>(hi) - lo + 1));
  }
  bool Chance(int percent) { return Range(0, 99) < static_cast<uint32_t>(percent); }
  template <typename T, size_t N>
  T Pick(const T (&items)[N]) {
    return items[Range(0, N - 1)];
  }

  // Content with the shapes that expose faults: uniform random bytes, only 0x00 and 0xFF
  // (saturation and sign faults of interpolation), or a few levels (repeated pixels).
  void Fill(uint8_t* p, size_t n) {
    const uint32_t kind = Range(0, 9);
    for (size_t i = 0; i < n; ++i) {
      const uint64_t r = Next();
      if (kind < 6) {
        p[i] = static_cast<uint8_t>(r);
      } else if (kind < 8) {
        p[i] = (r & 1) ? 0xFF : 0x00;
      } else {
        p[i] = static_cast<uint8_t>((r % 4) * 0x55);
      }
    }
  }

 private:
  uint64_t state_;
};

// FNV-1a, 64 bits.
class Hash {
 public:
  void Add(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) value_ = (value_ ^ p[i]) * 0x100000001B3ull;
  }
  void Add64(uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    Add(b, 8);
  }
  uint64_t value() const { return value_; }

 private:
  uint64_t value_ = 0xCBF29CE484222325ull;
};

struct Family {
  explicit Family(const char* family_name) : name(family_name) {}
  const char* name;
  Hash hash;
  unsigned calls = 0;
};

bool g_trace = false;

// Hashes one call's outcome into its family: the call's own hash (arguments, return value,
// output bytes) followed by every call the library made to the common library, numbers only
// (module handles differ between runs and targets).
class Call {
 public:
  explicit Call(Family* family) : family_(family) { Z32CommRecorderReset(); }
  Hash& hash() { return hash_; }
  void Arg(int64_t v) {
    hash_.Add64(static_cast<uint64_t>(v));
    if (g_trace) {
      char text[24];
      snprintf(text, sizeof text, " %lld", static_cast<long long>(v));
      args_.append(text);
    }
  }
  void Finish() {
    const int count = Z32CommRecorderCount();
    hash_.Add64(static_cast<uint64_t>(count));
    for (int i = 0; i < count; ++i) {
      Z32CommCall c;
      if (!Z32CommRecorderGet(i, &c)) continue;
      const int64_t numbers[] = {c.kind,  c.has_text, c.first, c.second,
                                 c.group, c.function, c.step};
      for (int64_t n : numbers) hash_.Add64(static_cast<uint64_t>(n));
      if (c.kind == Z32COMM_CALL_SET && c.has_text) hash_.Add(c.text, strnlen(c.text, 260));
    }
    family_->hash.Add64(hash_.value());
    if (g_trace) {
      printf("%s %u%s -> %016llx\n", family_->name, family_->calls, args_.c_str(),
             static_cast<unsigned long long>(hash_.value()));
    }
    ++family_->calls;
  }

 private:
  Family* family_;
  Hash hash_;
  std::string args_;
};

// A buffer with a prefilled margin on both sides, so that a write outside the run shows in the
// hash, and a start offset of 0 to 31 bytes from a 32-byte boundary. An input buffer is placed
// flush against a no-access page instead, after it or before it, so that a read outside the
// run faults on every target.
class Buffer {
 public:
  static constexpr size_t kMargin = 64;
  Buffer(size_t bytes, size_t offset, uint8_t fill)
      : bytes_(bytes), storage_(bytes + 2 * kMargin + 64, fill) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(storage_.data()) + kMargin;
    start_ = (32 - base % 32) % 32 + offset;
  }
  static Buffer Input(size_t bytes, Random& rng, uint8_t fill) {
    Buffer b(0, 0, fill);
    b.bytes_ = bytes;
    b.guarded_ = std::make_unique<z32test::GuardedBuffer>(
        bytes, rng.Chance(50) ? z32test::kGuardAfter : z32test::kGuardBefore, fill);
    return b;
  }
  uint8_t* data() { return guarded_ ? guarded_->data() : storage_.data() + kMargin + start_; }
  size_t size() const { return bytes_; }
  // The run and the margins either side of it.
  void HashInto(Hash* h) const {
    if (guarded_) {
      h->Add(guarded_->data(), bytes_);
    } else {
      h->Add(storage_.data() + start_, bytes_ + 2 * kMargin);
    }
  }

 private:
  size_t bytes_;
  Bytes storage_;
  size_t start_ = 0;
  std::unique_ptr<z32test::GuardedBuffer> guarded_;
};

// A count from 1 to about 5000 weighted towards the vector widths and their neighbours.
uint32_t RandomCount(Random& rng) {
  static const uint32_t kEdges[] = {1,  2,  3,  4,  7,  8,  9,  15, 16,  17,  31,  32,  33,  47,
                                    48, 49, 63, 64, 65, 95, 96, 97, 127, 128, 129, 255, 256, 257};
  switch (rng.Range(0, 3)) {
    case 0:
      return rng.Pick(kEdges);
    case 1:
      return rng.Range(1, 200);
    case 2:
      return rng.Range(1, 1100);
    default:
      return rng.Range(1, 5000);
  }
}

// ---- Resample ----

// A side length: small, near the vector widths, or ordinary.
int RandomSide(Random& rng) {
  static const int kEdges[] = {1,  2,  3,  4,  5,  7,  8,  9,   15, 16,
                               17, 31, 32, 33, 63, 64, 65, 127, 128};
  switch (rng.Range(0, 2)) {
    case 0:
      return rng.Pick(kEdges);
    case 1:
      return static_cast<int>(rng.Range(1, 40));
    default:
      return static_cast<int>(rng.Range(1, 300));
  }
}

void RunResample(Family* family, Random& rng, int code, int method, int sw, int sh, int dw,
                 int dh) {
  Call call(family);
  call.Arg(code);
  call.Arg(method);
  call.Arg(sw);
  call.Arg(sh);
  call.Arg(dw);
  call.Arg(dh);
  const size_t src_bytes = ImageSize(code, sw, sh);
  const size_t dst_bytes = ImageSize(code, dw, dh);
  Buffer src = Buffer::Input(src_bytes, rng, 0xA5);
  rng.Fill(src.data(), src_bytes);
  // Drawn one at a time, the fill first: the order in which a call's arguments are evaluated
  // differs between compilers and targets, and the expected digests were made in this one.
  const uint8_t dst_fill = static_cast<uint8_t>(rng.Range(0, 255));
  const size_t dst_offset = rng.Range(0, 31);
  Buffer dst(dst_bytes, dst_offset, dst_fill);
  const int result = Resample(code, src.data(), sw, sh, dst.data(), dw, dh, method);
  call.Arg(result);
  dst.HashInto(&call.hash());
  src.HashInto(&call.hash());
  call.Finish();
}

void ResampleStream(Family* family, Random& rng, int cases) {
  static const int kCodes[] = {1,  8, 9,  16, 17, 24, 32, 40, 9,  24, 32,
                               16, 1, 12, 15, 23, 31, 48, 64, 80, 200};
  for (int i = 0; i < cases; ++i) {
    const int code = rng.Pick(kCodes);
    // Mostly the two methods, sometimes the ones that write nothing.
    static const int kOtherMethods[] = {0, 3, -1, 4, 1000};
    const int method = rng.Chance(85) ? static_cast<int>(rng.Range(1, 2)) : rng.Pick(kOtherMethods);
    int sw = RandomSide(rng), sh = RandomSide(rng), dw = RandomSide(rng), dh = RandomSide(rng);
    switch (rng.Range(0, 9)) {
      case 0:  // a strong shrink, at times from the widest source there is
        if (rng.Chance(25)) {
          sw = static_cast<int>(rng.Range(1500, 65536));
          sh = static_cast<int>(rng.Range(1, 3));
          dw = static_cast<int>(rng.Range(1, 40));
        } else {
          sw = static_cast<int>(rng.Range(300, 1500));
          dw = static_cast<int>(rng.Range(1, 5));
        }
        break;
      case 1:  // tall and narrow
        sw = static_cast<int>(rng.Range(1, 3));
        sh = static_cast<int>(rng.Range(100, 600));
        break;
      case 2:  // an enlargement by a large factor, then a few columns more
        dw = sw * static_cast<int>(rng.Range(2, 9));
        dw += static_cast<int>(rng.Range(0, 3));
        break;
      case 3:  // the same size
        dw = sw;
        dh = sh;
        break;
      case 4:  // a strong vertical shrink
        sh = static_cast<int>(rng.Range(300, 3000));
        dh = static_cast<int>(rng.Range(1, 5));
        break;
      default:
        break;
    }
    RunResample(family, rng, code, method, sw, sh, dw, dh);
  }
  // Large calls, which are shared out in bands when threads are asked for: bands of one row,
  // more threads than rows, and uneven bands, for every kind of row.
  struct Large {
    int code, method, sw, sh, dw, dh;
  };
  static const Large kLarge[] = {
      {24, 2, 640, 360, 1000, 563},  {24, 1, 700, 400, 1100, 601},  {9, 2, 1200, 700, 1500, 901},
      {32, 2, 900, 500, 700, 389},   {16, 2, 500, 300, 800, 449},   {16, 1, 600, 301, 900, 450},
      {1, 1, 2480, 1754, 1240, 877}, {1, 2, 1000, 700, 3000, 1001}, {8, 1, 1000, 700, 1600, 1111},
      {24, 2, 30000, 3, 30000, 3},   {32, 2, 2, 2, 65536, 2},       {24, 2, 40000, 1, 50000, 2},
      {9, 2, 3, 3000, 300, 3000},    {32, 1, 1500, 1000, 2000, 7},  {40, 2, 300, 300, 700, 650},
      {24, 2, 1500, 1000, 3, 2},     {16, 2, 65536, 2, 70000, 2},   {9, 2, 65536, 1, 300000, 1},
  };
  for (const Large& c : kLarge) RunResample(family, rng, c.code, c.method, c.sw, c.sh, c.dw, c.dh);
  // Random large calls: destinations of about 256 KB to 2 MB, from a few rows to many, so that
  // the band edges fall on every kind of row pair.
  for (int i = 0; i < cases / 100 + 1; ++i) {
    const int code = rng.Pick(kCodes);
    const int method = static_cast<int>(rng.Range(1, 2));
    const size_t pixel_bits = code == Z32_DEPTH_MONO ? 1 : static_cast<size_t>(code / 8) * 8;
    const size_t target_bits = static_cast<size_t>(rng.Range(256 * 1024, 2048 * 1024)) * 8;
    const int dh =
        rng.Chance(30) ? static_cast<int>(rng.Range(1, 9)) : static_cast<int>(rng.Range(10, 1200));
    const size_t dw_wanted = target_bits / pixel_bits / static_cast<size_t>(dh);
    const int dw = static_cast<int>(dw_wanted < 1 ? 1 : dw_wanted > 400000 ? 400000 : dw_wanted);
    // The source is smaller or larger than the destination by up to a factor of 4 each way,
    // within the source limits (integer steps, so that both targets pick the same sizes).
    const auto scale = [&](int side, int limit) {
      const int64_t value = static_cast<int64_t>(side) * 4 / rng.Range(1, 16);
      return value < 1 ? 1 : value > limit ? limit : static_cast<int>(value);
    };
    // One at a time, the height's step first (see RunResample).
    const int sh = scale(dh, 65536);
    const int sw = scale(dw, 65536);
    RunResample(family, rng, code, method, sw, sh, dw, dh);
  }
}

// Calls that fail, or write nothing, for each reason Resample has.
void ResampleRefusals(Family* family, Random& rng) {
  struct Refusal {
    int code, sw, sh, dw, dh, method;
    bool null_src, null_dst;
  };
  static const Refusal kRefusals[] = {
      {0, 4, 4, 4, 4, 1, false, false},     {2, 4, 4, 4, 4, 2, false, false},
      {7, 4, 4, 4, 4, 2, false, false},     {-8, 4, 4, 4, 4, 2, false, false},
      {24, 0, 4, 4, 4, 2, false, false},    {24, 4, -1, 4, 4, 2, false, false},
      {24, 4, 4, 0, 4, 1, false, false},    {9, 4, 4, 4, -5, 2, false, false},
      {1, 0, 0, 0, 0, 1, false, false},     {24, 4, 4, 4, 4, 2, true, false},
      {24, 4, 4, 4, 4, 1, false, true},     {16, 4, 4, 4, 4, 2, true, true},
      {8, 65537, 1, 4, 1, 1, false, false}, {9, 1, 65537, 1, 4, 2, false, false},
  };
  for (const Refusal& r : kRefusals) {
    Call call(family);
    const int fields[] = {r.code, r.sw, r.sh, r.dw, r.dh, r.method, r.null_src, r.null_dst};
    for (int f : fields) call.Arg(f);
    const int bpp = r.code >= 8 ? r.code / 8 : 1;
    const size_t src_bytes = static_cast<size_t>(r.sw > 0 ? r.sw : 1) * (r.sh > 0 ? r.sh : 1) * bpp;
    const size_t dst_bytes = static_cast<size_t>(r.dw > 0 ? r.dw : 1) * (r.dh > 0 ? r.dh : 1) * bpp;
    Buffer src(src_bytes, 0, 0x3C);
    rng.Fill(src.data(), src_bytes);
    Buffer dst(dst_bytes, 0, 0xC3);
    const int result = Resample(r.code, r.null_src ? nullptr : src.data(), r.sw, r.sh,
                                r.null_dst ? nullptr : dst.data(), r.dw, r.dh, r.method);
    call.Arg(result);
    dst.HashInto(&call.hash());
    call.Finish();
  }
}

// ---- Block operations ----

void BlockStream(Family* family, Random& rng, int cases) {
  for (int i = 0; i < cases; ++i) {
    Call call(family);
    const int op = static_cast<int>(rng.Range(0, 4));
    const uint32_t n = RandomCount(rng);
    const size_t oa = rng.Range(0, 31), ob = rng.Range(0, 31);
    call.Arg(op);
    call.Arg(n);
    call.Arg(static_cast<int64_t>(oa));
    call.Arg(static_cast<int64_t>(ob));
    switch (op) {
      case 0: {  // fill, element sizes below 1 and above 4 included
        const int elem = static_cast<int>(rng.Range(0, 9)) - 2;
        call.Arg(elem);
        Buffer dst(n * 4 + 8, oa, 0x5A);
        uint8_t value[8];
        rng.Fill(value, sizeof value);
        call.Arg(zkMiscMemFill(dst.data(), value, elem, n));
        dst.HashInto(&call.hash());
        break;
      }
      case 1: {  // exchange
        Buffer a(n, oa, 0x11), b(n, ob, 0x22);
        rng.Fill(a.data(), n);
        rng.Fill(b.data(), n);
        call.Arg(zkMiscMemExchange(a.data(), b.data(), n));
        a.HashInto(&call.hash());
        b.HashInto(&call.hash());
        break;
      }
      case 2: {  // invert: to another buffer, in place with a null destination, in place
        const int mode = static_cast<int>(rng.Range(0, 2));
        call.Arg(mode);
        Buffer src = mode == 0 ? Buffer::Input(n, rng, 0x33) : Buffer(n, oa, 0x33);
        Buffer dst(n, ob, 0x44);
        rng.Fill(src.data(), n);
        void* target = mode == 0 ? dst.data() : mode == 1 ? nullptr : src.data();
        call.Arg(zkMiscMemByteInvert(target, src.data(), n));
        src.HashInto(&call.hash());
        dst.HashInto(&call.hash());
        break;
      }
      case 3: {  // compare: equal, or one byte different anywhere
        Buffer a = Buffer::Input(n, rng, 0x55), b = Buffer::Input(n, rng, 0x66);
        rng.Fill(a.data(), n);
        memcpy(b.data(), a.data(), n);
        if (rng.Chance(75)) {
          const uint32_t ends[] = {0u, n - 1, n / 2};
          const uint32_t at = rng.Chance(30) ? rng.Pick(ends) : rng.Range(0, n - 1);
          b.data()[at] ^= static_cast<uint8_t>(rng.Range(1, 255));
        }
        call.Arg(static_cast<int64_t>(zkMiscMemCmp(a.data(), b.data(), n)));
        break;
      }
      default: {  // copy: apart, onto itself, or down over its own source
        const int mode = static_cast<int>(rng.Range(0, 2));
        call.Arg(mode);
        if (mode == 0) {
          Buffer src = Buffer::Input(n, rng, 0x77);
          Buffer dst(n, ob, 0x88);
          rng.Fill(src.data(), n);
          call.Arg(zkMiscMemCopy(dst.data(), src.data(), n));
          dst.HashInto(&call.hash());
          src.HashInto(&call.hash());
        } else {
          const uint32_t shift = mode == 1 ? 0 : rng.Range(1, 70);
          call.Arg(shift);
          Buffer both(n + shift, oa, 0x99);
          rng.Fill(both.data(), n + shift);
          call.Arg(zkMiscMemCopy(both.data(), both.data() + shift, n));
          both.HashInto(&call.hash());
        }
        break;
      }
    }
    call.Finish();
  }
}

// ---- Bits and bytes ----

void BitStream(Family* family, Random& rng, int cases) {
  static const uint32_t kThresholds[] = {0, 1, 127, 128, 254, 255, 256, 300, 0xFFFFFFFFu};
  for (int i = 0; i < cases; ++i) {
    Call call(family);
    const int op = static_cast<int>(rng.Range(0, 3));
    const uint32_t n = RandomCount(rng);
    const size_t oa = rng.Range(0, 31), ob = rng.Range(0, 31);
    call.Arg(op);
    call.Arg(n);
    call.Arg(static_cast<int64_t>(oa));
    call.Arg(static_cast<int64_t>(ob));
    const size_t packed = (static_cast<size_t>(n) + 7) / 8;
    if (op < 2) {
      Buffer src = Buffer::Input(packed, rng, 0x12);
      Buffer dst(n, ob, 0x34);
      rng.Fill(src.data(), packed);
      call.Arg(op == 0 ? zkMiscMemBitToByte(dst.data(), src.data(), n)
                       : zkMiscMemBitToByte1(dst.data(), src.data(), n));
      dst.HashInto(&call.hash());
    } else {
      const uint32_t threshold = rng.Chance(50) ? rng.Pick(kThresholds) : rng.Range(0, 255);
      call.Arg(threshold);
      Buffer src = op == 2 ? Buffer::Input(n, rng, 0x56) : Buffer(n, oa, 0x56);
      Buffer dst(packed, ob, 0x78);
      rng.Fill(src.data(), n);
      if (op == 2) {
        call.Arg(zkMiscMemByteToBit(dst.data(), src.data(), n, threshold));
        dst.HashInto(&call.hash());
      } else {  // in place
        call.Arg(zkMiscMemByteToBit(src.data(), src.data(), n, threshold));
        src.HashInto(&call.hash());
      }
    }
    call.Finish();
  }
}

// ---- Replication and decimation ----

void ReplicateStream(Family* family, Random& rng, int cases) {
  for (int i = 0; i < cases; ++i) {
    Call call(family);
    const bool enlarge = rng.Chance(50);
    const uint32_t n = RandomCount(rng);
    const uint32_t factor = rng.Chance(70) ? rng.Range(1, 8) : rng.Range(9, 40);
    const int code = static_cast<int>(rng.Range(0, 6));
    const int reverse = rng.Chance(50) ? 0 : static_cast<int>(rng.Range(1, 3));
    const size_t oa = rng.Range(0, 31), ob = rng.Range(0, 31);
    const int64_t fields[] = {
        enlarge, n, factor, code, reverse, static_cast<int64_t>(oa), static_cast<int64_t>(ob)};
    for (int64_t f : fields) call.Arg(f);
    // Each code's pixel size, so that the source ends where its last pixel does.
    static const size_t kEnlargePixel[] = {2, 1, 2, 3, 4, 2, 2};
    static const size_t kReducePixel[] = {2, 1, 4, 3, 2, 2, 2};
    const size_t pixel = enlarge ? kEnlargePixel[code] : kReducePixel[code];
    Buffer src = Buffer::Input(n * pixel, rng, 0x9A);
    rng.Fill(src.data(), n * pixel);
    if (enlarge) {
      Buffer dst(static_cast<size_t>(n) * factor * pixel, ob, 0xBC);
      zkMiscMemEnlarge(dst.data(), src.data(), n, factor, code, reverse);
      dst.HashInto(&call.hash());
    } else {
      Buffer dst(n * pixel, ob, 0xDE);
      zkMiscMemReduce(dst.data(), src.data(), n, factor, code, reverse);
      dst.HashInto(&call.hash());
    }
    call.Finish();
  }
}

// ---- Pixel format conversion ----

void ConvertStream(Family* family, Random& rng, int cases) {
  using Convert = int (*)(void*, const void*, uint32_t);
  struct Conversion {
    Convert fn;
    size_t src_pixel, dst_pixel;
  };
  static const Conversion kConversions[] = {
      {zkMiscMem888To555, 3, 2}, {zkMiscMem555To888, 2, 3}, {zkMiscMem888To565, 3, 2},
      {zkMiscMem565To888, 2, 3}, {zkMiscMem565To555, 2, 2},
  };
  for (int i = 0; i < cases; ++i) {
    Call call(family);
    const int which = static_cast<int>(rng.Range(0, 4));
    const Conversion& c = kConversions[which];
    const uint32_t n = RandomCount(rng);
    const size_t oa = rng.Range(0, 31), ob = rng.Range(0, 31);
    // Narrowing conversions may run in place.
    const bool in_place = c.dst_pixel <= c.src_pixel && rng.Chance(30);
    const int64_t fields[] = {which, n, static_cast<int64_t>(oa), static_cast<int64_t>(ob),
                              in_place};
    for (int64_t f : fields) call.Arg(f);
    Buffer src =
        in_place ? Buffer(n * c.src_pixel, oa, 0x21) : Buffer::Input(n * c.src_pixel, rng, 0x21);
    rng.Fill(src.data(), n * c.src_pixel);
    if (in_place) {
      call.Arg(c.fn(src.data(), src.data(), n));
      src.HashInto(&call.hash());
    } else {
      Buffer dst(n * c.dst_pixel, ob, 0x43);
      call.Arg(c.fn(dst.data(), src.data(), n));
      dst.HashInto(&call.hash());
      src.HashInto(&call.hash());
    }
    call.Finish();
  }
}

// Every primitive with a null pointer or a count or factor of 0: one report each.
void MemoryRefusals(Family* family) {
  using Probe = int64_t (*)(uint8_t*, uint8_t*, uint32_t);
  static const Probe kProbes[] = {
      [](uint8_t* p, uint8_t* q, uint32_t n) -> int64_t { return zkMiscMemFill(p, q, 2, n); },
      [](uint8_t* p, uint8_t* q, uint32_t n) -> int64_t { return zkMiscMemFill(p, q, 5, n); },
      [](uint8_t* p, uint8_t* q, uint32_t n) -> int64_t { return zkMiscMemFill(p, q, -1, n); },
      [](uint8_t* p, uint8_t* q, uint32_t n) -> int64_t { return zkMiscMemExchange(p, q, n); },
      [](uint8_t* p, uint8_t* q, uint32_t n) -> int64_t { return zkMiscMemByteInvert(q, p, n); },
      [](uint8_t* p, uint8_t* q, uint32_t n) -> int64_t { return zkMiscMemCmp(p, q, n); },
      [](uint8_t* p, uint8_t* q, uint32_t n) -> int64_t { return zkMiscMemCopy(p, q, n); },
      [](uint8_t* p, uint8_t* q, uint32_t n) -> int64_t { return zkMiscMemBitToByte(p, q, n); },
      [](uint8_t* p, uint8_t* q, uint32_t n) -> int64_t { return zkMiscMemBitToByte1(p, q, n); },
      [](uint8_t* p, uint8_t* q, uint32_t n) -> int64_t { return zkMiscMemByteToBit(p, q, n, 7); },
      [](uint8_t* p, uint8_t* q, uint32_t n) -> int64_t { return zkMiscMem888To555(p, q, n); },
      [](uint8_t* p, uint8_t* q, uint32_t n) -> int64_t { return zkMiscMem555To888(p, q, n); },
      [](uint8_t* p, uint8_t* q, uint32_t n) -> int64_t { return zkMiscMem888To565(p, q, n); },
      [](uint8_t* p, uint8_t* q, uint32_t n) -> int64_t { return zkMiscMem565To888(p, q, n); },
      [](uint8_t* p, uint8_t* q, uint32_t n) -> int64_t { return zkMiscMem565To555(p, q, n); },
      [](uint8_t* p, uint8_t* q, uint32_t n) -> int64_t {
        zkMiscMemEnlarge(p, q, n, 2, 3, 0);
        return 0;
      },
      [](uint8_t* p, uint8_t* q, uint32_t n) -> int64_t {
        zkMiscMemEnlarge(p, q, 4, n, 1, 0);
        return 0;
      },
      [](uint8_t* p, uint8_t* q, uint32_t n) -> int64_t {
        zkMiscMemReduce(p, q, n, 2, 2, 0);
        return 0;
      },
      [](uint8_t* p, uint8_t* q, uint32_t n) -> int64_t {
        zkMiscMemReduce(p, q, 4, n, 4, 1);
        return 0;
      },
  };
  for (size_t probe = 0; probe < sizeof kProbes / sizeof kProbes[0]; ++probe) {
    for (int variant = 0; variant < 4; ++variant) {
      uint8_t x[64], y[64];
      for (int i = 0; i < 64; ++i) {
        x[i] = static_cast<uint8_t>(i * 7);
        y[i] = static_cast<uint8_t>(i * 13 + 1);
      }
      Call call(family);
      call.Arg(static_cast<int64_t>(probe));
      call.Arg(variant);
      // Variants: null first pointer, null second pointer, count 0, and a valid call.
      const int64_t result = kProbes[probe](variant == 0 ? nullptr : x, variant == 1 ? nullptr : y,
                                            variant == 2 ? 0 : 8);
      call.Arg(result);
      call.hash().Add(x, sizeof x);
      call.hash().Add(y, sizeof y);
      call.Finish();
    }
  }
}

// ---- Palettes ----

// The palette's entries and size, then the palette deleted; a null palette hashes as such.
void HashPalette(Call& call, HPALETTE palette) {
  call.Arg(palette != nullptr);
  if (!palette) return;
  WORD count = 0;
  call.Arg(GetObjectA(palette, sizeof count, &count));
  call.Arg(count);
  call.Arg(zkMiscPalSize(palette));
  std::vector<PALETTEENTRY> entries(count ? count : 1);
  call.Arg(static_cast<int64_t>(GetPaletteEntries(palette, 0, count, entries.data())));
  for (WORD i = 0; i < count; ++i) {
    const uint8_t e[4] = {entries[i].peRed, entries[i].peGreen, entries[i].peBlue,
                          entries[i].peFlags};
    call.hash().Add(e, 4);
  }
  // A copy must hold the same entries, and the original must stay as it was.
  HPALETTE copy = zkMiscPalDuplicate(palette);
  call.Arg(copy != nullptr);
  if (copy) {
    std::vector<PALETTEENTRY> copied(count ? count : 1);
    call.Arg(zkMiscPalSize(copy));
    call.Arg(static_cast<int64_t>(GetPaletteEntries(copy, 0, count, copied.data())));
    call.Arg(memcmp(copied.data(), entries.data(), count * sizeof(PALETTEENTRY)) == 0);
    DeleteObject(copy);
  }
  DeleteObject(palette);
}

void PaletteStream(Family* family, Random& rng, int cases) {
  static const int kCounts[] = {-1, 0, 1, 2, 3, 16, 255, 256, 257, 1000, 65535, 65536};
  static const int kLevels[] = {-1, 0, 1, 2, 3, 5, 6, 7, 16, 17, 256, 257, 65536};
  uint8_t table[768];
  for (int i = 0; i < cases; ++i) {
    Call call(family);
    const int op = static_cast<int>(rng.Range(0, 2));
    const bool with_table = rng.Chance(50);
    if (with_table) rng.Fill(table, sizeof table);
    call.Arg(op);
    call.Arg(with_table);
    if (with_table) call.hash().Add(table, sizeof table);
    const uint8_t* t = with_table ? table : nullptr;
    if (op == 0) {
      const int kind = static_cast<int>(rng.Range(0, 9));
      call.Arg(kind);
      HashPalette(call, zkMiscPalCreate(kind, t));
    } else if (op == 1) {
      const int count = rng.Chance(50) ? rng.Pick(kCounts) : static_cast<int>(rng.Range(1, 300));
      const uint32_t low = rng.Range(0, 15);
      const uint32_t mask = low | (rng.Chance(10) ? 0xFFFFFF00u : 0u);
      call.Arg(count);
      call.Arg(mask);
      HashPalette(call, CreateGrayPalette(count, t, mask));
    } else {
      int levels[3];
      for (int& l : levels) {
        l = rng.Chance(30) ? rng.Pick(kLevels) : static_cast<int>(rng.Range(1, 7));
        call.Arg(l);
      }
      HashPalette(call, zkMiscPalRGBCreate(levels[0], levels[1], levels[2], t));
    }
    call.Finish();
  }
  // Inspection of handles that are no palette.
  {
    Call call(family);
    call.Arg(zkMiscPalSize(nullptr));
    call.Arg(zkMiscPalDuplicate(nullptr) != nullptr);
    call.Finish();
  }
  {
    Call call(family);
    HPALETTE gone = zkMiscPalCreate(Z32_PAL_GRAY_16, nullptr);
    DeleteObject(gone);
    Z32CommRecorderReset();
    call.Arg(zkMiscPalSize(gone));
    call.Arg(zkMiscPalDuplicate(gone) != nullptr);
    call.Finish();
  }
}

// ---- The error record and the host helpers whose answers are fixed ----

void RecordStream(Family* family, Random& rng, int cases) {
  for (int i = 0; i < cases; ++i) {
    Call call(family);
    const int op = static_cast<int>(rng.Range(0, 2));
    const int group = static_cast<int>(rng.Range(100, 110)),
              function = static_cast<int>(rng.Range(0, 20));
    const int step = static_cast<int>(rng.Range(0, 20)),
              reason = static_cast<int>(rng.Range(0, 16));
    const int64_t fields[] = {op, group, function, step, reason};
    for (int64_t f : fields) call.Arg(f);
    if (op == 0) {
      char text[300];
      const size_t length = rng.Range(0, 299);
      for (size_t k = 0; k < length; ++k) text[k] = static_cast<char>(rng.Range(0x20, 0x7E));
      text[length] = '\0';
      zkErrSetErrString(group, function, step, reason, rng.Chance(80) ? text : nullptr);
    } else if (op == 1) {
      call.Arg(z32GetImageTypeString(rng.Range(0, 40), 0, 0));
      call.Arg(z32GetCompressTypeString(rng.Range(0, 40), 0, 0));
    } else {
      call.Arg(zkMiscDosFileLength());
    }
    call.Finish();
  }
}

// Reads the record back after the last call of a stream: the numbers and the text.
void HashRecord(Family* family) {
  Call call(family);
  ErrInfo info;
  memset(&info, 0xEE, sizeof info);
  zkErrGetErrInfo(&info);
  call.Arg(info.module);
  call.Arg(info.group);
  call.Arg(info.function);
  call.Arg(info.step);
  call.Arg(info.reason);
  call.Finish();
}

// One printed line: a family, its digest and how many calls it made.
struct Summary {
  std::string name;
  std::string digest;
  unsigned calls;
  bool operator==(const Summary&) const = default;
};

// The lines of an expected file; false, with a message, when it cannot be read or a line is not
// "family digest calls".
bool ReadExpected(const char* path, std::vector<Summary>* out) {
  FILE* f = fopen(path, "r");
  if (!f) {
    fprintf(stderr, "cannot read %s\n", path);
    return false;
  }
  char line[256];
  bool ok = true;
  for (int number = 1; ok && fgets(line, sizeof line, f); ++number) {
    char name[64], digest[64], rest[2];
    unsigned calls;
    const int fields = sscanf(line, "%63s %63s %u %1s", name, digest, &calls, rest);
    if (fields == 3) {
      out->push_back({name, digest, calls});
    } else if (fields != EOF) {
      fprintf(stderr, "%s:%d: not \"family digest calls\": %s", path, number, line);
      ok = false;
    }
  }
  fclose(f);
  return ok;
}

// Prints each line that differs; true when none does.
bool SameAsExpected(const std::vector<Summary>& expected, const std::vector<Summary>& printed) {
  const Summary none{"-", "-", 0};
  bool same = true;
  for (size_t i = 0; i < expected.size() || i < printed.size(); ++i) {
    const Summary& want = i < expected.size() ? expected[i] : none;
    const Summary& got = i < printed.size() ? printed[i] : none;
    if (want == got) continue;
    same = false;
    if (want.name != got.name) {
      fprintf(stderr, "line %u: expected family %s, got %s\n", static_cast<unsigned>(i + 1),
              want.name.c_str(), got.name.c_str());
      continue;
    }
    if (want.digest != got.digest) {
      fprintf(stderr, "%s: expected digest %s, got %s\n", got.name.c_str(), want.digest.c_str(),
              got.digest.c_str());
    }
    if (want.calls != got.calls) {
      fprintf(stderr, "%s: expected %u calls, got %u\n", got.name.c_str(), want.calls, got.calls);
    }
  }
  return same;
}

struct Streams {
  Family* families;
  uint64_t seed;
  int cases;
};

// Every stream in a fixed order, from one generator.
void RunStreams(void* context) {
  const Streams& s = *static_cast<const Streams*>(context);
  Random rng(s.seed);
  ResampleStream(&s.families[0], rng, s.cases);
  ResampleRefusals(&s.families[5], rng);
  HashRecord(&s.families[5]);
  BlockStream(&s.families[1], rng, s.cases);
  BitStream(&s.families[2], rng, s.cases);
  ReplicateStream(&s.families[3], rng, s.cases);
  ConvertStream(&s.families[4], rng, s.cases);
  MemoryRefusals(&s.families[5]);
  HashRecord(&s.families[5]);
  PaletteStream(&s.families[6], rng, s.cases / 4 + 1);
  HashRecord(&s.families[6]);
  RecordStream(&s.families[7], rng, s.cases / 4 + 1);
  HashRecord(&s.families[7]);
}

#if defined(_WIN32) && defined(__i386__)
#define Z32_STACK_SKEW 1
// Calls fn(arg) with the stack pointer skew bytes below a 16-byte boundary at the call, as a
// 32-bit Windows caller that keeps the stack only 4-byte aligned may leave it. Nothing in this
// program is built with vector instructions, so only the library's code can trip on it.
extern "C" void CallWithStackSkew(void (*fn)(void*), void* arg, int skew);
asm(R"(
  .text
  .globl _CallWithStackSkew
_CallWithStackSkew:
  pushl %ebp
  movl %esp, %ebp
  movl 8(%ebp), %eax
  movl 12(%ebp), %ecx
  movl 16(%ebp), %edx
  andl $-16, %esp
  subl $12, %esp
  subl %edx, %esp
  pushl %ecx
  call *%eax
  movl %ebp, %esp
  popl %ebp
  ret
)");
#else
#define Z32_STACK_SKEW 0
#endif

}  // namespace

int main(int argc, char** argv) {
  int cases = 3000;
  uint64_t seed = 20261224;
  const char* expect = nullptr;
  int skew = 0;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--cases") && i + 1 < argc) {
      cases = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--seed") && i + 1 < argc) {
      seed = strtoull(argv[++i], nullptr, 10);
    } else if (!strcmp(argv[i], "--expect") && i + 1 < argc) {
      expect = argv[++i];
    } else if (!strcmp(argv[i], "--trace")) {
      g_trace = true;
    } else if (!strcmp(argv[i], "--stack-skew") && i + 1 < argc && Z32_STACK_SKEW) {
      skew = atoi(argv[++i]) & 12;
    } else {
      fprintf(stderr, "usage: %s [--cases N] [--seed S] [--expect FILE] [--trace]%s\n", argv[0],
              Z32_STACK_SKEW ? " [--stack-skew 4|8|12]" : "");
      return 2;
    }
  }
  if (cases < 1) cases = 1;
#ifndef _WIN32
  const int blocks_before = Z32WinLiveGlobalBlocks();
#endif

  Family families[] = {Family("resample"),  Family("block"),   Family("bits"),
                       Family("replicate"), Family("convert"), Family("refusals"),
                       Family("palette"),   Family("record")};
  Streams streams{families, seed, cases};
#if Z32_STACK_SKEW
  CallWithStackSkew(RunStreams, &streams, skew);
#else
  (void)skew;
  RunStreams(&streams);
#endif

  std::vector<Summary> printed;
  for (const Family& f : families) {
    char digest[32];
    snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(f.hash.value()));
    printf("%s %s %u\n", f.name, digest, f.calls);
    printed.push_back({f.name, digest, f.calls});
  }
  int status = 0;
#ifndef _WIN32
  if (Z32WinLiveGlobalBlocks() != blocks_before) {
    fprintf(stderr, "global blocks left behind: %d\n", Z32WinLiveGlobalBlocks() - blocks_before);
    status = 1;
  }
#endif
  if (expect) {
    std::vector<Summary> expected;
    if (!ReadExpected(expect, &expected)) return 1;
    if (!SameAsExpected(expected, printed)) status = 1;
  }
  return status;
}
