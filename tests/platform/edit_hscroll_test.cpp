// The editor's horizontal scroll bar without word wrap: its range follows the widest line in
// view, also once that line is gone.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "automation/automation.h"

namespace {

// Builds one multi-line editor without word wrap and, for a 200-character line placed first, in
// the middle and last, compares the horizontal scroll range before removing that line, after it,
// and once the text is put back. All three cases reuse the same editor, so WM_SETTEXT must replace
// whatever the previous case left.
LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// When GetScrollInfo fails these defaults remain, and the test cannot pass on them: -1 is not
// greater than 0 * 2, and pos -1 differs from the expected 0.
struct Range {
  int max = -1;
  UINT page = 0;
  int pos = -1;
};
Range Horizontal(HWND e) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  Range r;
  if (GetScrollInfo(e, SB_HORZ, &si)) r = Range{si.nMax, si.nPage, si.nPos};
  return r;
}

TEST(EditHorizontalScroll, TheRangeShrinksWhenTheWidestLineIsRemoved) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ParentProc;
  wc.lpszClassName = u"HScrollParent";
  RegisterClassW(&wc);
  HWND parent = CreateWindowExW(0, u"HScrollParent", u"p", WS_VISIBLE, 0, 0, 400, 500, nullptr, nullptr, nullptr,
                                nullptr);
  HWND e = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE | ES_AUTOHSCROLL,
                           0, 0, 300, 200, parent, nullptr, nullptr, nullptr);
  ASSERT_NE(e, nullptr);
  const std::u16string longLine(200, u'm');
  struct Case {
    const char* name;
    std::u16string text;
    // In "MiddleLine", "short" and its line end take 7 units, so 7 to 209 covers 200 letters plus
    // CR and LF. "LastLine" has no line end after it, so its range starts at 10 to take the one
    // before.
    int start, end;  // the part removed: the long line with its line end
  } cases[] = {
      {"FirstLine", longLine + u"\r\nshort\r\nend", 0, 202},
      {"MiddleLine", u"short\r\n" + longLine + u"\r\nend", 7, 209},
      {"LastLine", u"short\r\nend\r\n" + longLine, 10, 212},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendMessageW(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.text.c_str()));
    plat::automation::PumpUntilIdle();
    Range wide = Horizontal(e);
    ASSERT_GT(wide.max, int(wide.page) * 2) << "the long line needs scrolling";
    SendMessageW(e, EM_SETSEL, c.start, c.end);
    SendMessageW(e, WM_CLEAR, 0, 0);
    plat::automation::PumpUntilIdle();
    Range narrow = Horizontal(e);
    EXPECT_LE(narrow.max, int(narrow.page)) << "no stale thumb: nothing left to scroll to";
    EXPECT_EQ(narrow.pos, 0);
    // Typing it back grows the range again.
    SendMessageW(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(longLine.c_str()));
    plat::automation::PumpUntilIdle();
    // The letters return without a line end and so join a neighbouring line, which is still wide
    // enough.
    EXPECT_GT(Horizontal(e).max, int(narrow.page) * 2);
  }
  DestroyWindow(parent);
}

}  // namespace
