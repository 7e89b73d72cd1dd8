// What the editor shows on the screen, glyph by glyph: the program started on the headless
// screen with a text in its editor, and the ink of single characters cut out of the screen's
// pixels at the places the editor gives for them.
#pragma once
#include "app_harness.h"
#include "../platform/glyph_ink.h"

namespace editorglyphs {

// Starts the program showing text (failures when it cannot).
inline void ShowInEditor(const std::u16string& text) {
  ASSERT_EQ(harness::Start(nullptr), 1);
  // Without a stored font the editor draws in the system font, the face these tests are about.
  ASSERT_EQ(reinterpret_cast<HGDIOBJ>(g_app.hFont), GetStockObject(SYSTEM_FONT));
  harness::SetEditorText(text);
  // The caret away from the glyphs looked at, then everything painted and on the screen.
  harness::Select(0, 0);
  plat::automation::PumpUntilIdle();
  if (const char* keep = getenv("QUILLET_SHOT_DIR")) plat::automation::Screenshot(std::string(keep) + "/editor.png");
}

// The ink of character index of the editor's text as the screen shows it.
inline glyphs::Ink InkOnScreen(int index) {
  HWND e = g_app.hwndEdit;
  std::u16string text = harness::EditorText();
  LRESULT at = SendMessageW(e, EM_POSFROMCHAR, WPARAM(index), 0);
  POINT p{short(LOWORD(at)), short(HIWORD(at))};
  HDC dc = GetDC(e);
  HGDIOBJ old = SelectObject(dc, g_app.hFont);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SIZE one{};
  GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text.c_str() + index), 1, &one);
  SelectObject(dc, old);
  ReleaseDC(e, dc);
  ClientToScreen(e, &p);
  std::vector<uint32_t> px = plat::automation::ScreenPixels();
  int sw = GetSystemMetrics(SM_CXSCREEN);
  auto grey = [&](int x, int y) { return int((px[size_t(y) * size_t(sw) + size_t(x)] >> 8) & 0xFF); };
  EXPECT_GT(one.cx, 0);
  EXPECT_LE(p.x + one.cx, sw);
  EXPECT_LE(size_t(p.y + tm.tmHeight) * size_t(sw), px.size());
  return glyphs::InkIn(p.x, p.y, p.x + one.cx, p.y + tm.tmHeight, grey);
}

}  // namespace editorglyphs
