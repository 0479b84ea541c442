// The last-error record as a caller sees it, through the stand-in common library's recorder.
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "support/guarded_buffer.h"
#include "support/message_table.h"
#include "support/recorder.h"
#include "z32comm_recorder.h"
#include "z32misc.h"

namespace {

using z32test::ExpectNoCalls;
using z32test::RecordedCalls;

static_assert(offsetof(ErrInfo, module) == 0 && offsetof(ErrInfo, group) == 4 &&
              offsetof(ErrInfo, function) == 8 && offsetof(ErrInfo, step) == 12 &&
              offsetof(ErrInfo, reason) == 16 && offsetof(ErrInfo, text) == 20 &&
              sizeof(ErrInfo) == 280);

// A module handle that the stand-in may look into: on Windows a loaded module without a string
// table (the test program), elsewhere a value with bits above 32 where pointers have them, to
// show that the handle is passed on whole.
HINSTANCE OtherModule() {
#ifdef _WIN32
  return GetModuleHandleA(nullptr);
#else
  return reinterpret_cast<HINSTANCE>(
      static_cast<uintptr_t>(sizeof(void*) == 8 ? 0x7F00ABCD1230 : 0xABCD1230));
#endif
}

HINSTANCE LibraryModule() {
#ifdef _WIN32
  return GetModuleHandleA("Z32MISC.dll");
#else
  return OtherModule();
#endif
}

ErrInfo Fetch() {
  ErrInfo info;
  memset(&info, 0xA5, sizeof info);
  zkErrGetErrInfo(&info);
  return info;
}

std::string Text(const ErrInfo& info) {
  return std::string(info.text, strnlen(info.text, sizeof info.text));
}

// The text field that zkErrGetErrInfo handed to the common library, as it held on entry.
std::string TextHandedToLastGet() {
  std::vector<Z32CommCall> calls = RecordedCalls();
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    if (it->kind == Z32COMM_CALL_GET) return it->text;
  }
  return "<no get>";
}

class ErrorRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    Z32CommSetExtResult(0);
    Z32CommSetUnterminatedText(0);
    z32test::ResetRecorder();
  }
  void TearDown() override {
    Z32CommSetExtResult(0);
    Z32CommSetUnterminatedText(0);
  }
};

TEST_F(ErrorRecord, SetErrInfoPassesTheReasonSecondAndReturnsTheCommonResult) {
  for (int result : {0, 1, -7, 0x7FFFFFFF}) {
    SCOPED_TRACE(result);
    Z32CommSetExtResult(result);
    z32test::ResetRecorder();
    EXPECT_EQ(zkErrSetErrInfo(OtherModule(), 103, 5, 3, 14), result);
    std::vector<Z32CommCall> calls = RecordedCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, Z32COMM_CALL_SET_EXT);
    EXPECT_EQ(calls[0].module, reinterpret_cast<uintptr_t>(OtherModule()));
    EXPECT_EQ(calls[0].first, 0);
    EXPECT_EQ(calls[0].second, 14);
    EXPECT_EQ(calls[0].group, 103);
    EXPECT_EQ(calls[0].function, 5);
    EXPECT_EQ(calls[0].step, 3);
  }
}

TEST_F(ErrorRecord, GetErrInfoTakesTheCommonAnswerByPositionWithModuleZero) {
  // The answer's first number is not used; the second is the reason.
  c32SetDLLErrInfo("from the host", 11, 22, 33, 44, 55);
  z32test::ResetRecorder();
  ErrInfo info = Fetch();
  EXPECT_EQ(info.module, 0u);
  EXPECT_EQ(info.group, 33);
  EXPECT_EQ(info.function, 44);
  EXPECT_EQ(info.step, 55);
  EXPECT_EQ(info.reason, 22);
  EXPECT_EQ(Text(info), "from the host");
  std::vector<Z32CommCall> calls = RecordedCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, Z32COMM_CALL_GET);
  EXPECT_EQ(calls[0].value3, Z32_ERR_TEXT_SIZE);

  // A report with a module comes back with the module field 0 all the same.
  zkErrSetErrInfo(OtherModule(), 106, 1, 2, 4);
  info = Fetch();
  EXPECT_EQ(info.module, 0u);
  EXPECT_EQ(info.group, 106);
  EXPECT_EQ(info.function, 1);
  EXPECT_EQ(info.step, 2);
  EXPECT_EQ(info.reason, 4);
}

TEST_F(ErrorRecord, GetErrInfoWithNullDestinationDoesNothing) {
  zkErrSetErrString(103, 2, 1, 1, "kept");
  z32test::ResetRecorder();
  zkErrGetErrInfo(nullptr);
  EXPECT_EQ(ExpectNoCalls(), "");
  Fetch();
  EXPECT_EQ(TextHandedToLastGet(), "kept");
}

