// Fuzz target for the fifteen pixel and memory primitives: the input picks calls, counts and
// bytes; each result is compared with a plain model of the call, bad arguments included.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz_support.h"

namespace {

using z32fuzz::Buffer;
using z32fuzz::Check;
using z32fuzz::Input;

constexpr int kMaxCalls = 8;         // calls per input
constexpr uint32_t kMaxCount = 600;  // elements, bytes or pixels per call
// Both uses draw modulo kMaxFactor + 1, so 0 turns up as well. The largest enlarged destination is
// 256 pixels * 12 * 4 bytes = 12288 bytes.
constexpr uint32_t kMaxFactor = 12;  // replication factor and decimation step

// Which arguments a call gets wrong, one bit each.
struct Faults {
  // In the exchange and the comparison, null_dst makes the first buffer null and null_src the
  // second.
  bool null_dst;
  bool null_src;
  bool zero_count;
  bool any() const { return null_dst || null_src || zero_count; }
};

// Takes one input byte. Of the 256 values, the 32 from 0xE0 up can carry faults: 0xE5 gives a null
// destination and a zero count, while 0xE0 or 0xE8 has none of the low three bits set and stays
// well formed.
Faults ReadFaults(Input& in) {
  uint8_t bits = in.U8();
  // Mostly well-formed calls: a fault bit counts only when the top bits are all set.
  bool faulty = (bits & 0xE0) == 0xE0;
  return {faulty && (bits & 1), faulty && (bits & 2), faulty && (bits & 4)};
}

// Without the fault the count runs from 1 to 600, so 0 comes from zero_count alone. In that case
// no input bytes are used.
uint32_t ReadCount(Input& in, const Faults& f) {
  return f.zero_count ? 0 : 1 + in.U16() % kMaxCount;
}

// The null replaces the pointer in the call's argument list only; the Buffer stays intact, so the
// caller can still check its contents afterwards.
uint8_t* Or(bool null, uint8_t* p) {
  return null ? nullptr : p;
}

// A failed call: one bad-argument report under its function number, and nothing written.
void ExpectRejected(int function, const Buffer& dst, const std::vector<uint8_t>& before) {
  // Relies on the reports having been reset before the call, which the main loop does once per
  // round; a second library call in one round would break the count.
  z32fuzz::ExpectOneReport(Z32_GROUP_MEMORY, function, 1, Z32_REASON_BAD_ARGUMENT,
                           "bad arguments make one report under the function's number");
  Check(dst.Equals(before.data(), before.size()), "a rejected call writes nothing");
}

// The expected bytes describe the whole buffer, not just the written part, so callers add any tail
// that must keep its old contents.
void ExpectDone(const Buffer& dst, const std::vector<uint8_t>& want, const char* what) {
  z32fuzz::ExpectNoReport("a successful call reports nothing");
  Check(dst.Equals(want.data(), want.size()), what);
  z32fuzz::Consume(dst.data(), dst.size());
}

// Taken before the call under test, since calls that run in place overwrite the very bytes the
// model needs.
std::vector<uint8_t> Snapshot(const Buffer& b) {
  return {b.data(), b.data() + b.size()};
}

// The two unsupported sides behave differently: a size above 4 is rejected, while 0 or a negative
// size succeeds with 1 and writes nothing. A null destination or zero count is rejected whatever
// the size.
void FuzzFill(Input& in) {
  Faults f = ReadFaults(in);
  int elem = static_cast<int>(in.U8() % 10) - 3;  // -3 to 6: both unsupported sides
  uint32_t count = ReadCount(in, f);
  size_t value_size = elem < 1 ? 0 : elem > 4 ? 4 : static_cast<size_t>(elem);
  Buffer value(value_size);
  in.Fill(value.data(), value_size);
  // The value pointer is not among the arguments made bad: a null one is outside the contract.
  bool writes = !f.null_dst && !f.zero_count && elem >= 1 && elem <= 4;
  // When no write is expected the destination has no bytes at all, which leaves a mistaken write
  // no room inside the buffer.
  Buffer dst(writes ? static_cast<size_t>(count) * value_size : 0);
  std::vector<uint8_t> before = Snapshot(dst);

  int result = zkMiscMemFill(Or(f.null_dst, dst.data()), value.data(), elem, count);
  if (f.null_dst || f.zero_count || elem > 4) {
    Check(result == 0, "zkMiscMemFill fails with 0");
    ExpectRejected(4, dst, before);
    return;
  }
  Check(result == 1, "zkMiscMemFill succeeds with 1");
  // With elem 3 and count 2 the model is six bytes, v0 v1 v2 v0 v1 v2. With elem -2 it stays
  // empty, matching the empty destination.
  std::vector<uint8_t> want;
  if (writes) {
    for (uint32_t i = 0; i < count; ++i)
      want.insert(want.end(), value.data(), value.data() + value_size);
  }
  ExpectDone(dst, want, "zkMiscMemFill repeats the element");
}

void FuzzExchange(Input& in) {
  Faults f = ReadFaults(in);
  uint32_t n = ReadCount(in, f);
  Buffer a(n), b(n);
  in.Fill(a.data(), n);
  in.Fill(b.data(), n);
  std::vector<uint8_t> a0 = Snapshot(a), b0 = Snapshot(b);
  int result = zkMiscMemExchange(Or(f.null_dst, a.data()), Or(f.null_src, b.data()), n);
  if (f.any()) {
    Check(result == 0, "zkMiscMemExchange fails with 0");
    ExpectRejected(5, a, a0);
    Check(b.Equals(b0.data(), b0.size()), "a rejected exchange leaves both buffers");
    return;
  }
  Check(result == 1, "zkMiscMemExchange succeeds with 1");
  // Both directions are compared with the snapshots, because by now each buffer has been
  // overwritten with the other's bytes.
  Check(b.Equals(a0.data(), n), "the second buffer holds what the first held");
  ExpectDone(a, b0, "the first buffer holds what the second held");
}

// A null destination is a valid request to invert in place, so f.null_dst is ignored here and mode
// 1 covers that case instead.
void FuzzByteInvert(Input& in) {
  Faults f = ReadFaults(in);
  uint8_t mode = in.U8() % 3;  // separate destination, null destination, destination == source
  uint32_t n = ReadCount(in, f);
  Buffer src(n), out(mode == 0 ? n : 0);
  in.Fill(src.data(), n);
  std::vector<uint8_t> src0 = Snapshot(src), out0 = Snapshot(out);
  // In mode 2 this stays the real source pointer even when null_src is set, so the call then sees
  // a valid destination with a null source and must still be rejected.
  uint8_t* dst = mode == 0 ? out.data() : mode == 1 ? nullptr : src.data();
  int result = zkMiscMemByteInvert(dst, Or(f.null_src, src.data()), n);
  if (f.null_src || f.zero_count) {
    Check(result == 0, "zkMiscMemByteInvert fails with 0");
    ExpectRejected(6, src, src0);
    Check(out.Equals(out0.data(), out0.size()), "a rejected inversion writes nothing");
    return;
  }
  Check(result == 1, "zkMiscMemByteInvert succeeds with 1");
  std::vector<uint8_t> want(src0);
  for (uint8_t& byte : want) byte = static_cast<uint8_t>(~byte);
  if (mode == 0) {
    Check(src.Equals(src0.data(), n), "the source stays when there is a destination");
    ExpectDone(out, want, "the destination receives the complement");
  } else {
    ExpectDone(src, want, "the source is inverted in place");
  }
}

// The answer 1 is ambiguous: it means bad arguments, but also a difference in the very first byte.
// The report tells them apart, so one is expected in the first case and none in the second.
void FuzzCmp(Input& in) {
  Faults f = ReadFaults(in);
  uint32_t n = ReadCount(in, f);
  Buffer a(n), b(n);
  in.Fill(a.data(), n);
  // Every use of n here is guarded, as a zero count would make the modulo below divide by zero.
  // The changed byte is XORed with 1 to 255, never 0, so it really differs.
  if (n) memcpy(b.data(), a.data(), n);
  // Mostly equal buffers with one changed byte, so that every position can be the first.
  if (n && in.Bit()) b[in.U16() % n] ^= static_cast<uint8_t>(1 + in.U8() % 255);
  if (n && in.U8() >= 0xE0) in.Fill(b.data(), n);
  std::vector<uint8_t> a0 = Snapshot(a), b0 = Snapshot(b);
  uint32_t result = zkMiscMemCmp(Or(f.null_dst, a.data()), Or(f.null_src, b.data()), n);
  if (f.any()) {
    Check(result == 1, "zkMiscMemCmp answers 1 for bad arguments");
    ExpectRejected(16, a, a0);
    return;
  }
  // For 10 20 30 against 10 21 31 the loop stops at index 1 and the answer is 2; later differences
  // do not matter. Equal buffers leave 0.
  uint32_t want = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (a0[i] != b0[i]) {
      want = i + 1;
      break;
    }
  }
  Check(result == want, "zkMiscMemCmp gives the first difference counted from 1");
  z32fuzz::ExpectNoReport("a comparison reports nothing");
  Check(a.Equals(a0.data(), n) && b.Equals(b0.data(), n), "a comparison writes nothing");
}

