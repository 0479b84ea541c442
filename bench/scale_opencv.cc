// The same scaling cases through OpenCV's cv::resize on one thread: INTER_LINEAR and
// INTER_NEAREST, and their bit-exact forms.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

#include "bench_support.h"
#include "scale_cases.h"
#include "z32misc.h"

namespace z32bench {
namespace {

// The matrix type with the same bytes as the code's pixels. 5-5-5 pixels are one 16-bit word
// each for nearest sampling; interpolating them goes through 24-bit pixels (see below).
int TypeFor(int code) {
  switch (code) {
    case Z32_DEPTH_INDEX:
    case Z32_DEPTH_GRAY:
      return CV_8UC1;
    case Z32_DEPTH_555:
      return CV_16UC1;
    case Z32_DEPTH_RGB24:
      return CV_8UC3;
    case Z32_DEPTH_RGB32:
      return CV_8UC4;
    default:
      return -1;
  }
}

bool Accepts(const ScaleCase& c) {
  return TypeFor(c.code) >= 0;
}

// threads > 0 holds OpenCV to that many threads; 0 gives it back its default.
ScaleCall Make(const ScaleCase& c, bool exact, int threads, std::string* error, double* mean_diff) {
  cv::setNumThreads(threads > 0 ? threads : -1);
  Workspace& ws = ScaleWorkspace(c);
  const bool nearest = c.method == Z32_METHOD_NEAREST;
  const int interpolation = nearest ? (exact ? cv::INTER_NEAREST_EXACT : cv::INTER_NEAREST)
                                    : (exact ? cv::INTER_LINEAR_EXACT : cv::INTER_LINEAR);
  // Interpolated 5-5-5 is what a user would write with OpenCV: widen to 24 bits (byte 0 from
  // the top field, as ours), scale, narrow back; the 24-bit pictures are made once, outside
  // the timing.
  const bool staged = c.code == Z32_DEPTH_555 && !nearest;
  const int type = staged ? CV_8UC2 : TypeFor(c.code);
  try {
    // Matrices share their data when copied, so the call holds the same pictures.
    cv::Mat src(c.src_height, c.src_width, type, ws.src.data());
    cv::Mat dst(c.dst_height, c.dst_width, type, ws.dst.data());
    cv::Mat src24;
    cv::Mat dst24;
    if (staged) {
      src24.create(c.src_height, c.src_width, CV_8UC3);
      dst24.create(c.dst_height, c.dst_width, CV_8UC3);
    }
    uint8_t* const dst_data = ws.dst.data();
    const ScaleCall scale = [=]() mutable {
      try {
        if (staged) {
          cv::cvtColor(src, src24, cv::COLOR_BGR5552RGB);
          cv::resize(src24, dst24, dst24.size(), 0, 0, interpolation);
          cv::cvtColor(dst24, dst, cv::COLOR_RGB2BGR555);
        } else {
          cv::resize(src, dst, dst.size(), 0, 0, interpolation);
        }
      } catch (const cv::Exception&) {
        return false;
      }
      return dst.data == dst_data;
    };
    if (!scale()) {
      *error = "OpenCV failed or put its result elsewhere";
      return nullptr;
    }
    if (!CheckPeerBytes(c, ws.dst.data(), error, mean_diff)) return nullptr;
    return scale;
  } catch (const cv::Exception& e) {
    *error = e.what();
    return nullptr;
  }
}

ScaleCall OpenCv(const ScaleCase& c, std::string* error, double* mean_diff) {
  return Make(c, false, 1, error, mean_diff);
}

ScaleCall OpenCvExact(const ScaleCase& c, std::string* error, double* mean_diff) {
  return Make(c, true, 1, error, mean_diff);
}

void BM_OpenCvThreads(benchmark::State& state, const ScaleCase& c, int threads) {
  std::string error;
  double mean = -1;
  const ScaleCall scale = Make(c, false, threads, &error, &mean);
  if (mean >= 0) state.counters["mean_diff"] = mean;
  if (!scale) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    scale();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.DstPixels()));
}

const bool registered = AddScalePeer("opencv", OpenCv, Accepts) &&
                        AddScalePeer("opencv_exact", OpenCvExact, Accepts) &&
                        AddThreadedScalePeer("opencv", BM_OpenCvThreads);

}  // namespace
}  // namespace z32bench
