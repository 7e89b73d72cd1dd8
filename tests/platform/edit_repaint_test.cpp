// What a keystroke repaints: the screen after each edit equals a repaint of the whole control
// and one from a fresh layout, in long unwrapped lines of CJK text (where only the edited row is
// drawn again) and with wrap (where the rows the edit moved are laid out again).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "automation/automation.h"

namespace {

std::u16string CjkLine(size_t units) {
  const std::u16string sentence =
      u"\u543E\u8F29\u306F\u732B\u3067\u3042\u308B\u3002\u540D\u524D\u306F\u307E\u3060\u7121\u3044\u3001"
      u"\u3069\u3053\u3067\u751F\u308C\u305F\u304B\u3068\u3093\u3068\u898B\u5F53\u304C\u3064\u304B\u306C";
  std::u16string t;
  while (t.size() < units) t += sentence;
  t.resize(units);
  return t;
}

struct Step {
  const char* what;
  std::vector<UINT> keys;  // virtual keys pressed before typing
  std::u16string typed;
};

class EditRepaint : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"EditRepaintParent";
    RegisterClassW(&wc);
    parent_ = CreateWindowExW(0, u"EditRepaintParent", u"repaint", WS_VISIBLE, 0, 0, 480, 600, nullptr, nullptr,
                              nullptr, nullptr);
    DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL;
    if (!GetParam()) style |= WS_HSCROLL | ES_AUTOHSCROLL;
    edit_ = CreateWindowExW(0, u"edit", u"", style, 10, 40, 440, 400, parent_, nullptr, nullptr, nullptr);
    SetFocus(edit_);
  }
  void TearDown() override { DestroyWindow(parent_); }

  // The screen without the caret's place: it blinks on its own time, between two looks.
  std::vector<uint32_t> Screen() {
    plat::automation::PumpUntilIdle();
    std::vector<uint32_t> px = plat::automation::ScreenPixels();
    POINT p{};
    if (GetCaretPos(&p)) {
      ClientToScreen(edit_, &p);
      for (int y = std::max(0, int(p.y) - 2); y < std::min(640, int(p.y) + 80); ++y)
        for (int x = std::max(0, int(p.x) - 4); x < std::min(480, int(p.x) + 12); ++x) px[size_t(y) * 480 + x] = 0;
    }
    return px;
  }
  std::vector<uint32_t> Repainted() {
    InvalidateRect(edit_, nullptr, FALSE);
    UpdateWindow(edit_);
    return Screen();
  }
  // A full repaint from a fresh layout: setting the font again drops every laid out row.
  std::vector<uint32_t> Relaid() {
    SendMessageW(edit_, WM_SETFONT, WPARAM(SendMessageW(edit_, WM_GETFONT, 0, 0)), TRUE);
    UpdateWindow(edit_);
    return Screen();
  }

  HWND parent_ = nullptr, edit_ = nullptr;
};

TEST_P(EditRepaint, EveryKeystrokeLeavesWhatAFullRepaintDraws) {
  std::u16string text;
  for (int i = 0; i < 6; ++i) text += CjkLine(5000 + 37 * i) + u"\r\nshort line " + char16_t(u'0' + i) + u"\r\n";
  SendMessageW(edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  size_t caret = text.find(u"\r\n") + 2 + 14 + 2048 - 3;  // in the second long line, near a cut
  SendMessageW(edit_, EM_SETSEL, caret, caret);
  SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
  Screen();
  const Step steps[] = {
      {"type a CJK unit", {}, u"\u6F22"},
      {"type Latin", {}, u"ab"},
      {"Backspace", {VK_BACK}, u""},
      {"Delete", {VK_DELETE}, u""},
      {"a unit past the cut", {VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT}, u"\u3002"},
      {"a pair", {}, u"\U00020BB7"},
      {"a line end", {}, u"\r"},
      {"join the lines again", {VK_BACK}, u""},
      {"far along the line", {VK_END}, u"x"},
      {"a selection replaced", {VK_HOME}, u""},
  };
  for (const Step& st : steps) {
    for (UINT k : st.keys) plat::automation::PressKey(k);
    if (std::string(st.what) == "a selection replaced") {
      for (int i = 0; i < 5; ++i) plat::automation::PressKey(VK_RIGHT, false, true);
      plat::automation::TypeText(u"\u5B57");
    } else if (!st.typed.empty()) {
      plat::automation::TypeText(st.typed);
    }
    std::vector<uint32_t> after = Screen();
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(after == Repainted()) << st.what;
    EXPECT_TRUE(after == Relaid()) << st.what << " (fresh layout)";
  }
}

INSTANTIATE_TEST_SUITE_P(Wrap, EditRepaint, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "On" : "Off"; });

}  // namespace
