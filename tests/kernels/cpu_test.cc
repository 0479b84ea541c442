// The instruction-set word: detection, the Z32MISC_CPU_DISABLE list, and the tables it picks.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "frame/cpu.h"
#include "mem/bit_rows.h"
#include "mem/block_rows.h"
#include "mem/convert_rows.h"
#include "mem/replicate_rows.h"
#include "resample/resample_rows.h"

namespace {

using z32::IsaLevelMask;
using z32::MaskIsa;

#if defined(__aarch64__)
using z32::kIsaNeon;

constexpr uint32_t kAll = kIsaNeon;

// NEON is the one set: its name leaves the C rows, and the x86 names are unknown here.
TEST(CpuTest, DisableListTurnsOffNeon) {
  struct Case {
    const char* list;
    uint32_t active;
  };
  const Case cases[] = {
      {nullptr, kAll},
      {"", kAll},
      {"NEON", 0},
      {" neon ", 0},
      {",,NEON,,", 0},
      {"SSE2,SSSE3,SSE41,AVX2", kAll},
      {"NEONX,XNEON,ASIMD", kAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list ? c.list : "(unset)");
    EXPECT_EQ(c.active, MaskIsa(kAll, c.list));
    EXPECT_EQ(0u, MaskIsa(0, c.list));
    // The rows follow: every table is NEON's or the C one.
    const uint32_t want = c.active ? IsaLevelMask(1) : 0;
    EXPECT_EQ(&z32::ResampleRowsFor(want), &z32::ResampleRowsFor(c.active));
    EXPECT_EQ(&z32::ConvertRowsFor(want), &z32::ConvertRowsFor(c.active));
    EXPECT_EQ(&z32::BitRowsFor(want), &z32::BitRowsFor(c.active));
  }
}
#else
using z32::kIsaAvx2;
using z32::kIsaAvx512bw;
using z32::kIsaAvx512vbmi;
using z32::kIsaSse2;
using z32::kIsaSsse3;

constexpr uint32_t kAll = kIsaSse2 | kIsaSsse3 | kIsaAvx2 | kIsaAvx512bw | kIsaAvx512vbmi;
constexpr uint32_t kUpToAvx2 = kIsaSse2 | kIsaSsse3 | kIsaAvx2;

TEST(CpuTest, DisableListTurnsOffSetsAndThoseAboveThem) {
  struct Case {
    uint32_t supported;
    const char* list;
    uint32_t active;
  };
  const Case cases[] = {
      {kAll, nullptr, kAll},
      {kAll, "", kAll},
      {kAll, "AVX512VBMI", kUpToAvx2 | kIsaAvx512bw},
      {kAll, "AVX512BW", kUpToAvx2},  // AVX512VBMI needs AVX512BW
      {kAll, "avx512bw", kUpToAvx2},
      {kAll, "AVX2", kIsaSse2 | kIsaSsse3},  // AVX512BW needs AVX2
      {kAll, "SSE41", kIsaSse2 | kIsaSsse3},
      {kAll, "SSSE3", kIsaSse2},
      {kAll, "SSE2", 0},
      {kAll, "AVX2,SSSE3", kIsaSse2},
      {kAll, " sse41 , avx2 ", kIsaSse2 | kIsaSsse3},  // case and blanks do not matter
      {kAll, "NEON,AVX512,SSE4", kAll},                // unknown names are ignored
      {kAll, "AVX2X,XSSE2,AVX512B", kAll},             // only whole names count
      {kAll, ",,AVX2,,", kIsaSse2 | kIsaSsse3},
      {kIsaSse2 | kIsaSsse3, "AVX2", kIsaSse2 | kIsaSsse3},  // nothing to turn off
      {kUpToAvx2, "AVX512BW", kUpToAvx2},
      {kUpToAvx2 | kIsaAvx512bw, "AVX512VBMI", kUpToAvx2 | kIsaAvx512bw},
      {0, "SSE2", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list ? c.list : "(unset)");
    EXPECT_EQ(c.active, MaskIsa(c.supported, c.list));
  }
}
#endif

TEST(CpuTest, LevelsArePrefixesOfTheSets) {
  EXPECT_EQ(0u, IsaLevelMask(0));
  EXPECT_EQ(kAll, IsaLevelMask(z32::kIsaLevels - 1));
  for (int level = 0; level < z32::kIsaLevels; ++level) {
    EXPECT_EQ(level, z32::IsaLevel(IsaLevelMask(level)));
  }
#if !defined(__aarch64__)
  // A set without the ones below it does not count.
  EXPECT_EQ(0, z32::IsaLevel(kIsaAvx2));
  EXPECT_EQ(1, z32::IsaLevel(kIsaSse2 | kIsaAvx2));
  EXPECT_EQ(2, z32::IsaLevel(kIsaSse2 | kIsaSsse3 | kIsaAvx512bw));
  EXPECT_EQ(3, z32::IsaLevel(kUpToAvx2 | kIsaAvx512vbmi));
#endif
}

// Read from the list for every set: its level is it and what it requires, its name turns off it
// and every set that requires it and nothing else, and level names are the sets' names.
TEST(CpuTest, EachSetsLevelAndNameFollowTheList) {
  EXPECT_STREQ("C", z32::IsaLevelName(0));
  uint32_t all = 0;
  for (int i = 0; i < z32::kIsaCount; ++i) {
    const z32::IsaInfo& set = z32::kIsaInfo[i];
    SCOPED_TRACE(set.name);
    EXPECT_EQ(1u << i, set.bit);
    EXPECT_EQ(0u, set.needs & ~all) << "a set must come after the sets it requires";
    all |= set.bit;
    EXPECT_EQ(set.bit | set.needs, IsaLevelMask(i + 1));
    EXPECT_STREQ(set.name, z32::IsaLevelName(i + 1));
    uint32_t off = set.bit;
    for (int j = 0; j < z32::kIsaCount; ++j) {
      if (z32::kIsaInfo[j].needs & set.bit) off |= z32::kIsaInfo[j].bit;
    }
    EXPECT_EQ(kAll & ~off, MaskIsa(kAll, set.name));
  }
  EXPECT_EQ(kAll, all);
}

TEST(CpuTest, DetectionMatchesTheProcessor) {
  const uint32_t supported = z32::SupportedIsa();
  EXPECT_EQ(supported, IsaLevelMask(z32::IsaLevel(supported)));
#if defined(__x86_64__)
  EXPECT_TRUE(supported & kIsaSse2) << "every x86-64 processor has SSE2";
#elif defined(__aarch64__)
  EXPECT_EQ(kIsaNeon, supported) << "every AArch64 processor has NEON";
#elif !defined(__i386__)
  EXPECT_EQ(0u, supported);
#endif
#if (defined(__linux__) || defined(_WIN32)) && (defined(__i386__) || defined(__x86_64__))
  // The kernel lists a set only when it and the processor support it, AVX2 included. Under
  // Wine the host's list is on drive Z:, so the DLL is held to the sets of the processor it
  // runs on (AVX2 rows must not be lost to a detection that the 32-bit build gets wrong).
#ifdef _WIN32
  std::ifstream cpuinfo("Z:\\proc\\cpuinfo");
  if (!cpuinfo) GTEST_SKIP() << "not under Wine: no host processor list to compare with";
#else
  std::ifstream cpuinfo("/proc/cpuinfo");
#endif
  std::string line;
  while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
  }
  if (line.empty()) GTEST_SKIP() << "no flags line in /proc/cpuinfo";
  std::istringstream words(line.substr(line.find(':') + 1));
  bool sse2 = false, ssse3 = false, sse41 = false, avx2 = false;
  bool avx512f = false, avx512bw = false, avx512vl = false, avx512vbmi = false;
  for (std::string w; words >> w;) {
    sse2 = sse2 || w == "sse2";
    ssse3 = ssse3 || w == "ssse3";
    sse41 = sse41 || w == "sse4_1";
    avx2 = avx2 || w == "avx2";
    avx512f = avx512f || w == "avx512f";
    avx512bw = avx512bw || w == "avx512bw";
    avx512vl = avx512vl || w == "avx512vl";
    avx512vbmi = avx512vbmi || w == "avx512vbmi";
  }
  // AVX2 counts only with SSE4.1, whose bit it requires. The kernel lists the AVX-512 sets only
  // when it saves their registers.
  const int level = !sse2                                ? 0
                    : !ssse3                             ? 1
                    : !(sse41 && avx2)                   ? 2
                    : !(avx512f && avx512bw && avx512vl) ? 3
                    : !avx512vbmi                        ? 4
                                                         : 5;
  EXPECT_EQ(IsaLevelMask(level), supported);
#endif
}

