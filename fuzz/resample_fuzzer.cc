// Fuzz target for Resample: the input picks the bit-depth code, the method, the four sizes and
// the source pixels; results are checked against what holds for every scaling and, natively,
// against the bytes the same call gives in a reference process that runs the C rows on one
// thread.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "reference_process.h"

namespace {

using z32fuzz::Buffer;
using z32fuzz::Check;
using z32fuzz::Input;

constexpr int kMaxSide = 300;   // pixels per axis for large sizes
constexpr int kSmallSide = 24;  // pixels per axis for most cases
// Per call, so that every run stays short (each destination pixel costs the same whatever its
// size, packed bits included): a source row of 65,536 one-byte pixels still fits, and a
// destination of a few rows of the largest width.
constexpr uint64_t kMaxSourceBytes = 1u << 16;
constexpr uint64_t kMaxDestinationPixels = 1u << 12;

// Large cases, one input in eight or so: sides up to 4,096 pixels, with source and destination
// held to sizes that reach past those at which a call shares its rows out to threads (1 MiB of
// bilinear rows, 4 MiB of nearest-neighbour rows, 1,048,576 monochrome pixels, 4 MiB of 24-bit
// rows staged from 5-5-5 pixels) when Z32MISC_THREADS allows them, and no further: up to 1.5
// times the bilinear and monochrome sizes, which cost the most per byte.
constexpr int kLargeSide = 4096;
constexpr uint64_t kLargeSourceBytes = 4u << 20;
constexpr uint64_t kLargeBilinearBytes = 3u << 19;
constexpr uint64_t kLargeNearestBytes = 6u << 20;
constexpr uint64_t kLargeMonoPixels = 3u << 19;

// Codes that mean something, codes that must fail, and wide pixels of code / 8 bytes.
constexpr int kCodes[] = {1, 8, 9, 16, 24, 32, 1, 24, 0, 3, 7, -1, -9, 40, 17, 33};
// Nearest and bilinear mostly; methods that write nothing now and then.
constexpr int kMethods[] = {1, 2, 1, 2, 1, 2, 0, 3, -1, 1, 2, 1, 2, 1, 2, 2};
// Sizes at and past the edges: below 1, the largest source side, one past it.
constexpr int kOddSides[] = {0, -1, INT32_MIN, 65536, 65537};

int Side(uint16_t v) {
  if ((v & 0xF000) == 0xF000) return kOddSides[(v & 0xFFF) % 5];
  // Mostly small sides, so that many cases run; the two top bits ask for up to kMaxSide.
  return (v & 0xC000) == 0xC000 ? 1 + v % kMaxSide : 1 + v % kSmallSide;
}

// A width of a large case, and a height that keeps the image within max_units (bytes, or
// pixels for packed images) for rows of row_units each.
int LargeWidth(uint16_t v) {
  return 1 + v % kLargeSide;
}
int LargeHeight(uint16_t v, uint64_t row_units, uint64_t max_units) {
  const uint64_t rows = row_units ? max_units / row_units : 1;
  return 1 + static_cast<int>(v % (rows < 1 ? 1 : rows > kLargeSide ? kLargeSide : rows));
}

// Bytes of one image, or false when it is over the size cap (the input is then skipped).
bool ImageBytes(int code, int width, int height, uint64_t max_bytes, uint64_t* bytes) {
  if (width < 1 || height < 1) {
    *bytes = 0;
    return true;
  }
  uint64_t row = code == Z32_DEPTH_MONO ? (static_cast<uint64_t>(width) + 7) / 8
                 : code >= 8            ? static_cast<uint64_t>(width) * (code / 8)
                                        : 0;
  *bytes = row * static_cast<uint64_t>(height);
  return *bytes <= max_bytes;
}

struct Case {
  int code;
  int method;
  int sw, sh, dw, dh;
  const uint8_t* src;
  size_t dst_bytes;
};

int Run(const Case& c, Buffer& dst) {
  return Resample(c.code, c.src, c.sw, c.sh, dst.data(), c.dw, c.dh, c.method);
}

bool AllBytes(const Buffer& b, uint8_t value) {
  for (size_t i = 0; i < b.size(); ++i) {
    if (b.data()[i] != value) return false;
  }
  return true;
}

// The source with the bits after each packed row's last pixel cleared.
std::vector<uint8_t> MonoRowsCleared(const uint8_t* src, int width, int height) {
  size_t row = (static_cast<size_t>(width) + 7) / 8;
  std::vector<uint8_t> out(src, src + row * static_cast<size_t>(height));
  uint8_t keep = static_cast<uint8_t>(0xFF << ((8 - width % 8) % 8));
  for (int y = 0; y < height; ++y) out[(y + 1) * row - 1] &= keep;
  return out;
}

// ---- The reference process ----
//
// It has the C rows alone and one thread, so every call this process makes with its own
// instruction sets and thread count is checked against the call with neither. A request is
// code, method and the four sizes (32 bits each), then the source; the reply is the result and
// the destination, written over bytes 0xFF.

void PutI32(z32fuzz::Message* m, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) m->push_back(static_cast<uint8_t>(u >> (8 * i)));
}