TEST_F(ErrorRecord, SetErrStringHandsTheTextAndReasonFirst) {
  zkErrSetErrString(103, 2, 7, 1, "bad kind");
  std::vector<Z32CommCall> calls = RecordedCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, Z32COMM_CALL_SET);
  EXPECT_TRUE(calls[0].has_text);
  EXPECT_STREQ(calls[0].text, "bad kind");
  EXPECT_EQ(calls[0].first, 1);
  EXPECT_EQ(calls[0].second, 0);
  EXPECT_EQ(calls[0].group, 103);
  EXPECT_EQ(calls[0].function, 2);
  EXPECT_EQ(calls[0].step, 7);
  // Read back by position, the reason is the second number the common library got: 0.
  ErrInfo info = Fetch();
  EXPECT_EQ(info.group, 103);
  EXPECT_EQ(info.function, 2);
  EXPECT_EQ(info.step, 7);
  EXPECT_EQ(info.reason, 0);
  EXPECT_EQ(Text(info), "bad kind");
}

// Both ways the common library works on the record's own text field, which outlives every call,
// so a common library may keep the pointer it was given.
TEST_F(ErrorRecord, CommonLibrarySeesTheRecordsOwnTextField) {
  zkErrSetErrString(103, 2, 1, 1, "first");
  zkErrSetErrString(103, 2, 1, 1, "second");
  Fetch();
  std::vector<Z32CommCall> calls = RecordedCalls();
  ASSERT_EQ(calls.size(), 3u);
  ASSERT_EQ(calls[0].kind, Z32COMM_CALL_SET);
  ASSERT_EQ(calls[2].kind, Z32COMM_CALL_GET);
  EXPECT_NE(calls[0].value2, 0);
  EXPECT_EQ(calls[1].value2, calls[0].value2);
  EXPECT_EQ(calls[2].value2, calls[0].value2);
  EXPECT_STREQ(reinterpret_cast<const char*>(calls[0].value2), "second");
}

TEST_F(ErrorRecord, SetErrStringWithNullTextTellsTheCommonLibraryNothing) {
  zkErrSetErrString(103, 2, 1, 1, "earlier");
  z32test::ResetRecorder();
  zkErrSetErrString(7, 8, 9, 10, nullptr);
  EXPECT_EQ(ExpectNoCalls(), "");
  // The stored numbers give way to the common library's answer; the text field kept its text.
  ErrInfo info = Fetch();
  EXPECT_EQ(TextHandedToLastGet(), "earlier");
  EXPECT_EQ(info.group, 103);
  EXPECT_EQ(info.function, 2);
  EXPECT_EQ(info.step, 1);
  EXPECT_EQ(info.reason, 0);
  EXPECT_EQ(Text(info), "earlier");
}

TEST_F(ErrorRecord, SetErrInfoLeavesTheEarlierText) {
  zkErrSetErrString(106, 4, 1, 1, "from a setter");
  zkErrSetErrInfo(OtherModule(), 106, 5, 1, 1);
  Fetch();
  EXPECT_EQ(TextHandedToLastGet(), "from a setter");
}

TEST_F(ErrorRecord, SetErrStringKeepsAtMost259BytesTerminated) {
  for (size_t length : {0u, 1u, 258u, 259u, 260u, 300u}) {
    SCOPED_TRACE(length);
    // The text and its terminator end flush against a no-access page.
    z32test::GuardedBuffer text(length + 1);
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<uint8_t>('a' + i % 26);
    text[length] = 0;
    std::string kept(reinterpret_cast<const char*>(text.data()), length < 259 ? length : 259);
    z32test::ResetRecorder();
    zkErrSetErrString(106, 1, 1, 1, reinterpret_cast<const char*>(text.data()));
    std::vector<Z32CommCall> calls = RecordedCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].has_text);
    EXPECT_EQ(std::string(calls[0].text), kept);
    ErrInfo info = Fetch();
    EXPECT_EQ(TextHandedToLastGet(), kept);
    EXPECT_EQ(Text(info), kept);
  }
}

