// The main window, its editor and the menu bar follow every change of the screen's size, in any
// order of sizes, and the screen shows them whole again afterwards.
#include "app_harness.h"
#include "display/headless/headless.h"
#include "user/wm_internal.h"

using namespace harness;

namespace {

void ResizeScreen(int w, int h) {
  plat::display::InputEvent ev;
  ev.kind = plat::display::InputEvent::Resize;
  ev.width = w;
  ev.height = h;
  plat::display::Headless()->Inject(ev);
  am::PumpUntilIdle();
}

RECT WindowRect(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return r;
}

// The desktop colour shows where no window covers the screen.
constexpr uint32_t kDesktop = 0xFFD9DEE6;

struct Frame {
  int width = 0, height = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[size_t(y) * size_t(width) + size_t(x)]; }
};
Frame Grab() {
  Frame f;
  f.width = GetSystemMetrics(SM_CXSCREEN);
  f.height = GetSystemMetrics(SM_CYSCREEN);
  f.px = am::ScreenPixels();
  return f;
}

TEST(ScreenResize, EverySizeInAnyOrderLaysOutAndRepaintsTheWholeScreen) {
  ASSERT_EQ(Start(nullptr), 1);
  SetEditorText(u"first line\r\nsecond line\r\nthird");
  Select(0, 0);
  am::PumpUntilIdle();
  const Frame before = Grab();
  const int top = plat::user::TopBarHeight(), bar = plat::user::MenuBarHeight();
  struct Size { int w, h; };
  // Shrinks below what the main window needs (and below the bars themselves), then grows back.
  const Size sizes[] = {{480, 200}, {480, 640}, {480, 140}, {480, 640}, {120, 120}, {480, 640},
                        {240, 320}, {600, 800}, {100, 60}, {480, 640}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    ResizeScreen(s.w, s.h);
    RECT main = WindowRect(g_app.hwndMain), edit = WindowRect(g_app.hwndEdit), mb = WindowRect(g_app.hwndMenuBar);
    EXPECT_EQ(mb.left, 0);
    EXPECT_EQ(mb.right, s.w);
    EXPECT_EQ(mb.bottom, s.h);
    EXPECT_EQ(mb.bottom - mb.top, bar);
    EXPECT_EQ(main.left, 0);
    EXPECT_EQ(main.top, top);
    EXPECT_EQ(main.right, s.w);
    EXPECT_EQ(main.bottom, std::max(top, s.h - bar));
    EXPECT_TRUE(EqualRect(&main, &edit)) << "the editor fills the main window";
    if (s.h - bar > top) {
      // Between the bars no desktop shows: the editor is painted there, top to bottom.
      Frame f = Grab();
      for (int y = top; y < s.h - bar; y += 3)
        ASSERT_NE(f.at(s.w / 2, y), kDesktop) << "row " << y;
    }
  }
  // Back at the first size the screen is the same picture (the blinking caret aside).
  const Frame after = Grab();
  ASSERT_EQ(after.width, before.width);
  ASSERT_EQ(after.height, before.height);
  int differ = 0, differTop = 0;
  for (int y = 0; y < before.height; ++y)
    for (int x = 0; x < before.width; ++x)
      if (before.at(x, y) != after.at(x, y)) {
        ++differ;
        if (y < top) ++differTop;
      }
  EXPECT_LE(differ, 4 * plat::user::TopBarHeight()) << "only the caret may differ";
  EXPECT_EQ(differTop, 0) << "nothing of the editor is drawn in the top bar";
  // And it still takes typing.
  am::TypeText(u"Z");
  am::PumpUntilIdle();
  EXPECT_EQ(EditorText().substr(0, 2), u"Zf");
}

}  // namespace
