// Text an input method is composing, as the screen reports it: the focused edit control draws
// it at its caret and keeps it out of its text and undo until it is committed; input methods
// that draw it themselves are told where the caret is.
#include <gtest/gtest.h>
#include <imm.h>
#include <windows.h>

#include <string>
#include <vector>

#include "automation/automation.h"
#include "display/headless/headless.h"
#include "gdi/gdi_internal.h"

namespace {

using plat::display::InputEvent;

LRESULT CALLBACK PlainParent(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

class EditComposition : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = PlainParent;
      wc.lpszClassName = u"CompositionParent";
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
      ASSERT_NE(RegisterClassW(&wc), 0);
      registered = true;
    }
    parent_ = CreateWindowExW(0, u"CompositionParent", u"p", WS_VISIBLE, 0, 60, 480, 540, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override { DestroyWindow(parent_); }

  HWND Make(DWORD style, int x, int y, int w, int h) {
    HWND e = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent_, nullptr, nullptr,
                             nullptr);
    EXPECT_NE(e, nullptr);
    return e;
  }
  static void Inject(InputEvent::Kind kind, const std::u16string& text = u"", size_t caret = 0,
                     std::basic_string<uint8_t> attr = {}) {
    InputEvent ev;
    ev.kind = kind;
    ev.text = text;
    ev.compCaret = caret;
    ev.compAttr = attr.empty() ? std::basic_string<uint8_t>(text.size(), uint8_t(ATTR_INPUT)) : attr;
    plat::display::Headless()->Inject(ev);
    plat::automation::PumpUntilIdle();
  }
  static std::u16string Text(HWND e) {
    WCHAR buf[256] = {};
    GetWindowTextW(e, buf, 256);
    return buf;
  }
  static POINT CaretOnScreen(HWND e) {
    POINT p{-1, -1};
    EXPECT_TRUE(GetCaretPos(&p));
    ClientToScreen(e, &p);
    return p;
  }
  // The box around every pixel that differs between two frames (screen coordinates).
  static RECT Changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width) {
    RECT r{INT_MAX, INT_MAX, -1, -1};
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (a[i] == b[i]) continue;
      int x = int(i % size_t(width)), y = int(i / size_t(width));
      r.left = std::min<LONG>(r.left, x), r.top = std::min<LONG>(r.top, y);
      r.right = std::max<LONG>(r.right, x + 1), r.bottom = std::max<LONG>(r.bottom, y + 1);
    }
    return r;
  }
  // Dark pixels in screen row y between x0 and x1.
  static int DarkIn(const std::vector<uint32_t>& px, int width, int y, int x0, int x1) {
    int n = 0;
    for (int x = x0; x < x1; ++x) {
      uint32_t p = px[size_t(y) * size_t(width) + size_t(x)];
      if (((p >> 16) & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x80) ++n;
    }
    return n;
  }

  HWND parent_ = nullptr;
};

}  // namespace

// The same for the editor and for a dialog's one-line field.
TEST_F(EditComposition, DrawnAtTheCaretNeverInTheTextOrUndoUntilCommitted) {
  struct Case {
    const char* name;
    DWORD style;
    int x, y, w, h;
  } cases[] = {
      {"editor", WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL, 0, 0, 480, 250},
      {"field", WS_BORDER | ES_AUTOHSCROLL, 40, 300, 400, 60},
  };
  const int width = plat::display::Headless()->Width();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND e = Make(c.style, c.x, c.y, c.w, c.h);
    SetWindowTextW(e, u"abcd");
    SendMessageW(e, EM_SETSEL, 2, 2);
    SetFocus(e);
    plat::automation::PumpUntilIdle();
    POINT before = CaretOnScreen(e);
    HideCaret(e);  // the blink would show up as a change
    std::vector<uint32_t> plain = plat::automation::ScreenPixels();

    Inject(InputEvent::CompositionStart);
    Inject(InputEvent::Composition, u"にほんご", 4);
    EXPECT_EQ(Text(e), u"abcd");
    EXPECT_EQ(SendMessageW(e, EM_GETMODIFY, 0, 0), FALSE);
    EXPECT_EQ(SendMessageW(e, EM_CANUNDO, 0, 0), FALSE);
    DWORD s = 9, en = 9;
    SendMessageW(e, EM_GETSEL, WPARAM(&s), LPARAM(&en));
    EXPECT_EQ(s, 2u);
    EXPECT_EQ(en, 2u);
    std::vector<uint32_t> composing = plat::automation::ScreenPixels();
    RECT ch = Changed(plain, composing, width);
    int rowH = plat::gdi::FontHeight(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
    // Everything drawn starts at the caret and stays on its row; the rest of the row ("cd")
    // moved right, so the change reaches past the composition.
    EXPECT_GE(ch.left, before.x - 1);
    EXPECT_LE(ch.left, before.x + 3);
    EXPECT_GE(ch.top, before.y);
    EXPECT_LE(ch.bottom, before.y + rowH);
    POINT atEnd = CaretOnScreen(e);
    EXPECT_EQ(atEnd.y, before.y);
    EXPECT_GT(atEnd.x, before.x + 3 * rowH / 2) << "the caret follows the composition's own caret";
    EXPECT_GT(ch.right, atEnd.x + 4);
    // Underlined across its width.
    bool underlined = false;
    for (int y = before.y + rowH / 2; y < before.y + rowH && !underlined; ++y)
      underlined = DarkIn(composing, width, y, before.x + 2, atEnd.x - 2) >= (atEnd.x - before.x - 4) * 3 / 4;
    EXPECT_TRUE(underlined);

    // The composition's caret moves inside it; the converted clause shows selected.
    Inject(InputEvent::Composition, u"日本語", 1,
           {uint8_t(ATTR_TARGET_CONVERTED), uint8_t(ATTR_CONVERTED), uint8_t(ATTR_CONVERTED)});
    POINT inside = CaretOnScreen(e);
    EXPECT_GT(inside.x, before.x);
    EXPECT_LT(inside.x, atEnd.x);
    HIMC himc = ImmGetContext(e);
    ASSERT_NE(himc, nullptr);
    WCHAR got[8] = {};
    EXPECT_EQ(ImmGetCompositionStringW(himc, GCS_COMPSTR, got, sizeof got), LONG(3 * sizeof(WCHAR)));
    EXPECT_EQ(std::u16string(got), u"日本語");
    EXPECT_EQ(ImmGetCompositionStringW(himc, GCS_CURSORPOS, nullptr, 0), 1);
    ImmReleaseContext(e, himc);

    // Committed: typed characters, one step of undo; the drawing goes with the composition.
    Inject(InputEvent::CompositionEnd);
    Inject(InputEvent::Text, u"日本語");
    EXPECT_EQ(Text(e), u"ab日本語cd");
    EXPECT_EQ(SendMessageW(e, EM_GETMODIFY, 0, 0), TRUE);
    EXPECT_EQ(CaretOnScreen(e).y, before.y);
    SendMessageW(e, EM_UNDO, 0, 0);
    EXPECT_EQ(Text(e), u"abcd");
    SendMessageW(e, EM_SETSEL, 2, 2);
    plat::automation::PumpUntilIdle();
    HideCaret(e);
    RECT left = Changed(plain, plat::automation::ScreenPixels(), width);
    EXPECT_LT(left.right, 0) << "nothing of the composition is left on screen";
    DestroyWindow(e);
  }
}