void FuzzCopy(Input& in) {
  Faults f = ReadFaults(in);
  uint32_t n = ReadCount(in, f);
  // Destination at or before the source in one buffer (shift 0 is the same buffer), or apart.
  bool overlap = in.Bit();
  // The source starts 0 to 8 bytes after the destination, and the shared buffer is made that much
  // longer so that the source's end still fits.
  size_t shift = overlap ? in.U8() % 9 : 0;
  Buffer whole(overlap ? n + shift : n);
  Buffer src_apart(overlap ? 0 : n);
  in.Fill(whole.data(), whole.size());
  in.Fill(src_apart.data(), src_apart.size());
  uint8_t* dst = whole.data();
  uint8_t* src = overlap ? whole.data() + shift : src_apart.data();
  std::vector<uint8_t> before = Snapshot(whole);
  // Saved before the call because an overlapping copy destroys part of its source. With n 5 and
  // shift 2 the buffer has 7 bytes: old bytes 2 to 6 must land at 0 to 4, and bytes 5 and 6 must
  // stay.
  std::vector<uint8_t> src0(src, src + n);
  int result = zkMiscMemCopy(Or(f.null_dst, dst), Or(f.null_src, src), n);
  if (f.any()) {
    Check(result == 0, "zkMiscMemCopy fails with 0");
    ExpectRejected(17, whole, before);
    return;
  }
  Check(result == 1, "zkMiscMemCopy succeeds with 1");
  std::vector<uint8_t> want(before);
  memcpy(want.data(), src0.data(), n);
  ExpectDone(whole, want, "zkMiscMemCopy copies exactly, also down over its own source");
}

