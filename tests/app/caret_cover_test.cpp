// The editor's caret stays under what covers the editor: the menu bar's drop-downs.
#include <string>
#include <vector>

#include "app_harness.h"
#include "controls/menu_internal.h"
#include "user/timers.h"
#include "user/wm_internal.h"

using namespace harness;

namespace {

// Only visible windows count, so a drop-down that exists but is hidden is left out.
std::vector<HWND> Popups() {
  std::vector<HWND> out;
  for (const auto& w : plat::user::LocalTopLevels())
    if (w.visible && w.className == u"menupopup") out.push_back(w.hwnd);
  return out;
}

TEST(CaretCover, TheEditDropDownHidesTheCaretBelowIt) {
  ASSERT_EQ(Start(nullptr), 1);
  std::u16string text;
  // Each line is 8 characters long: "line ", one letter, CR and LF.
  for (int i = 0; i < 40; ++i) text += u"line " + std::u16string(1, char16_t(u'a' + i % 26)) + u"\r\n";
  SetEditorText(text);
  RECT editor;
  GetWindowRect(g_app.hwndEdit, &editor);
  RECT button;
  ASSERT_TRUE(plat::menus::MenuBarButtonRect(g_app.hwndMenuBar, 0, button));
  // Each row a caret could stand in, from the bottom up: the drop-down covers some of them.
  bool checked = false;
  RECT menuRect{};
  int covered = 0, differ = 0;
  // Set before the tap, because the checks must run while the drop-down is open; the code after
  // the tap only reads the results.
  plat::user::AddInternalTimer(80, [&] {
    am::PumpUntilIdle();
    std::vector<HWND> open = Popups();
    // Leaves checked false, so the test fails instead of measuring the wrong window.
    if (open.size() != 1) {
      PostMessageW(g_app.hwndEdit, WM_KEYDOWN, VK_ESCAPE, 0);
      return;
    }
    GetWindowRect(open[0], &menuRect);
    int sw = GetSystemMetrics(SM_CXSCREEN);
    for (int pos = 0; pos < int(text.size()); pos += 9) {
      SendMessageW(g_app.hwndEdit, EM_SETSEL, pos + 2, pos + 2);
      POINT caret;
      GetCaretPos(&caret);
      ClientToScreen(g_app.hwndEdit, &caret);
      if (!PtInRect(&menuRect, caret)) continue;
      ++covered;
      HideCaret(g_app.hwndEdit);
      ShowCaret(g_app.hwndEdit);  // shown, in its visible phase
      std::vector<uint32_t> on = am::ScreenPixels();
      // HideCaret calls add up, so each one here is paired with a ShowCaret.
      HideCaret(g_app.hwndEdit);
      std::vector<uint32_t> off = am::ScreenPixels();
      ShowCaret(g_app.hwndEdit);
      // Only the menu's rectangle is compared, as a caret may reach past its edge.
      for (int y = menuRect.top; y < menuRect.bottom; ++y)
        for (int x = menuRect.left; x < menuRect.right; ++x)
          if (on[size_t(y) * sw + x] != off[size_t(y) * sw + x]) ++differ;
    }
    checked = true;
    PostMessageW(g_app.hwndEdit, WM_KEYDOWN, VK_ESCAPE, 0);
  });
  am::Tap((button.left + button.right) / 2, (button.top + button.bottom) / 2);
  am::PumpUntilIdle();
  ASSERT_TRUE(checked) << "the Edit drop-down opened";
  // Without a covered place, differ would be 0 for want of any comparison.
  ASSERT_GT(covered, 0) << "some caret places lie under the drop-down";
  EXPECT_EQ(differ, 0) << "no pixel of the drop-down changes with the caret";
  // Outside any cover the caret does show.
  Select(0, 0);
  am::PumpUntilIdle();
  // The counter-check: a caret that never draws would pass the comparison above.
  HideCaret(g_app.hwndEdit);
  ShowCaret(g_app.hwndEdit);
  std::vector<uint32_t> on = am::ScreenPixels();
  HideCaret(g_app.hwndEdit);
  std::vector<uint32_t> off = am::ScreenPixels();
  ShowCaret(g_app.hwndEdit);
  EXPECT_NE(on, off);
}

}  // namespace