int32_t GetI32(const z32fuzz::Message& m, size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(m[at + i]) << (8 * i);
  return static_cast<int32_t>(u);
}

constexpr size_t kRequestHeader = 24;

z32fuzz::Message Serve(const z32fuzz::Message& request) {
  z32fuzz::Message reply;
  uint64_t dst_bytes = 0;
  if (request.size() < kRequestHeader) return reply;
  const int code = GetI32(request, 0), method = GetI32(request, 4);
  const int sw = GetI32(request, 8), sh = GetI32(request, 12);
  const int dw = GetI32(request, 16), dh = GetI32(request, 20);
  ImageBytes(code, dw, dh, UINT64_MAX, &dst_bytes);
  std::vector<uint8_t> dst(static_cast<size_t>(dst_bytes), 0xFF);
  const int result =
      Resample(code, request.data() + kRequestHeader, sw, sh, dst.data(), dw, dh, method);
  PutI32(&reply, result);
  reply.insert(reply.end(), dst.begin(), dst.end());
  return reply;
}

const std::vector<std::string>& ReferenceSettings() {
  static const std::vector<std::string> settings = {"Z32MISC_CPU_DISABLE=SSE2",
                                                    "Z32MISC_THREADS=1"};
  return settings;
}

// Null where there is no reference process, or when this process already has the reference's
// settings and would only check itself.
z32fuzz::ReferenceProcess* Reference() {
  if (!z32fuzz::ReferenceProcess::Available()) return nullptr;
  static z32fuzz::ReferenceProcess* const reference = []() -> z32fuzz::ReferenceProcess* {
    const char* disable = getenv("Z32MISC_CPU_DISABLE");
    const char* threads = getenv("Z32MISC_THREADS");
    const bool same =
        disable && strcmp(disable, "SSE2") == 0 && (!threads || strcmp(threads, "1") == 0);
    static z32fuzz::ReferenceProcess process(ReferenceSettings());
    return same ? nullptr : &process;
  }();
  return reference;
}

void SendToReference(z32fuzz::ReferenceProcess* reference, const Case& c, size_t src_bytes) {
  z32fuzz::Message request;
  request.reserve(kRequestHeader + src_bytes);
  for (int v : {c.code, c.method, c.sw, c.sh, c.dw, c.dh}) PutI32(&request, v);
  request.insert(request.end(), c.src, c.src + src_bytes);
  reference->Send(request);
}

// Under libFuzzer, large cases take at most about a quarter of the run's time: past that a
// large input is read as a small one, so that a corpus that comes to hold many large inputs
// does not slow every other case down. Replays run every case as it is.
class LargeBudget {
 public:
  static bool Allowed() {
#ifdef Z32_FUZZ_LIBFUZZER
    const Clock::duration elapsed = Clock::now() - Start();
    return Spent() * 4 <= elapsed + std::chrono::seconds(2);
#else
    return true;
#endif
  }
#ifdef Z32_FUZZ_LIBFUZZER
  LargeBudget() : begin_(Clock::now()) {}
  ~LargeBudget() {
    Spent() += Clock::now() - begin_;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static Clock::time_point Start() {
    static const Clock::time_point start = Clock::now();
    return start;
  }
  static Clock::duration& Spent() {
    static Clock::duration spent{};
    return spent;
  }
  Clock::time_point begin_;
#endif
};

}  // namespace