// Both variants share one model and report under the same function number, 7. They differ in the
// byte written for a set bit: 0x01 when ones is true, otherwise 0xFF.
void FuzzBitToByte(Input& in, bool ones) {
  Faults f = ReadFaults(in);
  uint32_t n = ReadCount(in, f);
  // Rounds up to whole bytes: 9 pixels need 2 source bytes, and the last 7 bits of the second are
  // ignored.
  Buffer src((n + 7) / 8), dst(n);
  in.Fill(src.data(), src.size());
  std::vector<uint8_t> before = Snapshot(dst);
  auto* fn = ones ? zkMiscMemBitToByte1 : zkMiscMemBitToByte;
  int result = fn(Or(f.null_dst, dst.data()), Or(f.null_src, src.data()), n);
  if (f.any()) {
    Check(result == 0, "bit expansion fails with 0");
    ExpectRejected(7, dst, before);
    return;
  }
  Check(result == 1, "bit expansion succeeds with 1");
  std::vector<uint8_t> want(n);
  for (uint32_t i = 0; i < n; ++i) {
    bool set = (src[i / 8] & (0x80 >> (i % 8))) != 0;
    want[i] = set ? (ones ? 0x01 : 0xFF) : 0x00;
  }
  ExpectDone(dst, want, "each bit becomes one byte, first pixel in the top bit");
}

