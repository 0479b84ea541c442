// The same conversions through libyuv, which converts between 16-bit and 24-bit pixels by way
// of its 32-bit ARGB form, a first-level-cache sized step at a time.
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include <algorithm>

#include "bench_support.h"
#include "convert_cases.h"
#include "z32misc.h"

namespace z32bench {
namespace {

// libyuv names pixels by the word read little-endian: its RGB24 keeps blue in byte 0, so our
// byte-0-to-top-field pairing is its RAW beside RGB565 and ARGB1555 (whose bit 15 is alpha:
// it writes 1 for the opaque pixels the 24-bit side gives, where we write 0).
using ToArgb = int (*)(const uint8_t*, int, uint8_t*, int, int, int);
using FromArgb = int (*)(const uint8_t*, int, uint8_t*, int, int, int);

struct Steps {
  ToArgb to_argb;
  FromArgb from_argb;
};

Steps StepsFor(const ConvertCase& c) {
  const std::string name = c.conversion;
  if (name == "888to555") return {libyuv::RAWToARGB, libyuv::ARGBToARGB1555};
  if (name == "555to888") return {libyuv::ARGB1555ToARGB, libyuv::ARGBToRAW};
  if (name == "888to565") return {libyuv::RAWToARGB, libyuv::ARGBToRGB565};
  if (name == "565to888") return {libyuv::RGB565ToARGB, libyuv::ARGBToRAW};
  return {libyuv::RGB565ToARGB, libyuv::ARGBToARGB1555};
}

void BM_LibyuvConvert(benchmark::State& state, const ConvertCase& c) {
  Workspace& ws = ConvertWorkspace(c);
  const Steps steps = StepsFor(c);
  Buffer argb(kChainPixels * 4);
  const size_t src_bpp = BytesPerPixel(c.src_layout);
  const size_t dst_bpp = BytesPerPixel(c.dst_layout);
  auto convert = [&]() -> bool {
    bool ok = true;
    for (size_t at = 0; at < c.pixels; at += kChainPixels) {
      const int n = static_cast<int>(std::min(kChainPixels, c.pixels - at));
      const int src_stride = n * static_cast<int>(src_bpp);
      const int dst_stride = n * static_cast<int>(dst_bpp);
      ok &= steps.to_argb(ws.src.data() + at * src_bpp, src_stride, argb.data(), n * 4, n, 1) == 0;
      ok &=
          steps.from_argb(argb.data(), n * 4, ws.dst.data() + at * dst_bpp, dst_stride, n, 1) == 0;
    }
    return ok;
  };
  if (!convert()) {
    state.SkipWithError("libyuv refused the conversion");
    return;
  }
  if (!CheckConverted(state, c, ws.dst.data())) return;
  for (auto _ : state) {
    convert();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.pixels));
}

const bool registered = AddConvertPeer("libyuv", BM_LibyuvConvert);

}  // namespace
}  // namespace z32bench
