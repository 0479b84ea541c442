// Stand-in for the suite's common library: keeps the last report, hands it back, names string
// numbers, and records every call for tests.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <mutex>

#include "z32comm.h"
#include "z32comm_recorder.h"

namespace {

// Counts the terminator, so stored text is at most 259 characters.
constexpr int kTextSize = 260;

struct LastReport {
  int32_t first, second, group, function, step;
  char text[kTextSize];
};

// Guards the last report, the call ring and the test settings. The exported functions take it;
// Record relies on its caller holding it, because the mutex is not recursive.
std::mutex lock;
LastReport last = {};
#if Z32COMM_RECORDER
constexpr int kKeptCalls = 256;
Z32CommCall calls[kKeptCalls];
int call_count = 0;  // since the last reset; the ring keeps the newest kKeptCalls
int ext_result = 0;
bool unterminated_text = false;
#else
// Without the test controls nothing is recorded and the common library's contract holds.
constexpr int ext_result = 0;
constexpr bool unterminated_text = false;
#endif

// Always terminates a non-empty destination and cuts text that is too long: size 4 and "abcdef"
// give "abc". The zero check must come first, or size - 1 would wrap. A null source gives an empty
// string.
void CopyBounded(char* dst, size_t size, const char* src) {
  if (size == 0) return;
  size_t length = src ? strnlen(src, size - 1) : 0;
  if (length) memcpy(dst, src, length);
  dst[length] = '\0';
}

void Record([[maybe_unused]] const Z32CommCall& call) {
#if Z32COMM_RECORDER
  // Once 256 calls are kept, the next one lands in slot 0 and replaces the oldest.
  calls[call_count % kKeptCalls] = call;
  ++call_count;
#endif
}

// The message of a module's string table for a reason, in language 0x0404, converted to the
// host's 8-bit encoding. Empty when the module has no such string.
void LoadModuleMessage(HINSTANCE module, int reason, char* out, size_t size) {
  // Set first so that each early return below leaves an empty message.
  out[0] = '\0';
#ifdef _WIN32
  if (!module || reason < 0 || reason > 0xFFFF) return;
  // String tables are stored in blocks of 16 length-prefixed UTF-16 strings.
  HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(reason / 16 + 1),
                                MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL));
  if (!found) return;
  HGLOBAL loaded = LoadResource(module, found);
  const WCHAR* p = loaded ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
  if (!p) return;
  DWORD bytes = SizeofResource(module, found);
  const WCHAR* end = p + bytes / sizeof(WCHAR);
  // Each entry is a length word followed by that many characters, and an unused entry is a lone
  // zero. Reason 35 is in block 3, behind 3 entries to skip.
  for (int i = 0; i < reason % 16 && p < end; ++i) p += 1 + *p;
  // The end test must precede reading the length; the last test rejects a string running past the
  // resource.
  if (p >= end || *p == 0 || p + 1 + *p > end) return;
  // The source length is explicit, so no terminator is written and one byte is held back for it. A
  // message that does not fit makes the conversion return 0 and ends up empty, not shortened.
  int written =
      WideCharToMultiByte(CP_ACP, 0, p + 1, *p, out, static_cast<int>(size) - 1, nullptr, nullptr);
  out[written > 0 ? written : 0] = '\0';
#else
  // A shared library on other hosts carries no string-table resource to load.
  (void)module;
  (void)reason;
  (void)size;
#endif
}

// Display names of the image-type and compression-type string numbers.
void DisplayName(int number, char* out, size_t size) {
  // Tested before the range below, which contains it. 15103 gives "Image type 3".
  if (number == 15118) {
    snprintf(out, size, "Unknown image type");
  } else if (number >= 15100 && number < 15200) {
    snprintf(out, size, "Image type %d", number - 15100);
  } else if (number == 15620) {
    snprintf(out, size, "Unknown compression");
  } else if (number >= 15600 && number < 15620) {
    snprintf(out, size, "Compression %d", number - 15600);
  } else {
    snprintf(out, size, "String %d", number);
  }
}

}  // namespace

extern "C" int Z32COMM_API c32SetDLLErrInfoExtA(HINSTANCE module, int first, int second, int group,
                                                int function, int step) {
  char message[kTextSize];
  // Done before taking the lock, as the lookup touches only the local buffer.
  LoadModuleMessage(module, second, message, sizeof message);
  std::lock_guard<std::mutex> hold(lock);
  last = {first, second, group, function, step, {}};
  CopyBounded(last.text, sizeof last.text, message);
  Z32CommCall call = {};
  call.kind = Z32COMM_CALL_SET_EXT;
  call.module = reinterpret_cast<uintptr_t>(module);
  call.first = first;
  call.second = second;
  call.group = group;
  call.function = function;
  call.step = step;
  Record(call);
  // The report is stored whatever value is returned here.
  return ext_result;
}