void FuzzByteToBit(Input& in) {
  Faults f = ReadFaults(in);
  bool in_place = in.Bit();
  uint8_t t = in.U8();
  // The value 0xFF is used as a switch to a full 32-bit threshold, which exercises the upper bits.
  // A threshold of 0x1280 must act as 0x80: byte 0x80 gives a clear bit, 0x81 a set one.
  uint32_t threshold = t == 0xFF ? in.U32() : t;  // only the low byte counts
  uint32_t n = ReadCount(in, f);
  Buffer src(n), out(in_place ? 0 : (n + 7) / 8);
  in.Fill(src.data(), n);
  Buffer& dst = in_place ? src : out;
  std::vector<uint8_t> src0 = Snapshot(src), before = Snapshot(dst);
  int result =
      zkMiscMemByteToBit(Or(f.null_dst, dst.data()), Or(f.null_src, src.data()), n, threshold);
  if (f.any()) {
    Check(result == 0, "zkMiscMemByteToBit fails with 0");
    ExpectRejected(8, dst, before);
    return;
  }
  Check(result == 1, "zkMiscMemByteToBit succeeds with 1");
  // In place, the model keeps the source's full length. With n 10, bytes 0 and 1 receive the
  // packed bits and bytes 2 to 9 keep their old values.
  std::vector<uint8_t> want = in_place ? src0 : std::vector<uint8_t>((n + 7) / 8);
  // The next loop only sets bits, so old source bytes must be cleared first or they would show
  // through in the in-place model.
  for (uint32_t i = 0; i < (n + 7) / 8; ++i) want[i] = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (src0[i] > (threshold & 0xFF)) want[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  }
  if (!in_place) Check(src.Equals(src0.data(), n), "packing leaves a separate source");
  ExpectDone(dst, want, "bytes above the threshold become set bits, low bits of the tail 0");
}

// Copies one pixel of size bytes, reversed when asked.
void PutPixel(std::vector<uint8_t>& out, const uint8_t* pixel, size_t size, bool reverse) {
  for (size_t k = 0; k < size; ++k) out.push_back(pixel[reverse ? size - 1 - k : k]);
}

// The call's outcome is judged by its reports and the destination's bytes alone; no return value
// is checked.
void FuzzEnlarge(Input& in) {
  Faults f = ReadFaults(in);
  int code = static_cast<int>(in.U8() % 8) - 1;  // -1 to 6
  // Any nonzero value from 1 to 256 must count as true. 256 is a useful one, since its low byte is
  // 0.
  int reverse = in.Bit() ? static_cast<int>(1 + in.U8()) : 0;
  uint32_t factor = in.U8() % (kMaxFactor + 1);  // 0 is rejected
  uint32_t count = f.zero_count ? 0 : 1 + in.U16() % 256;
  // Here the code equals the pixel size for 1 to 4; any other code is expected to work on 2-byte
  // pixels, not to be rejected.
  size_t size = code >= 1 && code <= 4 ? static_cast<size_t>(code) : 2;
  bool bad = f.any() || factor == 0;
  Buffer src(count * size), dst(bad ? 0 : count * factor * size);
  in.Fill(src.data(), src.size());
  std::vector<uint8_t> before = Snapshot(dst);
  zkMiscMemEnlarge(Or(f.null_dst, dst.data()), Or(f.null_src, src.data()), count, factor, code,
                   reverse);
  if (bad) {
    ExpectRejected(9, dst, before);
    return;
  }
  // Copies of one pixel stand next to each other: pixels A B with factor 2 give A A B B. The
  // reverse flag affects 3-byte pixels only.
  std::vector<uint8_t> want;
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t k = 0; k < factor; ++k)
      PutPixel(want, &src[i * size], size, code == 3 && reverse);
  }
  ExpectDone(dst, want, "zkMiscMemEnlarge repeats every pixel factor times");
}

