// The module's message texts as callers must find them, in UTF-16, by message number.
#ifndef Z32_TESTS_SUPPORT_MESSAGE_TABLE_H_
#define Z32_TESTS_SUPPORT_MESSAGE_TABLE_H_

namespace z32test {

struct Message {
  int number;
  const char16_t* text;
};

// Entries 7, 8 and 14 begin with one ASCII blank; all but 9001 end with U+3002.
inline constexpr Message kMessages[] = {
    {1, u"無效的參數。"},          {2, u"無效的磁碟機。"},  {3, u"無效的資料夾。"},
    {4, u"記憶體不足。"},          {5, u"磁碟空間不足。"},  {6, u"無法開啟檔案。"},
    {7, u" 無法存取檔案。"},       {8, u" 無法建立檔案。"}, {14, u" 無法建立物件。"},
    {15, u"這塊記憶體已被去除。"}, {9001, u"複製檔案"},
};

// Message numbers with no text: gaps of the first block, the neighbours of 9001, out of range.
inline constexpr int kNumbersWithoutText[] = {0, 9, 10, 13, 16, 9000, 9002, 65535};

}  // namespace z32test

#endif  // Z32_TESTS_SUPPORT_MESSAGE_TABLE_H_