TEST_F(EditComposition, LosingTheFocusDropsTheDrawingAndKeepsTheText) {
  HWND a = Make(ES_MULTILINE, 0, 0, 480, 200);
  HWND b = Make(ES_AUTOHSCROLL, 0, 300, 480, 60);  // below the editor
  SetWindowTextW(a, u"keep");
  SendMessageW(a, EM_SETSEL, 4, 4);
  SetFocus(a);
  Inject(InputEvent::CompositionStart);
  Inject(InputEvent::Composition, u"かな", 2);
  SetFocus(b);
  plat::automation::PumpUntilIdle();
  std::vector<uint32_t> px = plat::automation::ScreenPixels();
  const int width = plat::display::Headless()->Width();
  POINT o{0, 0};
  ClientToScreen(a, &o);
  // Only "keep" is left on the editor's first row: nothing dark far right of it.
  int rowH = plat::gdi::FontHeight(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
  int dark = 0;
  for (int y = o.y; y < o.y + rowH; ++y) dark += DarkIn(px, width, y, o.x + 5 * rowH, o.x + 400);
  EXPECT_EQ(dark, 0);
  EXPECT_EQ(Text(a), u"keep");
  EXPECT_EQ(Text(b), u"");
  // The composition now goes to the field that has the focus.
  Inject(InputEvent::Composition, u"かな", 2);
  Inject(InputEvent::CompositionEnd);
  Inject(InputEvent::Text, u"かな");
  EXPECT_EQ(Text(b), u"かな");
  EXPECT_EQ(Text(a), u"keep");
}

// Input methods that draw the composition themselves are told the caret's place and the
// editor's font size as the caret moves, the view scrolls and the focus changes.
TEST_F(EditComposition, TheSpotFollowsTheCaret) {
  HWND e = Make(WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL, 0, 0, 480, 200);
  HWND field = Make(ES_AUTOHSCROLL, 100, 330, 300, 60);
  SetFocus(e);
  plat::automation::PumpUntilIdle();
  auto spot = [] { return plat::display::Headless()->Spot(); };
  auto caret = [&](HWND w) {
    POINT p = CaretOnScreen(w);
    return std::pair<int, int>{p.x, p.y};
  };
  HFONT font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  EXPECT_EQ((std::pair<int, int>{spot().x, spot().y}), caret(e));
  EXPECT_EQ(spot().fontPx, plat::gdi::FontHeight(font));
  EXPECT_GT(spot().height, 0);
  for (const char16_t* typed : {u"abc", u"abc\r\ndef", u"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12"}) {
    SetWindowTextW(e, typed);
    SendMessageW(e, EM_SETSEL, WPARAM(-1), -1);
    SendMessageW(e, EM_SCROLLCARET, 0, 0);
    plat::automation::PumpUntilIdle();
    EXPECT_EQ((std::pair<int, int>{spot().x, spot().y}), caret(e));
    EXPECT_LT(spot().y, 60 + 200) << "after scrolling the caret, and the spot, stay in view";
  }
  SetFocus(field);
  plat::automation::PumpUntilIdle();
  EXPECT_EQ((std::pair<int, int>{spot().x, spot().y}), caret(field));
  EXPECT_GE(spot().y, 60 + 330);
}
