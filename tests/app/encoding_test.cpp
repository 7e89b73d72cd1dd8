// Encoding detection and the code-page conversions.
#include "app_harness.h"

using namespace harness;

namespace {

// Checks how leading bytes select a row of g_encodings and how the two allocating conversions
// treat text, without starting the program. Detection and the conversions are called directly; the
// table's order matters, because detection has to end within its first three rows.
struct DetectCase {
  std::string bytes;
  DWORD kind;
};

TEST(Encoding, DetectionByMark) {
  const DetectCase cases[] = {
      {std::string("\xFF\xFE\x41\x00", 4), EncodingUtf16Le},
      {"\xEF\xBB\xBF\x61", EncodingUtf8},
      {std::string("\xFF\xFE\x00\x00", 4), EncodingUtf16Le},  // a UTF-32 mark reads as UTF-16
      {"\xFE\xFF", EncodingAnsi},                           // big-endian mark is not ours
      {"h\xC3\xA9llo", EncodingAnsi},                        // UTF-8 without a mark
      {"", EncodingAnsi},
      {"\xFF", EncodingAnsi},
      {"\xEF\xBB", EncodingAnsi},
      {"\xFF\xFE", EncodingUtf16Le},
      {"\xEF\xBB\xBF", EncodingUtf8},
  };
  for (const auto& c : cases) {
    // The length is passed beside the pointer, so zero bytes in a case count as content and a mark
    // cut short, such as EF BB, is seen as incomplete and falls to the ANSI row.
    const EncodingEntry* row = FindEncoding(reinterpret_cast<const BYTE*>(c.bytes.data()), DWORD(c.bytes.size()));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->kind, c.kind) << "bytes of length " << c.bytes.size();
    EXPECT_GE(row, &g_encodings[0]);
    EXPECT_LE(row, &g_encodings[2]);
  }
}

TEST(Encoding, TableRowsAndDefault) {
  EXPECT_EQ(g_encodings[0].kind, DWORD(EncodingUtf16Le));
  EXPECT_EQ(g_encodings[0].bomLength, 2);
  EXPECT_EQ(g_encodings[1].kind, DWORD(EncodingUtf8));
  EXPECT_EQ(g_encodings[1].bomLength, 3);
  EXPECT_EQ(AnsiEncoding(), &g_encodings[2]);
  EXPECT_EQ(AnsiEncoding()->bomLength, 0);
  // The Windows-1252 row follows the ANSI row, so no scan reaches it.
  EXPECT_EQ(Windows1252Encoding(), &g_encodings[3]);
  EXPECT_EQ(Windows1252Encoding()->kind, DWORD(EncodingWindows1252));
  EXPECT_EQ(Windows1252Encoding()->bomLength, 0);
  EXPECT_EQ(EncodingCodePage(&g_encodings[1]), UINT(CP_UTF8));
  // The row holds the symbolic CP_ACP, not a number, so the actual page is settled when a
  // conversion runs.
  EXPECT_EQ(EncodingCodePage(AnsiEncoding()), UINT(CP_ACP));
  EXPECT_EQ(EncodingCodePage(Windows1252Encoding()), 1252u);
}

TEST(Encoding, ConversionsStopAtZeroAndKeepEmpty) {
  // An empty input still yields an allocated, terminated string that the caller must free; null is
  // not used to mean "empty".
  LPWSTR empty = MultiByteToWideAlloc(CP_UTF8, "");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], 0);
  LocalFree(empty);

  // The zero at index 2 ends the input, so "cd" is dropped although it lies in the same array.
  const char withZero[] = {'a', 'b', 0, 'c', 'd', 0};
  LPWSTR cut = MultiByteToWideAlloc(CP_UTF8, withZero);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(std::u16string(cut), u"ab");
  LocalFree(cut);

  // One, two and three byte sequences: six bytes become three units, and the call below turns them
  // back into the same six.
  LPWSTR accented = MultiByteToWideAlloc(CP_UTF8, "h\xC3\xA9\xE3\x81\x82");
  ASSERT_NE(accented, nullptr);
  EXPECT_EQ(std::u16string(accented), u"h\u00e9\u3042");
  LocalFree(accented);

  LPSTR bytes = WideToMultiByteAlloc(CP_UTF8, u"h\u00e9\u3042");
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(bytes), "h\xC3\xA9\xE3\x81\x82");
  LocalFree(bytes);

  LPSTR none = WideToMultiByteAlloc(CP_UTF8, u"");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none[0], 0);
  LocalFree(none);
}

}  // namespace
