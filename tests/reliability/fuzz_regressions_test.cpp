// Inputs the fuzz targets found faults with, kept as tests.
#include "../app/app_harness.h"

using namespace harness;

namespace {

// A private-use character, a space, a joiner and a presentation form: pango aborted the whole
// process wrapping this into rows narrower than one character (a window dragged very narrow).
TEST(FuzzRegressions, TextThatPangoCannotBreakNarrowlyIsLaidOutAtAnyWidth) {
  ASSERT_EQ(Start(nullptr), 1);
  const std::u16string text = u"\uE8E8 \u200D\uFC00\u01DDF";
  SetEditorText(text + u"\r\n" + text + text);
  for (int width = 0; width <= 48; width += 1) {
    MoveWindow(g_app.hwndEdit, 0, 0, width, 200, TRUE);
    SendMessageW(g_app.hwndEdit, EM_SETSEL, 0, -1);
    SendMessageW(g_app.hwndEdit, EM_SCROLLCARET, 0, 0);
    SendMessageW(g_app.hwndEdit, EM_POSFROMCHAR, WPARAM(text.size()), 0);
    UpdateWindow(g_app.hwndEdit);
    am::PumpUntilIdle();
  }
  EXPECT_EQ(EditorText(), text + u"\r\n" + text + text);
}

// An exact-size heap block, its terminator in the last unit: reading the text stays inside
// (the aligned length scan must not be used under the address sanitizer).
TEST(FuzzRegressions, TextSetFromAnExactSizeBlockIsReadWithinIt) {
  ASSERT_EQ(Start(nullptr), 1);
  for (size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u}) {
    auto* block = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (n + 1) * sizeof(WCHAR)));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < n; ++i) block[i] = u'a' + WCHAR(i % 26);
    block[n] = 0;
    SendMessageW(g_app.hwndEdit, WM_SETTEXT, 0, LPARAM(block));
    EXPECT_EQ(EditorText(), std::u16string(block, n));
    LocalFree(block);
  }
}

// A file of the UTF-8 mark alone: the empty text saves back to the mark alone, and measuring
// the empty text stays inside its block (the block scan must not be used under the address
// sanitizer).
TEST(FuzzRegressions, AFileOfOnlyTheMarkLoadsAndSavesBack) {
  std::string path = WriteHostFile("mark.txt", "\xEF\xBB\xBF");
  ASSERT_EQ(Start(Device(path)), 1);
  EXPECT_EQ(EditorText(), u"");
  SendMessageW(g_app.hwndEdit, EM_SETMODIFY, TRUE, 0);
  AnswerBoxes({IDOK});
  Command(IDM_SAVE);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(FileContents(path), "\xEF\xBB\xBF");
  for (size_t n : {0u, 1u, 2u, 7u, 8u, 9u}) {
    auto* block = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (n + 1) * sizeof(WCHAR)));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < n; ++i) block[i] = u'x';
    block[n] = 0;
    EXPECT_EQ(lstrlenW(block), int(n));
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, block, -1, nullptr, 0, nullptr, nullptr), int(n + 1));
    LocalFree(block);
  }
}

}  // namespace