extern "C" int Z32COMM_API c32SetDLLErrInfo(const char* text, int first, int second, int group,
                                            int function, int step) {
  std::lock_guard<std::mutex> hold(lock);
  last = {first, second, group, function, step, {}};
  CopyBounded(last.text, sizeof last.text, text);
  Z32CommCall call = {};
  call.kind = Z32COMM_CALL_SET;
  // Tells null from empty text, since both are stored as an empty string.
  call.has_text = text != nullptr;
  CopyBounded(call.text, sizeof call.text, text);
  call.value2 = reinterpret_cast<intptr_t>(text);
  call.first = first;
  call.second = second;
  call.group = group;
  call.function = function;
  call.step = step;
  Record(call);
  return 1;
}

// Reading does not clear the report, so repeated calls return the same values. Null outputs are
// skipped, and before any report the numbers are zero and the text empty.
extern "C" int Z32COMM_API c32GetDLLErrExtA(int32_t* first, int32_t* second, int32_t* group,
                                            int32_t* function, int32_t* step, char* text,
                                            int text_size) {
  std::lock_guard<std::mutex> hold(lock);
  Z32CommCall call = {};
  call.kind = Z32COMM_CALL_GET;
  call.has_text = text != nullptr;
  // What the caller handed in, read no further than the size it gave.
  if (text && text_size > 0) {
    // Must run before the buffer is overwritten below. A size of 10 reads at most 9 bytes, and
    // 1000 is capped at 259; the zeroed record supplies the terminator.
    size_t length =
        strnlen(text, static_cast<size_t>(text_size < kTextSize ? text_size : kTextSize) - 1);
    memcpy(call.text, text, length);
  }
  call.value2 = reinterpret_cast<intptr_t>(text);
  call.value3 = text_size;
  Record(call);
  if (first) *first = last.first;
  if (second) *second = last.second;
  if (group) *group = last.group;
  if (function) *function = last.function;
  if (step) *step = last.step;
  if (text && text_size > 0) {
    // The test setting fills the whole buffer, leaving no terminator within the given size.
    if (unterminated_text)
      memset(text, 'x', static_cast<size_t>(text_size));
    else
      CopyBounded(text, static_cast<size_t>(text_size), last.text);
  }
  return 1;
}

// value2 carries the buffer address and value3 its size. A non-null buffer returns 1 even when the
// size is not positive and nothing is written.
extern "C" int Z32COMM_API c32GetString(int number, intptr_t value2, intptr_t value3) {
  char* buffer = reinterpret_cast<char*>(value2);
  if (buffer && value3 > 0) {
    char name[64];
    DisplayName(number, name, sizeof name);
    CopyBounded(buffer, static_cast<size_t>(value3), name);
  }
  std::lock_guard<std::mutex> hold(lock);
  Z32CommCall call = {};
  call.kind = Z32COMM_CALL_GET_STRING;
  call.first = number;
  call.value2 = value2;
  call.value3 = value3;
  Record(call);
  return buffer ? 1 : 0;
}

#if Z32COMM_RECORDER
extern "C" void Z32COMM_API Z32CommRecorderReset(void) {
  std::lock_guard<std::mutex> hold(lock);
  // Old slots stay in memory but become unreachable. The last report and both test settings
  // survive a reset.
  call_count = 0;
}

extern "C" int Z32COMM_API Z32CommRecorderCount(void) {
  std::lock_guard<std::mutex> hold(lock);
  // Can exceed the 256 calls that are still readable.
  return call_count;
}

extern "C" int Z32COMM_API Z32CommRecorderGet(int index, Z32CommCall* out) {
  std::lock_guard<std::mutex> hold(lock);
  // Index 0 is the oldest kept call. After 300 calls oldest is 44, so index 255 reads slot 299 %
  // 256 = 43 and index 256 is refused.
  int oldest = call_count > kKeptCalls ? call_count - kKeptCalls : 0;
  if (!out || index < 0 || oldest + index >= call_count) return 0;
  *out = calls[(oldest + index) % kKeptCalls];
  return 1;
}

// Affects only c32SetDLLErrInfoExtA and lasts until set again.
extern "C" void Z32COMM_API Z32CommSetExtResult(int result) {
  std::lock_guard<std::mutex> hold(lock);
  ext_result = result;
}

extern "C" void Z32COMM_API Z32CommSetUnterminatedText(int on) {
  std::lock_guard<std::mutex> hold(lock);
  unterminated_text = on != 0;
}
#endif  // Z32COMM_RECORDER