void FuzzReduce(Input& in) {
  Faults f = ReadFaults(in);
  int code = static_cast<int>(in.U8() % 8) - 1;
  int reverse = in.Bit() ? static_cast<int>(1 + in.U8()) : 0;
  uint32_t step = in.U8() % (kMaxFactor + 1);  // 0 is rejected
  uint32_t count = f.zero_count ? 0 : 1 + in.U16() % 512;
  // Unlike enlarging, code 2 means 4-byte pixels and code 4 means 2-byte ones. Entry 0 is never
  // read, because the range check below supplies the 2 itself.
  static const size_t kSizeByCode[] = {2, 1, 4, 3, 2};  // codes 2 and 4 swap their sizes
  size_t size = code >= 1 && code <= 4 ? kSizeByCode[code] : 2;
  bool bad = f.any() || step == 0;
  // The bad check also guards the division against a step of 0. Ten pixels with step 4 keep 2,
  // pixels 0 and 4; pixel 8 is dropped because its step is incomplete.
  uint32_t kept = bad ? 0 : count / step;
  Buffer src(count * size), dst(kept * size);
  in.Fill(src.data(), src.size());
  std::vector<uint8_t> before = Snapshot(dst);
  zkMiscMemReduce(Or(f.null_dst, dst.data()), Or(f.null_src, src.data()), count, step, code,
                  reverse);
  if (bad) {
    ExpectRejected(10, dst, before);
    return;
  }
  if (kept == 0) {
    // Fewer pixels than one step: the destination of no bytes must stay untouched; whether the
    // call reports is open.
    return;
  }
  std::vector<uint8_t> want;
  for (uint32_t j = 0; j < kept; ++j)
    PutPixel(want, &src[j * step * size], size, code == 3 && reverse);
  ExpectDone(dst, want, "zkMiscMemReduce keeps every step-th pixel");
}

// A k888 pixel is three bytes; the other two are 16-bit words stored low byte first, with the
// field from the first k888 byte in the highest bits.
enum class Layout { k888, k555, k565 };

