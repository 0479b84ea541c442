// The 24-bit / 16-bit conversions over the exported API, beside plain loops and the copy floors.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "bench_support.h"
#include "convert_cases.h"
#include "z32misc.h"

namespace z32bench {
namespace {

// Plain loops as a caller would write them, one pixel at a time.
void Loop888To555(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i, src += 3, dst += 2) {
    const unsigned w = (src[0] >> 3) << 10 | (src[1] >> 3) << 5 | src[2] >> 3;
    dst[0] = static_cast<uint8_t>(w);
    dst[1] = static_cast<uint8_t>(w >> 8);
  }
}

void Loop555To888(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i, src += 2, dst += 3) {
    const unsigned w = src[0] | src[1] << 8;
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
    dst[0] = static_cast<uint8_t>((w >> 11) << 3 | 7);
    dst[1] = static_cast<uint8_t>(((w >> 5) & 0x3F) << 2 | 3);
    dst[2] = static_cast<uint8_t>((w & 0x1F) << 3 | 7);
  }
}

void Loop565To555(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i, src += 2, dst += 2) {
    const unsigned w = src[0] | src[1] << 8;
    const unsigned v = (w & 0xFFC0) >> 1 | (w & 0x1F);
    dst[0] = static_cast<uint8_t>(v);
    dst[1] = static_cast<uint8_t>(v >> 8);
  }
}

struct ConvertPeer {
  std::string who;
  ConvertRun run;
  ConvertAccepts accepts;
};

std::vector<ConvertPeer>& Peers() {
  static std::vector<ConvertPeer> peers;
  return peers;
}

}  // namespace

const std::vector<ConvertCase>& ConvertCases() {
  static const std::vector<ConvertCase> cases = [] {
    struct Conversion {
      const char* name;
      int src_layout;
      int dst_layout;
      ConvertFn ours;
      LoopFn loop;
    };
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
    return c.ours(ws.ours.data(), ws.src.data(), static_cast<uint32_t>(c.pixels)) == 1;
  });
}

bool CheckConverted(benchmark::State& state, const ConvertCase& c, const uint8_t* peer_dst) {
  constexpr int kLargestChannelDifference = 8;
  const Workspace& ws = ConvertWorkspace(c);
  if (!ws.ok) {
    state.SkipWithError("our conversion failed");
    return false;
  }
  const Difference d = Compare(c.dst_layout, ws.ours.data(), peer_dst, c.pixels);
  state.counters["max_diff"] = d.max;
  if (d.max > kLargestChannelDifference) {
    const std::string why = "result differs from ours by up to " + std::to_string(d.max) +
                            " levels: not the same conversion";
    state.SkipWithError(why.c_str());
    return false;
  }
  return true;
}

bool AddConvertPeer(const std::string& who, ConvertRun run, ConvertAccepts accepts) {
  Peers().push_back(ConvertPeer{who, run, accepts});
  return true;
}

namespace {

void Done(benchmark::State& state, const ConvertCase& c) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.pixels));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.DstBytes()));
}

void BM_Ours(benchmark::State& state, const ConvertCase& c) {
  Workspace& ws = ConvertWorkspace(c);
  if (!ws.ok) {
    state.SkipWithError("our conversion failed");
    return;
  }
  const uint32_t n = static_cast<uint32_t>(c.pixels);
  for (auto _ : state) {
    if (c.ours(ws.dst.data(), ws.src.data(), n) != 1) {
      state.SkipWithError("our conversion failed");
      return;
    }
    benchmark::ClobberMemory();
  }
  if (memcmp(ws.dst.data(), ws.ours.data(), c.DstBytes()) != 0) {
    state.SkipWithError("a repeated conversion gave other bytes");
    return;
  }
  state.counters["fingerprint"] = Fingerprint(ws.ours.data(), ws.ours.size());
  Done(state, c);
}

void BM_Loop(benchmark::State& state, const ConvertCase& c) {
  Workspace& ws = ConvertWorkspace(c);
  c.loop(ws.dst.data(), ws.src.data(), c.pixels);
  if (!ws.ok || memcmp(ws.dst.data(), ws.ours.data(), c.DstBytes()) != 0) {
    state.SkipWithError("the plain loop's result differs from ours");
    return;
  }
  for (auto _ : state) {
    c.loop(ws.dst.data(), ws.src.data(), c.pixels);
    benchmark::ClobberMemory();
  }
  Done(state, c);
}

// Copying the bytes the conversion writes, and the bytes it reads.
void BM_FloorDst(benchmark::State& state, const ConvertCase& c) {
  Workspace& ws = ConvertWorkspace(c);
  TimeCopy(state, ws.dst.data(), ws.scratch.data(), c.DstBytes(), c.pixels);
}

void BM_FloorSrc(benchmark::State& state, const ConvertCase& c) {
  Workspace& ws = ConvertWorkspace(c);
  TimeCopy(state, ws.scratch.data(), ws.src.data(), c.SrcBytes(), c.pixels);
}

void BM_Peer(benchmark::State& state, const ConvertCase& c, ConvertRun run) {
  run(state, c);
}

}  // namespace

void RegisterConvertRows(bool ours_only) {
  for (const ConvertCase& c : ConvertCases()) {
    Configure(benchmark::RegisterBenchmark((c.name + "/ours").c_str(), BM_Ours, c));
    if (ours_only) continue;
    Configure(benchmark::RegisterBenchmark((c.name + "/memcpy").c_str(), BM_FloorDst, c));
    Configure(benchmark::RegisterBenchmark((c.name + "/memcpy_src").c_str(), BM_FloorSrc, c));
    Configure(benchmark::RegisterBenchmark((c.name + "/loop").c_str(), BM_Loop, c));
    for (const ConvertPeer& p : Peers()) {
      if (p.accepts && !p.accepts(c)) continue;
      Configure(benchmark::RegisterBenchmark((c.name + "/" + p.who).c_str(), BM_Peer, c, p.run));
    }
  }
}

}  // namespace z32bench
