// The library loaded by the tool, and the three of its functions the tool calls, defined here
// under their own names so that the scaling code calls them as any program does.
#include "library.h"

#include "system.h"
#include "z32misc.h"

#ifndef Z32RESIZE_LIBRARY
#error "Z32RESIZE_LIBRARY must name the library file"
#endif

namespace z32 {
namespace {

enum LibraryIndex { kResample, kMem565To888, kMem888To565, kFunctionCount };
const char* const kFunctionNames[kFunctionCount] = {"Resample", "zkMiscMem565To888",
                                                    "zkMiscMem888To565"};
// Written once, before any worker thread starts, and only read afterwards.
LibraryFunction functions[kFunctionCount];

template <typename Function>
Function Find(LibraryIndex index) {
  return reinterpret_cast<Function>(functions[index]);
}

}  // namespace

bool LoadScalingLibrary(unsigned threads, std::string* error) {
  if (!SetEnvironmentValue("Z32MISC_THREADS", std::to_string(threads))) {
    *error = "cannot set Z32MISC_THREADS";
    return false;
  }
  return OpenLibrary(Z32RESIZE_LIBRARY, kFunctionNames, functions, kFunctionCount, error);
}

}  // namespace z32

// Each fails as the library's own function fails when the library is not loaded.
extern "C" int Z32_API Resample(int code, const unsigned char* src, int src_width, int src_height,
                                unsigned char* dst, int dst_width, int dst_height, int method) {
  auto function = z32::Find<decltype(&Resample)>(z32::kResample);
  if (function == nullptr) return 0;
  return function(code, src, src_width, src_height, dst, dst_width, dst_height, method);
}

extern "C" int Z32_API zkMiscMem565To888(void* dst, const void* src, uint32_t count) {
  auto function = z32::Find<decltype(&zkMiscMem565To888)>(z32::kMem565To888);
  return function != nullptr ? function(dst, src, count) : 0;
}

extern "C" int Z32_API zkMiscMem888To565(void* dst, const void* src, uint32_t count) {
  auto function = z32::Find<decltype(&zkMiscMem888To565)>(z32::kMem888To565);
  return function != nullptr ? function(dst, src, count) : 0;
}