// In the reference process this serves requests and never returns.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  z32fuzz::ServeReferenceRequests(Serve);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  Case c;
  c.code = kCodes[in.U8() % 16];
  c.method = kMethods[in.U8() % 16];
  uint16_t sides[4];
  for (uint16_t& v : sides) v = in.U16();
  uint8_t flags = in.U8();
  bool constant = (flags & 1) != 0;  // every source pixel the same
  int fault_nth = (flags & 0xF0) == 0xF0 ? 1 + (flags >> 1 & 7) : 0;
  const bool large = !fault_nth && (flags & 0x0E) == 0x0E && LargeBudget::Allowed();
  std::optional<LargeBudget> timing;
  if (large) timing.emplace();

  uint64_t src_bytes, dst_bytes;
  if (large) {
    uint64_t row;
    c.sw = LargeWidth(sides[0]);
    ImageBytes(c.code, c.sw, 1, UINT64_MAX, &row);
    c.sh = LargeHeight(sides[1], row, kLargeSourceBytes);
    c.dw = LargeWidth(sides[2]);
    ImageBytes(c.code, c.dw, 1, UINT64_MAX, &row);
    const bool nearest_rows = c.code == Z32_DEPTH_INDEX || c.method == Z32_METHOD_NEAREST;
    c.dh =
        c.code == Z32_DEPTH_MONO
            ? LargeHeight(sides[3], c.dw, kLargeMonoPixels)
            : LargeHeight(sides[3], row, nearest_rows ? kLargeNearestBytes : kLargeBilinearBytes);
    ImageBytes(c.code, c.sw, c.sh, UINT64_MAX, &src_bytes);
    ImageBytes(c.code, c.dw, c.dh, UINT64_MAX, &dst_bytes);
  } else {
    c.sw = Side(sides[0]);
    c.sh = Side(sides[1]);
    c.dw = Side(sides[2]);
    c.dh = Side(sides[3]);
    if (!ImageBytes(c.code, c.sw, c.sh, kMaxSourceBytes, &src_bytes) ||
        !ImageBytes(c.code, c.dw, c.dh, UINT64_MAX, &dst_bytes))
      return 0;
    if (c.dw > 0 && c.dh > 0 &&
        static_cast<uint64_t>(c.dw) * static_cast<uint64_t>(c.dh) > kMaxDestinationPixels)
      return 0;
  }
  c.dst_bytes = static_cast<size_t>(dst_bytes);
  const size_t bpp = c.code >= 8 ? static_cast<size_t>(c.code / 8) : 0;

  Buffer src(static_cast<size_t>(src_bytes));
  if (constant && bpp && src_bytes) {
    in.Fill(src.data(), bpp);
    for (size_t i = bpp; i < src.size(); ++i) src[i] = src[i % bpp];
  } else if (constant && src_bytes) {
    memset(src.data(), in.Bit() ? 0xFF : 0x00, src.size());
  } else {
    in.Fill(src.data(), src.size());
  }
  std::vector<uint8_t> src0(src.data(), src.data() + src.size());
  c.src = src.data();

  const bool nearest =
      c.code == Z32_DEPTH_MONO || c.code == Z32_DEPTH_INDEX || c.method == Z32_METHOD_NEAREST;
  const bool writes = nearest || c.method == Z32_METHOD_BILINEAR;
  // Interpolation is per channel for pixels of up to 4 bytes; wider pixels are left open.
  const bool defined = nearest || bpp <= 4;

  // The reference works on the call while this process makes it.
  z32fuzz::ReferenceProcess* reference = Reference();
  if (reference) SendToReference(reference, c, static_cast<size_t>(src_bytes));

  z32fuzz::LiveObjects live = z32fuzz::LiveObjects::Now();
  Buffer first(c.dst_bytes, 0x00);
  z32fuzz::ResetReports();
  z32fuzz::ResetFaultCounts();
  bool faulted = z32fuzz::ArmFault(z32fuzz::Fault::kGlobalAlloc, fault_nth);
  int result = Run(c, first);
  bool fired = faulted && z32fuzz::FaultCount(z32fuzz::Fault::kGlobalAlloc) >= fault_nth;
  z32fuzz::DisarmFaults();
  live.ExpectUnchanged("Resample releases every block it allocates");
  Check(src.Equals(src0.data(), src0.size()), "Resample only reads its source");
  Check(result == 0 || result == 1, "Resample answers 1 or 0");
  z32fuzz::Consume(first.data(), first.size());

  // The reference wrote over 0xFF what this call wrote over 0x00: equal bytes are also every
  // byte written.
  if (reference) {
    const z32fuzz::Message reply = reference->Receive();
    Check(reply.size() == 4 + c.dst_bytes, "the reference answers a result and an image");
    const int reference_result = GetI32(reply, 0);
    if (!fired) Check(result == reference_result, "the reference answers the same result");
    if (!fired && result == 1 && writes && defined) {
      Check(first.Equals(reply.data() + 4, reply.size() - 4),
            "every instruction set and thread count gives the bytes of the C rows on one thread");
    }
    z32fuzz::DieHereWhenAsked();
  }

  const bool sizes_below_1 = c.sw < 1 || c.sh < 1 || c.dw < 1 || c.dh < 1;
  const bool too_wide = c.sw > 65536 || c.sh > 65536;
  if (c.code != Z32_DEPTH_MONO && c.code < 8) {
    Check(result == 0, "codes without whole bytes per pixel fail");
    z32fuzz::ExpectNoReport("codes without whole bytes per pixel report nothing");
    Check(AllBytes(first, 0x00), "a rejected code leaves the destination");
    return 0;
  }
  if (sizes_below_1 || too_wide) {
    Check(result == 0, "sizes outside 1 to 65,536 fail");
    Check(AllBytes(first, 0x00), "rejected sizes leave the destination");
    if (sizes_below_1) {
      z32fuzz::ExpectOneScaleReport(1, 3200, 15, "a size below 1 is reported at step 15");
    }
    return 0;
  }
  if (fired) {
    // A working block was refused: the call fails, with at most the one report of its step.
    Check(result == 0, "Resample fails when working memory is refused");
    Check(Z32CommRecorderCount() <= 1, "a refused block makes at most one report");
    return 0;
  }
  Check(result == 1, "Resample succeeds for sound sizes");
  z32fuzz::ExpectNoReport("a successful Resample reports nothing");

  // The same call over a destination filled with other bytes: every byte is written, and only
  // from the source, or none is. A large call that the reference checked has shown that
  // already.
  if (!(large && reference && writes && defined)) {
    Buffer second(c.dst_bytes, 0xFF);
    Check(Run(c, second) == 1, "Resample answers alike for the same call");
    z32fuzz::ExpectNoReport("a successful Resample reports nothing");
    z32fuzz::Consume(second.data(), second.size());
    if (!writes) {
      // Methods other than nearest and bilinear write no pixel; 5-5-5 images come back staged,
      // every pixel 0.
      uint8_t staged = c.code == Z32_DEPTH_555 ? 0x00 : 0xFF;
      Check(AllBytes(first, 0x00) && AllBytes(second, staged), "an unknown method writes nothing");
      return 0;
    }
    if (defined) {
      Check(first.Equals(second.data(), second.size()), "Resample writes every destination byte");
    }
  }

  // Equal sizes keep the image: a copy, with 5-5-5 pixels losing bit 15 when interpolated and
  // packed rows losing the bits after their last pixel.
  if (c.sw == c.dw && c.sh == c.dh && defined) {
    std::vector<uint8_t> want =
        c.code == Z32_DEPTH_MONO ? MonoRowsCleared(src0.data(), c.sw, c.sh) : src0;
    if (c.code == Z32_DEPTH_555 && !nearest) {
      for (size_t i = 1; i < want.size(); i += 2) want[i] &= 0x7F;
    }
    Check(first.Equals(want.data(), want.size()), "equal sizes give the source back");
  }

  // A source of one pixel value gives that value everywhere.
  if (constant && defined) {
    if (c.code == Z32_DEPTH_MONO) {
      std::vector<uint8_t> ones(c.dst_bytes, src0.empty() ? 0 : src0[0]);
      std::vector<uint8_t> want = MonoRowsCleared(ones.data(), c.dw, c.dh);
      Check(first.Equals(want.data(), want.size()), "a plain packed image stays plain");
    } else {
      std::vector<uint8_t> pixel(src0.begin(), src0.begin() + static_cast<ptrdiff_t>(bpp));
      if (c.code == Z32_DEPTH_555 && !nearest) pixel[1] &= 0x7F;
      for (size_t i = 0; i < first.size(); ++i) {
        if (first.data()[i] != pixel[i % bpp]) z32fuzz::Fail("a plain image stays plain");
      }
    }
  }

  // Code 8 is code 9 by nearest neighbour, whatever method is asked.
  if (c.code == Z32_DEPTH_INDEX) {
    Case gray = c;
    gray.code = Z32_DEPTH_GRAY;
    gray.method = Z32_METHOD_NEAREST;
    Buffer third(c.dst_bytes, 0x5A);
    Check(Run(gray, third) == 1, "code 9 by nearest neighbour succeeds");
    Check(first.Equals(third.data(), third.size()), "code 8 scales as code 9 by nearest neighbour");
  }
  return 0;
}
