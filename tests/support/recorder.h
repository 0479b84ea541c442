// Helpers over the stand-in common library's call recorder.
#ifndef Z32_TESTS_SUPPORT_RECORDER_H_
#define Z32_TESTS_SUPPORT_RECORDER_H_

#include <string>
#include <vector>

#include "z32comm_recorder.h"

namespace z32test {

// All calls recorded since the last Z32CommRecorderReset.
std::vector<Z32CommCall> RecordedCalls();

// Clears the recorder; call before the operation under test.
inline void ResetRecorder() {
  Z32CommRecorderReset();
}

// "" when exactly one report reached the common library through zkErrSetErrInfo
// (c32SetDLLErrInfoExtA) with this group, function, step and reason, and nothing else was
// called; otherwise a description of what was recorded instead.
std::string ExpectOneReport(int group, int function, int step, int reason);

// "" when exactly one scaling report (c32SetDLLErrInfo with a null text, group 106, function 1)
// with these first and second numbers and step was recorded and nothing else.
std::string ExpectOneScaleReport(int first, int second, int step);

// "" when nothing at all was recorded.
std::string ExpectNoCalls();

}  // namespace z32test

#endif  // Z32_TESTS_SUPPORT_RECORDER_H_
