// Fuzz target for the palette functions: the input picks builders and their arguments, a channel
// table, sizes and copies of what was made, and refused allocations where the platform can
// refuse them; every palette made is checked entry by entry and deleted.
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz_support.h"

namespace {

using z32fuzz::Buffer;
using z32fuzz::Check;
using z32fuzz::Fault;
using z32fuzz::Input;

// Each input drives one session of up to eight steps. A step reads its arguments from the input,
// works out the expected entries or report with a model written here, then makes the real call,
// sometimes with a refused allocation armed, and compares the two. Palettes that were made join a
// small pool that later steps copy or delete from. The session deletes what is left in the pool
// when it ends, which must happen before the live objects are compared with the count taken at the
// start.
constexpr int kMaxSteps = 8;    // calls per input
constexpr size_t kMaxLive = 6;  // palettes kept at once for copies and sizes
constexpr int kTableSize = 768;

struct Rgb {
  uint8_t r, g, b;
};

struct Palette {
  HPALETTE handle;
  std::vector<Rgb> entries;
};

// What one builder call should give: either entries, or the one report it makes.
struct Expected {
  // The function number is set for successes too, because Build needs it to name the report when a
  // refused allocation turns an expected success into a failure.
  bool ok = false;
  std::vector<Rgb> entries;
  int group = Z32_GROUP_PALETTE, function = 0, step = 0, reason = 0;
};

Expected Rejected(int group, int function, int step, int reason) {
  Expected e;
  e.group = group;
  e.function = function;
  e.step = step;
  e.reason = reason;
  return e;
}

// Levels must lie in 0 to 255, since they index the table unchecked. Red, green and blue each have
// their own 256-byte part, so green level 10 is read from table[266].
Rgb Mapped(const uint8_t* table, int r, int g, int b) {
  if (!table) return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
  return {table[r], table[256 + g], table[512 + b]};
}

Expected GrayModel(int count, const uint8_t* table, uint32_t mask) {
  if (count < 1 || count > 65535) return Rejected(Z32_GROUP_PALETTE, 4, 3, Z32_REASON_BAD_ARGUMENT);
  Expected e;
  e.ok = true;
  e.function = 4;
  for (int i = 0; i < count; ++i) {
    // The division truncates: a count of 3 gives 0, 127, 255. A count of 1 is taken apart because
    // count - 1 would divide by zero.
    int v = count == 1 ? 0 : static_cast<int>(static_cast<int64_t>(i) * 255 / (count - 1));
    // A channel outside the mask still goes through the table at level 0, so with a table it holds
    // table[0], table[256] or table[512], not necessarily 0.
    e.entries.push_back(Mapped(table, mask & 1 ? v : 0, mask & 2 ? v : 0, mask & 4 ? v : 0));
  }
  return e;
}

// Whether the cube is refused as larger than 256 entries: its count formed in 32 bits (which
// may wrap) is above 256, or the exact product is, however large the counts are.
bool ProductAbove256(int a, int b, int c) {
  // Unsigned factors wrap without undefined behaviour. INT_MAX, -2 and 257 wrap to 514 and are
  // refused here although the exact product is negative; 65536, 65536 and 1 wrap to 0 and are
  // caught only by the exact product below.
  const uint32_t wrapped =
      static_cast<uint32_t>(a) * static_cast<uint32_t>(b) * static_cast<uint32_t>(c);
  if (static_cast<int32_t>(wrapped) > 256) return true;
  // Widened to 64 bits so that INT_MIN can be negated below.
  int64_t x[] = {a, b, c};
  bool negative = false;
  uint64_t magnitude = 1;
  for (int64_t v : x) {
    if (v == 0) return false;
    negative ^= v < 0;
    uint64_t m = static_cast<uint64_t>(v < 0 ? -v : v);
    constexpr uint64_t kHuge = 1ull << 40;  // any product past this is far above 256
    // Dividing first keeps the product from overflowing: the magnitude sticks at kHuge once it
    // would pass it. The divisor is never 0, because a zero count has already returned.
    magnitude = magnitude > kHuge / m ? kHuge : magnitude * m;
  }
  // A negative product is not too large, so -1, 6, 6 falls through to the level-count report,
  // while -1, -1, 257 counts as 257 and is refused for size.
  return !negative && magnitude > 256;
}

// Adding half the divisor rounds to nearest, halves up: the middle of 3 levels is (255 + 1) / 2 =
// 128, where the gray ramp truncates to 127.
int CubeLevel(int k, int levels) {
  if (levels == 1) return 0;
  int m = levels - 1;
  return (k * 255 + m / 2) / m;
}

Expected CubeModel(int red, int green, int blue, const uint8_t* table) {
  // The size test has to come first, as the two refusals differ in group and step: 0, 257, 257
  // wraps to 0 and gets step 4, but -1, -1, 257 gets step 3. Past both tests the loops make 1 to
  // 256 entries.
  if (ProductAbove256(red, green, blue))
    return Rejected(Z32_GROUP_CUBE_SIZE, 5, 3, Z32_REASON_BAD_ARGUMENT);
  if (red < 1 || green < 1 || blue < 1)
    return Rejected(Z32_GROUP_PALETTE, 5, 4, Z32_REASON_BAD_ARGUMENT);
  Expected e;
  e.ok = true;
  e.function = 5;
  for (int r = 0; r < red; ++r) {
    for (int g = 0; g < green; ++g) {
      for (int b = 0; b < blue; ++b) {
        e.entries.push_back(
            Mapped(table, CubeLevel(r, red), CubeLevel(g, green), CubeLevel(b, blue)));
      }
    }
  }
  return e;
}

Expected SixteenModel(const uint8_t* table) {
  static const Rgb kColors[16] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                  {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                  {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                  {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  Expected e;
  e.ok = true;
  e.function = 6;
  for (const Rgb& c : kColors) e.entries.push_back(Mapped(table, c.r, c.g, c.b));
  return e;
}

Expected KindModel(int kind, const uint8_t* table) {
  // Indexed by kind - 2. The 0 only fills the place of kind 3, which is the 16-colour palette and
  // never reads this array.
  static const int kRamps[] = {2, 0, 256, 128, 64, 32, 16};  // kinds 2, 4 to 8
  switch (kind) {
    case Z32_PAL_CUBE_6:
      return CubeModel(6, 6, 6, table);
    case Z32_PAL_16COLOR:
      return SixteenModel(table);
    case Z32_PAL_GRAY_2:
    case Z32_PAL_GRAY_256:
    case Z32_PAL_GRAY_128:
    case Z32_PAL_GRAY_64:
    case Z32_PAL_GRAY_32:
    case Z32_PAL_GRAY_16:
      return GrayModel(kRamps[kind - 2], table, Z32_CHANNEL_ALL);
    default:
      return Rejected(Z32_GROUP_PALETTE, 2, 1, Z32_REASON_BAD_ARGUMENT);
  }
}

std::vector<uint8_t> ReadEntries(HPALETTE palette, size_t count) {
  // At least one element, so the call gets a real pointer even for a count of 0.
  std::vector<PALETTEENTRY> raw(count ? count : 1);
  UINT got = GetPaletteEntries(palette, 0, static_cast<UINT>(count), raw.data());
  Check(got == count, "every entry of a palette can be read back");
  std::vector<uint8_t> bytes(count * 4);
  // Relies on PALETTEENTRY being four bytes in the order red, green, blue, flags, which
  // ExpectEntries then compares by offset.
  if (count) memcpy(bytes.data(), raw.data(), count * 4);
  return bytes;
}

void ExpectEntries(HPALETTE palette, const std::vector<Rgb>& want) {
  Check(zkMiscPalSize(palette) == static_cast<int>(want.size()), "the palette has its entry count");
  std::vector<uint8_t> got = ReadEntries(palette, want.size());
  z32fuzz::Consume(got.data(), got.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const uint8_t* e = &got[i * 4];
    if (e[0] != want[i].r || e[1] != want[i].g || e[2] != want[i].b || e[3] != 0)
      z32fuzz::Fail("every palette entry holds its levels, flags 0");
  }
}

// Owns every handle in live_: a palette leaves the pool only together with its deletion, and the
// destructor deletes the rest.
class Session {
 public:
  explicit Session(Input& in) : in_(in) {}
  ~Session() {
    for (Palette& p : live_) Check(DeleteObject(p.handle) != 0, "a palette made can be deleted");
  }

  void Step() {
    // Reports are counted per step, so one left from an earlier step would spoil the expectations
    // of this one.
    z32fuzz::ResetReports();
    switch (in_.U8() % 7) {
      case 0: {
        int kind = static_cast<int>(in_.U8() % 11) - 1;  // -1 to 9
        const uint8_t* table = ReadTable();
        // The model and the builder read the same table_ bytes, which stay unchanged until the
        // next ReadTable call.
        Build(KindModel(kind, table), [&] { return zkMiscPalCreate(kind, table); });
        break;
      }
      case 1: {
        int count = ReadRampCount();
        uint8_t m = in_.U8();
        uint32_t mask = m == 0xFF ? in_.U32() : m;  // only bits 0 to 2 count
        const uint8_t* table = ReadTable();
        Build(GrayModel(count, table, mask), [&] { return CreateGrayPalette(count, table, mask); });
        break;
      }
      case 2: {
        // Separate declarators are evaluated left to right, so the same input bytes give the same
        // three counts on every compiler; reads placed among call arguments would have no fixed
        // order.
        int red = ReadLevels(), green = ReadLevels(), blue = ReadLevels();
        const uint8_t* table = ReadTable();
        Build(CubeModel(red, green, blue, table),
              [&] { return zkMiscPalRGBCreate(red, green, blue, table); });
        break;
      }
      case 3:
      case 4:
        Duplicate();
        break;
      case 5:
        Forget(in_.Bit());
        break;
      default:
        NullHandles();
        break;
    }
  }

 private:
  // Gives null, an identity table, an inverted one or input bytes. The pointer leads into the
  // shared table_, so a later call overwrites what an earlier one returned.
  const uint8_t* ReadTable() {
    uint8_t choice = in_.U8() % 4;
    if (choice == 0) return nullptr;
    for (int i = 0; i < kTableSize; ++i) {
      // The cast keeps the low byte, which restarts the pattern for each channel: index 300 gives
      // 44 in the identity table and 211 in the inverted one.
      table_[i] = choice == 1   ? static_cast<uint8_t>(i)
                  : choice == 2 ? static_cast<uint8_t>(~i)
                                : 0;
    }
    if (choice == 3) in_.Fill(table_.data(), kTableSize);
    return table_.data();
  }

  int ReadRampCount() {
    static const int kOdd[] = {0, -1, 1, 2, 65535, 65536, INT_MIN, INT_MAX};
    uint16_t v = in_.U16();
    // One value in sixteen picks a boundary count: 0xF004 gives 65535, the largest accepted, and
    // 0xF005 gives 65536, the first refused.
    if ((v & 0xF000) == 0xF000) return kOdd[v % 8];
    return v % 600;
  }

  int ReadLevels() {
    static const int kOdd[] = {0, -1, -2, 65536, 1 << 20, INT_MAX, INT_MIN, 257};
    uint8_t v = in_.U8();
    if (v >= 0xF0) return kOdd[v % 8];
    // Counts of 1 to 9 fall on both sides of the size limit: 6 x 6 x 7 is 252 and accepted, 7 x 7
    // x 6 is 294 and refused.
    return 1 + v % 9;
  }

  // Arms a refused block or palette for the next call, where the platform can refuse them.
  Fault ArmMaybe(bool* armed) {
    // One byte decides both things: the low bit picks what is refused, and only values from 0xF0
    // up arm it, so 0xF0 refuses a block and 0xF1 a palette.
    uint8_t v = in_.U8();
    Fault kind = v & 1 ? Fault::kCreatePalette : Fault::kGlobalAlloc;
    z32fuzz::ResetFaultCounts();  // also disarms, so it comes first
    *armed = v >= 0xF0 && z32fuzz::ArmFault(kind, 1);
    return kind;
  }

  template <typename Call>
  void Build(Expected want, Call call) {
    bool armed;
    Fault kind = ArmMaybe(&armed);
    HPALETTE made = call();
    // An armed fault counts only if the call reached it; a builder that rejects its arguments
    // before allocating never does.
    bool fired = armed && z32fuzz::FaultCount(kind) >= 1;
    z32fuzz::DisarmFaults();
    // Only an expected success is rewritten. A bad argument keeps its own report, so a gray count
    // of 0 still expects step 3 with a fault armed.
    if (want.ok && fired) {
      want = kind == Fault::kGlobalAlloc
                 ? Rejected(Z32_GROUP_PALETTE, want.function, 1, Z32_REASON_NO_MEMORY)
                 : Rejected(Z32_GROUP_PALETTE, want.function, 2, Z32_REASON_NO_OBJECT);
    }
    if (!want.ok) {
      Check(made == nullptr, "a failed builder returns no palette");
      z32fuzz::ExpectOneReport(want.group, want.function, want.step, want.reason,
                               "a failed builder makes its one report");
      return;
    }
    Check(made != nullptr, "a builder makes its palette");
    z32fuzz::ExpectNoReport("a successful builder reports nothing");
    // Keep may delete the oldest palette to make room, but the new one goes in last, so its handle
    // is still good for the check that follows.
    Keep({made, want.entries});
    ExpectEntries(made, want.entries);
  }

  void Duplicate() {
    // With nothing to copy, the step tests null handles instead; this also keeps the modulo below
    // from dividing by zero.
    if (live_.empty()) return NullHandles();
    Palette source = live_[in_.U8() % live_.size()];
    bool armed;
    Fault kind = ArmMaybe(&armed);
    HPALETTE copy = zkMiscPalDuplicate(source.handle);
    bool fired = armed && z32fuzz::FaultCount(kind) >= 1;
    z32fuzz::DisarmFaults();
    if (fired) {
      Check(copy == nullptr, "a copy without memory or palette fails");
      if (kind == Fault::kGlobalAlloc) {
        z32fuzz::ExpectOneReport(Z32_GROUP_PALETTE, 1, 2, Z32_REASON_NO_MEMORY,
                                 "an unallocated copy block is reported at step 2");
      } else {
        z32fuzz::ExpectOneReport(Z32_GROUP_PALETTE, 1, 3, Z32_REASON_NO_OBJECT,
                                 "a refused copy is reported at step 3");
      }
    } else {
      Check(copy != nullptr && copy != source.handle, "a copy is a palette of its own");
      z32fuzz::ExpectNoReport("a successful copy reports nothing");
      ExpectEntries(copy, source.entries);
    }
    ExpectEntries(source.handle, source.entries);  // the source is left as it was
    // Must follow the check of the source: with a full pool, Keep deletes the oldest palette,
    // which may be the source itself.
    if (copy) Keep({copy, source.entries});
  }

  // Deletes one palette; natively the stale handle is then asked about, which must fail.
  void Forget(bool ask_after) {
    if (live_.empty()) return;
    size_t i = in_.U8() % live_.size();
    HPALETTE gone = live_[i].handle;
    // Taken out of the pool so that neither a later step nor the destructor uses or deletes this
    // handle again.
    live_.erase(live_.begin() + static_cast<ptrdiff_t>(i));
    Check(DeleteObject(gone) != 0, "a palette made can be deleted");
#ifndef _WIN32
    if (ask_after) {
      z32fuzz::ResetReports();
      Check(zkMiscPalSize(gone) == -1, "a deleted palette has no size");
      z32fuzz::ExpectOneReport(Z32_GROUP_PALETTE, 3, 1, Z32_REASON_BAD_ARGUMENT,
                               "a deleted palette's size is reported at step 1");
      // Each failing call is expected to make exactly one report, so the count starts afresh
      // between the two.
      z32fuzz::ResetReports();
      Check(zkMiscPalDuplicate(gone) == nullptr, "a deleted palette has no copy");
      z32fuzz::ExpectOneReport(Z32_GROUP_PALETTE, 1, 1, Z32_REASON_BAD_ARGUMENT,
                               "a deleted palette's copy is reported at step 1");
    }
#else
    (void)ask_after;
#endif
  }

  void NullHandles() {
    z32fuzz::ResetReports();
    Check(zkMiscPalSize(nullptr) == -1, "a null palette has size -1");
    z32fuzz::ExpectOneReport(Z32_GROUP_PALETTE, 3, 1, Z32_REASON_BAD_ARGUMENT,
                             "a null palette's size is reported at step 1");
    z32fuzz::ResetReports();
    Check(zkMiscPalDuplicate(nullptr) == nullptr, "a null palette has no copy");
    z32fuzz::ExpectOneReport(Z32_GROUP_PALETTE, 1, 1, Z32_REASON_BAD_ARGUMENT,
                             "a null palette's copy is reported at step 1");
  }

  void Keep(Palette p) {
    // Palettes enter the pool only here, one at a time, so the size never passes kMaxLive and
    // testing for equality is enough.
    if (live_.size() == kMaxLive) {
      Check(DeleteObject(live_.front().handle) != 0, "a palette made can be deleted");
      live_.erase(live_.begin());
    }
    live_.push_back(std::move(p));
  }

  Input& in_;
  Buffer table_{kTableSize};  // exactly the 768 bytes a builder may read
  std::vector<Palette> live_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  z32fuzz::LiveObjects live = z32fuzz::LiveObjects::Now();
  {
    // The inner block ends the session, and so runs its deletions, before the live objects are
    // compared.
    Session session(in);
    // The first step runs without reading a byte to continue; before each later one a zero byte
    // ends the session.
    for (int step = 0; step < kMaxSteps && (step == 0 || in.U8() != 0); ++step) session.Step();
  }
  live.ExpectUnchanged("every palette block is freed and every palette made is deleted");
  return 0;
}
