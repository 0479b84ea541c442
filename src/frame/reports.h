// Every report the library makes, named once: group, function number, step and reason.
#ifndef Z32_FRAME_REPORTS_H_
#define Z32_FRAME_REPORTS_H_

#include "z32misc.h"

namespace z32 {

struct Report {
  int group;
  int function;
  int step;
  int reason;
};

// Sends a report through zkErrSetErrInfo with the module instance handle.
void Raise(const Report& report);

inline constexpr int kPal = Z32_GROUP_PALETTE;
inline constexpr int kMem = Z32_GROUP_MEMORY;
inline constexpr int kBad = Z32_REASON_BAD_ARGUMENT;
inline constexpr int kNoMem = Z32_REASON_NO_MEMORY;
inline constexpr int kNoObj = Z32_REASON_NO_OBJECT;

// Palettes.
inline constexpr Report kPalDuplicateBadHandle{kPal, 1, 1, kBad};
inline constexpr Report kPalDuplicateNoMemory{kPal, 1, 2, kNoMem};
inline constexpr Report kPalDuplicateNoPalette{kPal, 1, 3, kNoObj};
inline constexpr Report kPalCreateBadKind{kPal, 2, 1, kBad};
inline constexpr Report kPalSizeBadHandle{kPal, 3, 1, kBad};
inline constexpr Report kGrayNoMemory{kPal, 4, 1, kNoMem};
inline constexpr Report kGrayNoPalette{kPal, 4, 2, kNoObj};
inline constexpr Report kGrayBadCount{kPal, 4, 3, kBad};  // entry count below 1 or above 65535
inline constexpr Report kCubeTooLarge{Z32_GROUP_CUBE_SIZE, 5, 3, kBad};
inline constexpr Report kCubeNoMemory{kPal, 5, 1, kNoMem};
inline constexpr Report kCubeNoPalette{kPal, 5, 2, kNoObj};
inline constexpr Report kCubeBadLevels{kPal, 5, 4, kBad};  // a level count below 1
inline constexpr Report k16ColorNoMemory{kPal, 6, 1, kNoMem};
inline constexpr Report k16ColorNoPalette{kPal, 6, 2, kNoObj};

// Block copy of a global memory handle.
inline constexpr Report kDuplicateDiscarded{kMem, 1, 1, Z32_REASON_DISCARDED};
inline constexpr Report kDuplicateEmpty{kMem, 1, 2, kBad};
inline constexpr Report kDuplicateNoMemory{kMem, 1, 3, kNoMem};

// Memory primitives: a bad argument, step 1, reason 1, under each function's number.
inline constexpr Report kMemFillBadArgument{kMem, 4, 1, kBad};
inline constexpr Report kMemExchangeBadArgument{kMem, 5, 1, kBad};
inline constexpr Report kMemByteInvertBadArgument{kMem, 6, 1, kBad};
inline constexpr Report kMemBitToByteBadArgument{kMem, 7, 1, kBad};  // both expanding functions
inline constexpr Report kMemByteToBitBadArgument{kMem, 8, 1, kBad};
inline constexpr Report kMemEnlargeBadArgument{kMem, 9, 1, kBad};
inline constexpr Report kMemReduceBadArgument{kMem, 10, 1, kBad};
inline constexpr Report kMem888To555BadArgument{kMem, 11, 1, kBad};
inline constexpr Report kMem555To888BadArgument{kMem, 12, 1, kBad};
inline constexpr Report kMem888To565BadArgument{kMem, 13, 1, kBad};
inline constexpr Report kMem565To888BadArgument{kMem, 14, 1, kBad};
inline constexpr Report kMem565To555BadArgument{kMem, 15, 1, kBad};
inline constexpr Report kMemCmpBadArgument{kMem, 16, 1, kBad};
inline constexpr Report kMemCopyBadArgument{kMem, 17, 1, kBad};

// Scaling reports straight to the common library with no text: first and second number, then
// group 106, function 1 and the step.
struct ScaleReport {
  int first;
  int second;
  int step;
};

inline constexpr ScaleReport kScaleBadSize{1, 3200, 15};
inline constexpr ScaleReport kScaleNoMap{1, 1001, 16};
inline constexpr ScaleReport kScaleNoCache{0, 1001, 18};

// Sends a scaling report through c32SetDLLErrInfo.
void RaiseScale(const ScaleReport& report);

}  // namespace z32

#endif  // Z32_FRAME_REPORTS_H_
