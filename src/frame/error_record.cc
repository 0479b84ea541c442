// The last-error record and the three functions that store, pass on and hand out reports.
#include <stdint.h>
#include <string.h>

#include <mutex>

#include "frame/commlib.h"
#include "frame/module.h"
#include "frame/reports.h"
#include "z32misc.h"

namespace z32 {
namespace {

// The record as the library keeps it: the module handle whole (pointer-sized on 64-bit
// builds); the copied-out layout has a 32-bit field for it.
struct Record {
  HINSTANCE module;
  int32_t group;
  int32_t function;
  int32_t step;
  int32_t reason;
  char text[Z32_ERR_TEXT_SIZE];
};

Record record = {};
// Keeps the record whole when threads report or fetch at once. It is held across the two
// common-library calls that read or write the record's text field, so that the field stays the
// one the common library was handed; recursive in case the common library calls back in.
std::recursive_mutex record_lock;

}  // namespace

void Raise(const Report& report) {
  zkErrSetErrInfo(ModuleInstance(), report.group, report.function, report.step, report.reason);
}

void RaiseScale(const ScaleReport& report) {
  c32SetDLLErrInfo(nullptr, report.first, report.second, Z32_GROUP_MEMORY, 1, report.step);
}

}  // namespace z32

using z32::record;
using z32::record_lock;

extern "C" int Z32_API zkErrSetErrInfo(HINSTANCE module, int group, int function, int step,
                                       int reason) {
  {
    std::lock_guard<std::recursive_mutex> hold(record_lock);
    record.module = module;
    record.group = group;
    record.function = function;
    record.step = step;
    record.reason = reason;
  }
  return c32SetDLLErrInfoExtA(module, 0, reason, group, function, step);
}

extern "C" void Z32_API zkErrSetErrString(int group, int function, int step, int reason,
                                          const char* text) {
  std::lock_guard<std::recursive_mutex> hold(record_lock);
  record.module = nullptr;
  record.group = group;
  record.function = function;
  record.step = step;
  record.reason = reason;
  if (!text) return;
  // At most the first 259 bytes of the text; the field is always terminated inside itself.
  size_t length = strnlen(text, Z32_ERR_TEXT_SIZE - 1);
  memcpy(record.text, text, length);
  record.text[length] = '\0';
  record.text[Z32_ERR_TEXT_SIZE - 1] = '\0';
  c32SetDLLErrInfo(record.text, reason, 0, group, function, step);
}

extern "C" void Z32_API zkErrGetErrInfo(ErrInfo* dst) {
  if (!dst) return;
  int32_t first = 0, second = 0, group = 0, function = 0, step = 0;
  ErrInfo out;
  {
    std::lock_guard<std::recursive_mutex> hold(record_lock);
    // The common library writes straight into the record's text field; bytes it leaves alone
    // keep what the field held.
    c32GetDLLErrExtA(&first, &second, &group, &function, &step, record.text, Z32_ERR_TEXT_SIZE);
    // The field stays terminated inside itself even if the common library filled it to the end.
    record.text[Z32_ERR_TEXT_SIZE - 1] = '\0';
    record.module = nullptr;
    record.group = group;
    record.function = function;
    record.step = step;
    record.reason = second;
    out.module = 0;
    out.group = record.group;
    out.function = record.function;
    out.step = record.step;
    out.reason = record.reason;
    memcpy(out.text, record.text, sizeof out.text);
  }
  memcpy(dst, &out, sizeof out);
}
