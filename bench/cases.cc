// The scaling cases, the conversions and their plain loops, and the workspaces of each.
#include "cases.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "bench_support.h"
#include "z32misc.h"

namespace z32bench {
namespace {

// Plain loops as a caller would write them, one pixel at a time.
void Loop888To555(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i, src += 3, dst += 2) {
    // Narrowing drops the low bits without rounding: 200, 100, 50 become fields 25, 12, 6 and the
    // word 0x6586.
    const unsigned w = (src[0] >> 3) << 10 | (src[1] >> 3) << 5 | src[2] >> 3;
    dst[0] = static_cast<uint8_t>(w);
    dst[1] = static_cast<uint8_t>(w >> 8);
  }
}

void Loop555To888(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i, src += 2, dst += 3) {
    const unsigned w = src[0] | src[1] << 8;
    // The low bits are filled with ones, so 0x6586 widens to 207, 103, 55; a field of 31 gives 255
    // and a field of 0 gives 7. BM_Loop demands exactly our bytes, so any other fill would make it
    // skip the row.
    dst[0] = static_cast<uint8_t>(((w >> 10) & 0x1F) << 3 | 7);
    dst[1] = static_cast<uint8_t>(((w >> 5) & 0x1F) << 3 | 7);
    dst[2] = static_cast<uint8_t>((w & 0x1F) << 3 | 7);
  }
}

void Loop888To565(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i, src += 3, dst += 2) {
    const unsigned w = (src[0] >> 3) << 11 | (src[1] >> 2) << 5 | src[2] >> 3;
    dst[0] = static_cast<uint8_t>(w);
    dst[1] = static_cast<uint8_t>(w >> 8);
  }
}

void Loop565To888(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i, src += 2, dst += 3) {
    const unsigned w = src[0] | src[1] << 8;
    // The top field needs no mask, as w has no more than 16 bits. Green has six bits and so gets
    // only two ones below it: field 25 gives 103.
    dst[0] = static_cast<uint8_t>((w >> 11) << 3 | 7);
    dst[1] = static_cast<uint8_t>(((w >> 5) & 0x3F) << 2 | 3);
    dst[2] = static_cast<uint8_t>((w & 0x1F) << 3 | 7);
  }
}

void Loop565To555(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i, src += 2, dst += 2) {
    const unsigned w = src[0] | src[1] << 8;
    // Moves red and the upper five green bits down one place and drops green's lowest bit, which
    // leaves bit 15 clear: 0xCB26 becomes 0x6586.
    const unsigned v = (w & 0xFFC0) >> 1 | (w & 0x1F);
    dst[0] = static_cast<uint8_t>(v);
    dst[1] = static_cast<uint8_t>(v >> 8);
  }
}

}  // namespace

size_t ScaleCase::SrcBytes() const {
  // Counted by rows because 1-bit rows end on whole bytes: the 2480 x 3508 page takes 310 * 3508 =
  // 1087480 bytes.
  return RowBytes(code, src_width) * static_cast<size_t>(src_height);
}

size_t ScaleCase::DstBytes() const {
  return RowBytes(code, dst_width) * static_cast<size_t>(dst_height);
}

size_t ScaleCase::DstPixels() const {
  return static_cast<size_t>(dst_width) * static_cast<size_t>(dst_height);
}

const std::vector<ScaleCase>& ScaleCases() {
  // Built on the first call and kept until the program ends, so the reference stays valid. It
  // holds 37 cases: 8 kinds at 3 sizes, the 6 kinds that are not 5-5-5 at 2 shrinks, and the page.
  static const std::vector<ScaleCase> cases = [] {
    struct Sizes {
      int sw, sh, dw, dh;
    };
    // Full HD enlarged to 1440p and shrunk to 720p, and VGA enlarged three times.
    const Sizes sizes[] = {
        {1920, 1080, 2560, 1440}, {1920, 1080, 1280, 720}, {640, 480, 1920, 1440}};
    struct Kind {
      const char* family;
      int method;
      int code;
    };
    // Code 8 always samples the nearest pixel; code 9 is the byte-per-pixel bilinear case.
    const Kind kinds[] = {
        {"bilinear", Z32_METHOD_BILINEAR, Z32_DEPTH_RGB24},
        {"bilinear", Z32_METHOD_BILINEAR, Z32_DEPTH_GRAY},
        {"bilinear", Z32_METHOD_BILINEAR, Z32_DEPTH_RGB32},
        {"bilinear", Z32_METHOD_BILINEAR, Z32_DEPTH_555},
        {"nearest", Z32_METHOD_NEAREST, Z32_DEPTH_INDEX},
        {"nearest", Z32_METHOD_NEAREST, Z32_DEPTH_555},
        {"nearest", Z32_METHOD_NEAREST, Z32_DEPTH_RGB24},
        {"nearest", Z32_METHOD_NEAREST, Z32_DEPTH_RGB32},
    };
    // Full HD shrunk to a half and a quarter, as previews and thumbnails are made: the 1-, 3-
    // and 4-byte pixels of both methods.
    const Sizes shrinks[] = {{1920, 1080, 960, 540}, {1920, 1080, 480, 270}};
    std::vector<ScaleCase> all;
    for (const Kind& k : kinds) {
      for (const Sizes& s : sizes) {
        all.push_back(ScaleCase{k.family, k.method, k.code, s.sw, s.sh, s.dw, s.dh});
      }
      if (k.code == Z32_DEPTH_555) continue;
      for (const Sizes& s : shrinks) {
        all.push_back(ScaleCase{k.family, k.method, k.code, s.sw, s.sh, s.dw, s.dh});
      }
    }
    // An A4 page scanned at 300 dpi, brought down to 150 dpi.
    all.push_back(ScaleCase{"mono", Z32_METHOD_NEAREST, Z32_DEPTH_MONO, 2480, 3508, 1240, 1754});
    return all;
  }();
  return cases;
}

