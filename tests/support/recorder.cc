// Recorder helpers: turn the stand-in's recorded calls into readable expectations.
#include "support/recorder.h"

#include <stdio.h>

namespace z32test {
namespace {

// Writes one bracketed item per call, in recorded order and without separators, for use in failure
// messages. Each item is cut to fit the line buffer, so a very long text loses its end.
std::string Describe(const std::vector<Z32CommCall>& calls) {
  std::string out;
  for (const Z32CommCall& c : calls) {
    char line[400];
    switch (c.kind) {
      case Z32COMM_CALL_SET_EXT:
        snprintf(line, sizeof line, "[ExtA module=%#llx first=%d second=%d group=%d fn=%d step=%d]",
                 static_cast<unsigned long long>(c.module), c.first, c.second, c.group, c.function,
                 c.step);
        break;
      case Z32COMM_CALL_SET:
        // The quotes are printed only when a text was given, so a null text shows as null and an
        // empty one as "".
        snprintf(line, sizeof line, "[Set text=%s%s%s first=%d second=%d group=%d fn=%d step=%d]",
                 c.has_text ? "\"" : "null", c.has_text ? c.text : "", c.has_text ? "\"" : "",
                 c.first, c.second, c.group, c.function, c.step);
        break;
      case Z32COMM_CALL_GET:
        snprintf(line, sizeof line, "[GetDLLErrExtA]");
        break;
      default:
        snprintf(line, sizeof line, "[GetString %d]", c.first);
        break;
    }
    out += line;
  }
  return out.empty() ? "no calls" : out;
}

}  // namespace

std::vector<Z32CommCall> RecordedCalls() {
  std::vector<Z32CommCall> calls;
  int count = Z32CommRecorderCount();
  for (int i = 0; i < count; ++i) {
    Z32CommCall call;
    // An index the recorder gives no entry for is left out, so the result can be shorter than the
    // count.
    if (Z32CommRecorderGet(i, &call)) calls.push_back(call);
  }
  return calls;
}

// The reason is matched against the call's second number, and the first must be 0. The module
// handle has no expected value and need only be nonzero. An empty string means a match, so a test
// can compare the result with "" and see the description on failure.
std::string ExpectOneReport(int group, int function, int step, int reason) {
  std::vector<Z32CommCall> calls = RecordedCalls();
  if (calls.size() == 1 && calls[0].kind == Z32COMM_CALL_SET_EXT && calls[0].first == 0 &&
      calls[0].second == reason && calls[0].group == group && calls[0].function == function &&
      calls[0].step == step && calls[0].module != 0)
    return "";
  char want[160];
  snprintf(want, sizeof want, "want one report group=%d fn=%d step=%d reason=%d, got ", group,
           function, step, reason);
  return want + Describe(calls);
}

// Group 106, function 1 and the null text are fixed conditions that the "want" message does not
// repeat. When one of them differs, it shows only in the description of the calls after "got".
std::string ExpectOneScaleReport(int first, int second, int step) {
  std::vector<Z32CommCall> calls = RecordedCalls();
  if (calls.size() == 1 && calls[0].kind == Z32COMM_CALL_SET && !calls[0].has_text &&
      calls[0].first == first && calls[0].second == second && calls[0].group == 106 &&
      calls[0].function == 1 && calls[0].step == step)
    return "";
  char want[160];
  snprintf(want, sizeof want, "want one scale report %d, %d, step %d, got ", first, second, step);
  return want + Describe(calls);
}

std::string ExpectNoCalls() {
  std::vector<Z32CommCall> calls = RecordedCalls();
  return calls.empty() ? "" : "want no calls, got " + Describe(calls);
}

}  // namespace z32test
