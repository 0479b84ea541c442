// Fuzz target for the error record: reports set with and without text (texts of every length
// up to past 300 bytes, null texts), fetched into a buffer or a null pointer, with the common
// library answering in turn; every call it receives and every record read back is checked
// whole against a model of the record and of the common library's last report.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"

namespace {

using z32fuzz::Buffer;
using z32fuzz::Check;
using z32fuzz::Input;

constexpr int kMaxSteps = 32;
constexpr size_t kText = Z32_ERR_TEXT_SIZE;

// The common library's last report as it hands it back, and the record's text field.
struct Model {
  int32_t second, group, function, step;
  std::string last_text;  // what the common library hands back
  uint8_t field[kText];   // the record's text field, every byte
};

int32_t Number(Input& in) {
  uint8_t v = in.U8();
  if (v < 0x80) return v;
  if (v < 0xC0) return 100 + v % 8;
  return in.I32();
}

Z32CommCall OnlyCall(const char* what) {
  Z32CommCall call = {};
  Check(Z32CommRecorderCount() == 1 && Z32CommRecorderGet(0, &call), what);
  return call;
}

// Fetches the record, checks all 280 bytes against the model and leaves the model as the fetch
// leaves the record.
void Fetch(Model& m, bool unterminated) {
  Buffer out(sizeof(ErrInfo), 0xEE);
  z32fuzz::ResetReports();
  zkErrGetErrInfo(reinterpret_cast<ErrInfo*>(out.data()));
  Z32CommCall call = OnlyCall("a fetch asks the common library once");
  Check(call.kind == Z32COMM_CALL_GET && call.has_text && call.value3 == 260,
        "a fetch hands the common library the record's 260-byte text field");
  // The common library writes its text and terminator; the field's other bytes stay, and its
  // last byte is always 0.
  if (unterminated) {
    memset(m.field, 'x', kText);
  } else {
    memcpy(m.field, m.last_text.c_str(), m.last_text.size() + 1);
  }
  m.field[kText - 1] = 0;
  ErrInfo want;
  want.module = 0;
  want.group = m.group;
  want.function = m.function;
  want.step = m.step;
  want.reason = m.second;
  memcpy(want.text, m.field, kText);
  Check(out.Equals(reinterpret_cast<const uint8_t*>(&want), sizeof want),
        "the record comes back whole: module 0, the common library's numbers and text");
  z32fuzz::Consume(out.data(), out.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  // The record lives as long as the process: learn where it stands first.
  Model m;
  {
    ErrInfo now;
    zkErrGetErrInfo(&now);
    m.second = now.reason;
    m.group = now.group;
    m.function = now.function;
    m.step = now.step;
    m.last_text.assign(now.text, strnlen(now.text, kText));
    memcpy(m.field, now.text, kText);
  }
  bool unterminated = false;
  int ext_result = 0;
  for (int step = 0; step < kMaxSteps && (step == 0 || in.U8() != 0); ++step) {
    z32fuzz::ResetReports();
    switch (in.U8() % 6) {
      case 0:
      case 1: {
        // A module handle is passed on as it is. The stand-in looks up no message natively;
        // under Windows it would load one for a real module, so there only null is given.
        const bool with_module = in.Bit();
        const uint32_t module_bits = with_module ? in.U32() : 0;
#ifndef _WIN32
        const uintptr_t module = module_bits;
#else
        const uintptr_t module = 0 * module_bits;
#endif
        const int group = Number(in), function = Number(in), step_no = Number(in),
                  reason = Number(in);
        const int got =
            zkErrSetErrInfo(reinterpret_cast<HINSTANCE>(module), group, function, step_no, reason);
        Z32CommCall call = OnlyCall("a report is passed on once");
        Check(call.kind == Z32COMM_CALL_SET_EXT && call.module == module && call.first == 0 &&
                  call.second == reason && call.group == group && call.function == function &&
                  call.step == step_no,
              "a report reaches the common library as module, 0, reason, group, function, step");
        Check(got == ext_result, "the common library's answer is handed back");
        // The record's text field keeps what it held; the common library has no text.
        m.second = reason;
        m.group = group;
        m.function = function;
        m.step = step_no;
        m.last_text.clear();
        break;
      }
      case 2:
      case 3: {
        const int group = Number(in), function = Number(in), step_no = Number(in),
                  reason = Number(in);
        const uint8_t choice = in.U8();
        if (choice < 0x20) {
          zkErrSetErrString(group, function, step_no, reason, nullptr);
          z32fuzz::ExpectNoReport("a report without text is not passed on");
          break;  // the common library keeps its report, the field its text
        }
        // Texts of every length up to past 300 bytes, of any bytes but 0, in a buffer of
        // exactly the text and its terminator.
        const size_t length = choice < 0x40 ? 255 + choice % 8 : in.U16() % 320;
        Buffer text(length + 1);
        in.Fill(text.data(), length);
        for (size_t i = 0; i < length; ++i) text[i] = text[i] ? text[i] : 0x20;
        text[length] = 0;
        zkErrSetErrString(group, function, step_no, reason,
                          reinterpret_cast<const char*>(text.data()));
        const size_t kept = length < kText - 1 ? length : kText - 1;
        const std::string want(reinterpret_cast<const char*>(text.data()), kept);
        Z32CommCall call = OnlyCall("a report with text is passed on once");
        Check(call.kind == Z32COMM_CALL_SET && call.has_text && want == call.text &&
                  call.first == reason && call.second == 0 && call.group == group &&
                  call.function == function && call.step == step_no,
              "a text report reaches the common library with at most 259 bytes of its text");
        memcpy(m.field, want.c_str(), kept + 1);
        m.field[kText - 1] = 0;
        m.second = 0;
        m.group = group;
        m.function = function;
        m.step = step_no;
        m.last_text = want;
        break;
      }
      case 4: {
        const uint8_t v = in.U8();
        if (v < 0x40) {
          zkErrGetErrInfo(nullptr);
          z32fuzz::ExpectNoReport("a fetch into nothing asks nothing");
        } else if (v < 0x50) {
          unterminated = !unterminated;
          Z32CommSetUnterminatedText(unterminated);
        } else if (v < 0x60) {
          ext_result = in.I32();
          Z32CommSetExtResult(ext_result);
        } else {
          Fetch(m, unterminated);
        }
        break;
      }
      default:
        Fetch(m, unterminated);
        break;
    }
  }
  Z32CommSetUnterminatedText(0);
  Z32CommSetExtResult(0);
  return 0;
}