// Also serves as the workspace key, so it must differ between cases. The method is not part of it,
// which works because each family in the list uses a single method.
std::string ScaleCaseName(const ScaleCase& c) {
  return std::string(c.family) + "/" + std::to_string(c.code) + "/" +
         SizeName(c.src_width, c.src_height, c.dst_width, c.dst_height);
}

Workspace& ScaleWorkspace(const ScaleCase& c) {
  // The lambda can hold c by reference because SharedWorkspace calls it before returning and does
  // not keep it.
  return SharedWorkspace(ScaleCaseName(c), c.SrcBytes(), c.DstBytes(), [&c](Workspace& ws) {
    FillPicture(c.code, c.src_width, c.src_height, ws.src.data());
    ws.ours.assign(c.DstBytes(), 0);
    return Resample(c.code, ws.src.data(), c.src_width, c.src_height, ws.ours.data(), c.dst_width,
                    c.dst_height, c.method) == 1;
  });
}

const std::vector<ConvertCase>& ConvertCases() {
  static const std::vector<ConvertCase> cases = [] {
    struct Conversion {
      const char* name;
      int src_layout;
      int dst_layout;
      ConvertFn ours;
      LoopFn loop;
    };
    // The layouts must match the functions beside them, since buffer sizes and CheckConverted's
    // decoding depend on them. The names matter too: StepsFor in convert_libyuv.cc chooses its
    // calls by them and treats a name it does not list as 565to555.
    const Conversion conversions[] = {
        {"888to555", Z32_DEPTH_RGB24, Z32_DEPTH_555, zkMiscMem888To555, Loop888To555},
        {"555to888", Z32_DEPTH_555, Z32_DEPTH_RGB24, zkMiscMem555To888, Loop555To888},
        {"888to565", Z32_DEPTH_RGB24, kLayout565, zkMiscMem888To565, Loop888To565},
        {"565to888", kLayout565, Z32_DEPTH_RGB24, zkMiscMem565To888, Loop565To888},
        {"565to555", kLayout565, Z32_DEPTH_555, zkMiscMem565To555, Loop565To555},
    };
    // A 4-megapixel run, larger than the first two cache levels, and one full-HD row, which
    // stays in the first-level cache.
    struct Size {
      const char* name;
      size_t pixels;
    };
    // 1 << 22 is 4194304 pixels: 12582912 bytes at 24 bits, 8388608 at 16.
    const Size sizes[] = {{"4Mpx", size_t{1} << 22}, {"1920px", 1920}};
    std::vector<ConvertCase> all;
    for (const Conversion& conv : conversions) {
      for (const Size& size : sizes) {
        all.push_back(ConvertCase{std::string("convert/") + conv.name + "/" + size.name, conv.name,
                                  conv.src_layout, conv.dst_layout, size.pixels, conv.ours,
                                  conv.loop});
      }
    }
    return all;
  }();
  return cases;
}

Workspace& ConvertWorkspace(const ConvertCase& c) {
  return SharedWorkspace(c.name, c.SrcBytes(), c.DstBytes(), [&c](Workspace& ws) {
    FillRandom(ws.src.data(), ws.src.size(), 0x9E3779B9u);
    ws.ours.assign(c.DstBytes(), 0);
    // The count narrows to 32 bits, so a case must stay below 2^32 pixels. A return other than 1
    // leaves ok false, and BM_Ours then skips its row.
    return c.ours(ws.ours.data(), ws.src.data(), static_cast<uint32_t>(c.pixels)) == 1;
  });
}

// Stops at the first row that fails and does not call fn for the later ones; with no rows it
// returns true. A job's loop may be empty, so test it before passing it here: calling an empty
// std::function throws.
bool RunRows(const RowJob& job, const RowFn& fn, uint8_t* dst, const uint8_t* src) {
  for (int y = 0; y < job.rows; ++y) {
    if (!fn(dst + static_cast<size_t>(y) * job.dst_row_bytes,
            src + static_cast<size_t>(y) * job.src_row_bytes)) {
      return false;
    }
  }
  return true;
}

Workspace& JobWorkspace(const RowJob& job) {
  constexpr uint32_t kSourceSeed = 0x9E3779B9u;
  return SharedWorkspace(
      job.name, job.src_row_bytes * job.rows, job.dst_row_bytes * job.rows, [&job](Workspace& ws) {
        FillRandom(ws.src.data(), ws.src.size(), kSourceSeed);
        // Copies the first half of each row over the second before our call sees it. In a row of
        // odd length the last byte stays random.
        if (job.twin_source) {
          const size_t half = job.src_row_bytes / 2;
          for (int y = 0; y < job.rows; ++y) {
            uint8_t* row = ws.src.data() + static_cast<size_t>(y) * job.src_row_bytes;
            memcpy(row + half, row, half);
          }
        }
        // A job with dst_row_bytes 0 gets an empty result here, which HoldsOurs accepts.
        ws.ours.assign(ws.dst.size(), 0);
        return RunRows(job, job.ours, ws.ours.data(), ws.src.data());
      });
}

}  // namespace z32bench