// Run once more by ctest with Z32MISC_CPU_DISABLE set: the sets active in this process are the
// supported ones less those the variable turned off at load, and every table is that level's.
// ctest also names the list it set as --z32-expect-disable=LIST, so a runner that dropped the
// variable (Wine passes it on to Windows programs) fails here.
TEST(CpuTest, ActiveSetsFollowTheEnvironment) {
  const char* list = getenv("Z32MISC_CPU_DISABLE");
  const std::string flag = "--z32-expect-disable=";
  for (const std::string& arg : testing::internal::GetArgvs()) {
    if (arg.rfind(flag, 0) == 0) {
      ASSERT_NE(nullptr, list) << "Z32MISC_CPU_DISABLE did not reach the program";
      EXPECT_EQ(arg.substr(flag.size()), list);
    }
  }
  const uint32_t active = z32::ActiveIsa();
  EXPECT_EQ(MaskIsa(z32::SupportedIsa(), list), active);
  EXPECT_EQ(&z32::ResampleRowsFor(active), &z32::ActiveResampleRows());
  EXPECT_EQ(&z32::ConvertRowsFor(active), &z32::ActiveConvertRows());
  EXPECT_EQ(&z32::BitRowsFor(active), &z32::ActiveBitRows());
  EXPECT_EQ(&z32::ReplicateRowsFor(active), &z32::ActiveReplicateRows());
  EXPECT_EQ(&z32::BlockRowsFor(active), &z32::ActiveBlockRows());
#if defined(__aarch64__)
  // The planned bilinear rows exist only as vector rows: the variable reaches the exports.
  const z32::BilinearComputeRowFn compute = z32::ActiveResampleRows().bilinear_compute;
  if (active & kIsaNeon) {
    EXPECT_EQ(&z32::BilinearComputeRow_NEON, compute);
  } else {
    EXPECT_EQ(nullptr, compute);
  }
#else
  // The invert row has a vector form at SSE2 and at AVX2: the variable reaches the exports.
  const z32::ByteRowFn invert = z32::ActiveBlockRows().invert;
  if (active & kIsaAvx2) {
    EXPECT_EQ(z32::BlockRowsFor(kIsaSse2 | kIsaSsse3 | kIsaAvx2).invert, invert);
  } else if (active & kIsaSse2) {
    EXPECT_EQ(z32::BlockRowsFor(kIsaSse2).invert, invert);
  } else {
    EXPECT_EQ(&z32::InvertRow_C, invert);
  }
#endif
}

}  // namespace