TEST_F(ErrorRecord, GetErrInfoWritesExactly280Bytes) {
  zkErrSetErrInfo(OtherModule(), 0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
  const uint8_t head[20] = {0, 0, 0,   0,   4,   3,   2,    1,   8,   7,
                            6, 5, 0xC, 0xB, 0xA, 0x9, 0x10, 0xF, 0xE, 0xD};
  // Flush against a no-access page after the record, then before it.
  for (z32test::GuardSide side : {z32test::kGuardAfter, z32test::kGuardBefore}) {
    z32test::GuardedBuffer dst(sizeof(ErrInfo), side, 0xEE);
    zkErrGetErrInfo(reinterpret_cast<ErrInfo*>(dst.data()));
    EXPECT_EQ(memcmp(dst.data(), head, sizeof head), 0);
    EXPECT_NE(memchr(dst.data() + 20, 0, 260), nullptr);
  }
}

TEST_F(ErrorRecord, TextStaysTerminatedWhenTheCommonLibraryFillsTheField) {
  c32SetDLLErrInfo("short", 0, 1, 2, 3, 4);
  Z32CommSetUnterminatedText(1);
  ErrInfo info = Fetch();
  Z32CommSetUnterminatedText(0);
  EXPECT_EQ(info.text[259], '\0');
  EXPECT_EQ(Text(info), std::string(259, 'x'));
}

// The host's 8-bit form of a UTF-16 text, as the common library hands a module message out.
std::string HostText(const char16_t* text) {
#ifdef _WIN32
  std::u16string wide(text);
  char out[Z32_ERR_TEXT_SIZE];
  int length =
      WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const WCHAR*>(wide.data()),
                          static_cast<int>(wide.size()), out, sizeof out - 1, nullptr, nullptr);
  return std::string(out, length > 0 ? length : 0);
#else
  // A shared library carries no message table, so the stand-in has no text to give.
  (void)text;
  return "";
#endif
}

TEST_F(ErrorRecord, ReportWithTheModuleComesBackWithItsMessage) {
  ASSERT_NE(LibraryModule(), nullptr);
  for (const z32test::Message& m : z32test::kMessages) {
    SCOPED_TRACE(m.number);
    zkErrSetErrInfo(LibraryModule(), 106, 1, 1, m.number);
    ErrInfo info = Fetch();
    EXPECT_EQ(info.reason, m.number);
    EXPECT_EQ(Text(info), HostText(m.text));
#ifdef _WIN32
    // The leading blank of 7, 8 and 14 survives the conversion.
    EXPECT_EQ(info.text[0] == ' ', m.text[0] == u' ');
#endif
  }
  for (int number : z32test::kNumbersWithoutText) {
    zkErrSetErrInfo(LibraryModule(), 106, 1, 1, number);
    EXPECT_EQ(Text(Fetch()), "") << number;
  }
#ifdef _WIN32
  // Under a Traditional Chinese code page the texts arrive as Big5 bytes; ctest runs this case
  // once more in such a locale.
  if (GetACP() == 950) {
    zkErrSetErrInfo(LibraryModule(), 106, 1, 1, 14);
    EXPECT_EQ(Text(Fetch()), "\x20\xB5\x4C\xAA\x6B\xAB\xD8\xA5\xDF\xAA\xAB\xA5\xF3\xA1\x43");
  }
#endif
}

// Texts of different lengths and letters, so that a record torn between two reports shows.
std::string ThreadText(int id) {
  return std::string(static_cast<size_t>(id * 37 % 250 + 1), static_cast<char>('A' + id));
}

TEST(ErrorRecordThreads, RecordStaysWholeUnderConcurrentReports) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 1500;
  z32test::ResetRecorder();
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int id = 1; id <= kThreads; ++id) {
    threads.emplace_back([id, &failures] {
      std::string text = ThreadText(id);
      for (int round = 0; round < kRounds && failures[id - 1].empty(); ++round) {
        if (round % 3 == 2)
          zkErrSetErrInfo(OtherModule(), id, id, id, id);
        else
          zkErrSetErrString(id, id, id, id, text.c_str());
        ErrInfo info;
        zkErrGetErrInfo(&info);
        // Whoever reported last, its numbers and text arrive together: a text report reads
        // back with reason 0 and its own text, a module report with its reason and no text.
        int k = info.group;
        bool whole = k >= 1 && k <= kThreads && info.function == k && info.step == k &&
                     info.module == 0 &&
                     ((info.reason == 0 && Text(info) == ThreadText(k)) ||
                      (info.reason == k && Text(info).empty()));
        if (!whole) {
          failures[id - 1] = "torn record: group " + std::to_string(info.group) + " function " +
                             std::to_string(info.function) + " reason " +
                             std::to_string(info.reason) + " text " + Text(info);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");

  // The texts handed to the common library, both ways, were each one thread's whole text.
  for (const Z32CommCall& call : RecordedCalls()) {
    std::string text = call.text;
    if (call.kind == Z32COMM_CALL_SET) {
      EXPECT_EQ(text, ThreadText(call.group));
      EXPECT_EQ(call.first, call.group);
    } else if (call.kind == Z32COMM_CALL_GET && !text.empty()) {
      EXPECT_EQ(text, ThreadText(text[0] - 'A')) << "torn text field";
    }
  }
}

}  // namespace