// One pixel of the given layout as its three fields widened to bytes, or narrowed from them.
uint16_t Word(const uint8_t* p) {
  // Builds the word from single bytes, so the model depends on neither the host's byte order nor
  // alignment: 0x34 0x12 gives 0x1234.
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Handles just the five pairs listed in kConversions. Another pair, such as 5-5-5 to 5-6-5, would
// fall through to the widening code and give three bytes.
void Convert(Layout from, Layout to, const uint8_t* in, std::vector<uint8_t>& out) {
  if (from == Layout::k888) {
    // Low bits are cut off, not rounded. Bytes FF 80 08 become 0x7E01 in 5-5-5 and 0xFC01 in
    // 5-6-5.
    uint16_t w = to == Layout::k555
                     ? static_cast<uint16_t>((in[0] >> 3) << 10 | (in[1] >> 3) << 5 | in[2] >> 3)
                     : static_cast<uint16_t>((in[0] >> 3) << 11 | (in[1] >> 2) << 5 | in[2] >> 3);
    out.push_back(static_cast<uint8_t>(w));
    out.push_back(static_cast<uint8_t>(w >> 8));
    return;
  }
  uint16_t w = Word(in);
  if (to == Layout::k555) {  // 5-6-5 to 5-5-5
    // The mask drops bit 5, the lowest bit of the six-bit middle field, before the upper two
    // fields move down by one; otherwise it would spill into the low field. 0xFFFF becomes 0x7FFF.
    uint16_t v = static_cast<uint16_t>(((w & 0xFFC0) >> 1) | (w & 0x1F));
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
    return;
  }
  // Widening fills the new low bits with ones, so a five-bit 0 becomes 7 and 31 becomes 255, and a
  // six-bit 0 becomes 3. Narrowing again returns the same field.
  if (from == Layout::k555) {
    out.push_back(static_cast<uint8_t>(((w >> 10) & 0x1F) << 3 | 7));
    out.push_back(static_cast<uint8_t>(((w >> 5) & 0x1F) << 3 | 7));
  } else {
    out.push_back(static_cast<uint8_t>(((w >> 11) & 0x1F) << 3 | 7));
    out.push_back(static_cast<uint8_t>(((w >> 5) & 0x3F) << 2 | 3));
  }
  out.push_back(static_cast<uint8_t>((w & 0x1F) << 3 | 7));
}

// The index must be 0 to 4, which the main switch ensures by subtracting 10 from the values 10 to
// 14.
void FuzzConvert(Input& in, int which) {
  struct Conversion {
    int (*fn)(void*, const void*, uint32_t);
    Layout from, to;
    int function;
  };
  static const Conversion kConversions[] = {
      {zkMiscMem888To555, Layout::k888, Layout::k555, 11},
      {zkMiscMem555To888, Layout::k555, Layout::k888, 12},
      {zkMiscMem888To565, Layout::k888, Layout::k565, 13},
      {zkMiscMem565To888, Layout::k565, Layout::k888, 14},
      {zkMiscMem565To555, Layout::k565, Layout::k555, 15},
  };
  const Conversion& c = kConversions[which];
  size_t in_size = c.from == Layout::k888 ? 3 : 2;
  // When the output pixel is larger, the in-place choice below is skipped without using an input
  // bit. Growing in place would overwrite source pixels not yet read and need more room than the
  // source has.
  size_t out_size = c.to == Layout::k888 ? 3 : 2;
  Faults f = ReadFaults(in);
  // Narrowing conversions may run in place.
  bool in_place = out_size <= in_size && in.Bit();
  uint32_t n = ReadCount(in, f);
  Buffer src(n * in_size), out(in_place ? 0 : n * out_size);
  in.Fill(src.data(), src.size());
  Buffer& dst = in_place ? src : out;
  std::vector<uint8_t> src0 = Snapshot(src), before = Snapshot(dst);
  int result = c.fn(Or(f.null_dst, dst.data()), Or(f.null_src, src.data()), n);
  if (f.any()) {
    Check(result == 0, "a conversion fails with 0");
    ExpectRejected(c.function, dst, before);
    return;
  }
  Check(result == 1, "a conversion succeeds with 1");
  std::vector<uint8_t> want;
  // Reads the snapshot, as an in-place call has already replaced src. For 3 pixels from 8-8-8 to
  // 5-5-5 the model gets 6 bytes, and the last 3 of the 9 source bytes are then appended
  // unchanged.
  for (uint32_t i = 0; i < n; ++i) Convert(c.from, c.to, &src0[i * in_size], want);
  if (in_place) {
    // Only the converted pixels' bytes change; the rest of the source stays.
    want.insert(want.end(), src0.begin() + static_cast<ptrdiff_t>(want.size()), src0.end());
  } else {
    Check(src.Equals(src0.data(), src0.size()), "a conversion leaves a separate source");
  }
  ExpectDone(dst, want, "every pixel is converted by its fields");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  z32fuzz::LiveObjects live = z32fuzz::LiveObjects::Now();
  // The first call always runs; before each later one an input byte is read, and 0 ends the input
  // early.
  for (int call = 0; call < kMaxCalls && (call == 0 || in.U8() != 0); ++call) {
    // Clears what the previous round reported, since every check counts reports from zero.
    z32fuzz::ResetReports();
    int which = in.U8() % 15;
    switch (which) {
      case 0:
        FuzzFill(in);
        break;
      case 1:
        FuzzExchange(in);
        break;
      case 2:
        FuzzByteInvert(in);
        break;
      case 3:
        FuzzCmp(in);
        break;
      case 4:
        FuzzCopy(in);
        break;
      case 5:
        FuzzBitToByte(in, false);
        break;
      case 6:
        FuzzBitToByte(in, true);
        break;
      case 7:
        FuzzByteToBit(in);
        break;
      case 8:
        FuzzEnlarge(in);
        break;
      case 9:
        FuzzReduce(in);
        break;
      default:
        FuzzConvert(in, which - 10);
        break;
    }
  }
  // Compared once after all rounds, so a block left behind by any of the calls shows up here.
  live.ExpectUnchanged("the primitives allocate nothing");
  return 0;
}
