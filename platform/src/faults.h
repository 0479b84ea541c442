// Fault injection and call counting for the allocating calls, driven by the test-control header.
#ifndef Z32WIN_SRC_FAULTS_H_
#define Z32WIN_SRC_FAULTS_H_

namespace z32win {

#if Z32WIN_TEST_CONTROLS
// Counts one call of the given Z32WIN_FAULT_ kind and answers whether it is the one armed to
// fail.
bool CountCallAndCheckFault(int kind);
#else
// Without the test controls no call is counted and none is made to fail.
inline bool CountCallAndCheckFault(int) {
  return false;
}
#endif

}  // namespace z32win

#endif  // Z32WIN_SRC_FAULTS_H_