namespace {

// True when one of the table's pointer-sized words is row.
template <typename Table, typename Row>
bool TableHolds(const Table& table, Row row) {
  static_assert(sizeof(Table) % sizeof(void*) == 0, "a table holds only row pointers");
  for (size_t at = 0; at < sizeof(Table); at += sizeof(void*)) {
    Row held;
    memcpy(&held, reinterpret_cast<const unsigned char*>(&table) + at, sizeof(held));
    if (held == row) return true;
  }
  return false;
}

// The level of the set named name, or -1 when no set has that name.
int LevelOfSet(const char* name) {
  for (int level = 1; level < z32::kIsaLevels; ++level) {
    if (strcmp(z32::IsaLevelName(level), name) == 0) return level;
  }
  return -1;
}

// Rows a chooser leaves out on purpose on this build: natively the one-byte fills and the copy
// stay with memset and memmove, which are as fast as they are. Unused where no set's rows are
// built.
[[maybe_unused]] bool LeftOutOnPurpose(const char* row) {
#if defined(_WIN32)
  (void)row;
  return false;
#else
  return strcmp(row, "Fill1Row_SSE2") == 0 || strcmp(row, "Fill1Row_AVX2") == 0 ||
         strcmp(row, "CopyRow_AVX2") == 0;
#endif
}

// Every row a family header declares for a set is in the family's table of that set's level: a
// row no chooser puts in fails here, and so does one whose name's set is not that of its file.
// The rows left out on purpose must be missing, so that list cannot go stale.
TEST(CpuTest, EveryDeclaredRowIsChosenAtItsLevel) {
  int rows = 0;
#define Z32_DECLARED_ROW(family, row, set)                                     \
  {                                                                            \
    SCOPED_TRACE(#row);                                                        \
    const int level = LevelOfSet(#set);                                        \
    ASSERT_GT(level, 0);                                                       \
    const bool held = TableHolds(z32::family(IsaLevelMask(level)), &z32::row); \
    EXPECT_EQ(!LeftOutOnPurpose(#row), held);                                  \
    ++rows;                                                                    \
  }
#include "declared_rows.inc"
#undef Z32_DECLARED_ROW
#if defined(__i386__) || defined(__x86_64__) || defined(__aarch64__)
  EXPECT_GT(rows, 0) << "no row declarations were read from the family headers";
#else
  EXPECT_EQ(0, rows);
#endif
}

#if !defined(__aarch64__)
// Each documented Z32MISC_CPU_DISABLE value picks the rows it picked when SSE4.1 was a level of
// its own (with no rows): SSE41 and AVX2 both leave the SSSE3 rows.
TEST(CpuTest, DocumentedDisableValuesKeepTheirRows) {
  struct Case {
    const char* list;
    const char* level;  // the name of the level whose rows run on a processor with every set
  };
  const Case cases[] = {
      {nullptr, "AVX512VBMI"}, {"", "AVX512VBMI"},         {"AVX512VBMI", "AVX512BW"},
      {"AVX512BW", "AVX2"},    {"avx512bw,AVX2", "SSSE3"}, {"AVX2", "SSSE3"},
      {"SSE41", "SSSE3"},      {"SSSE3", "SSE2"},          {"SSE2", "C"},
      {"SSE41,AVX2", "SSSE3"}, {"sse41,SSE2", "C"},        {"SSSE3,SSE41", "SSE2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list ? c.list : "(unset)");
    const uint32_t mask = MaskIsa(kAll, c.list);
    EXPECT_STREQ(c.level, z32::IsaLevelName(z32::IsaLevel(mask)));
    const int level = c.level[0] == 'C' ? 0 : LevelOfSet(c.level);
    ASSERT_GE(level, 0);
    const uint32_t want = IsaLevelMask(level);
    EXPECT_EQ(&z32::ResampleRowsFor(want), &z32::ResampleRowsFor(mask));
    EXPECT_EQ(&z32::ConvertRowsFor(want), &z32::ConvertRowsFor(mask));
    EXPECT_EQ(&z32::BitRowsFor(want), &z32::BitRowsFor(mask));
    EXPECT_EQ(&z32::ReplicateRowsFor(want), &z32::ReplicateRowsFor(mask));
    EXPECT_EQ(&z32::BlockRowsFor(want), &z32::BlockRowsFor(mask));
  }
}

#endif

}  // namespace
