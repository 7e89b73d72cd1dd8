// The keyboard after a box opened from the menu bar: answered by a key, the program gets the
// keys again (its accelerators included).
#include <string>

#include "../app/app_harness.h"
#include "display/headless/headless.h"
#include "user/timers.h"
#include "user/wm_internal.h"

namespace {

using plat::display::InputEvent;

void Key(UINT vk, const std::u16string& text, bool ctrl = false) {
  InputEvent ev;
  ev.kind = InputEvent::KeyDown;
  ev.vk = vk;
  ev.text = text;
  ev.ctrl = ctrl;
  plat::display::Headless()->Inject(ev);
  ev.kind = InputEvent::KeyUp;
  ev.text.clear();
  plat::display::Headless()->Inject(ev);
}

TEST(MenuThenBox, KeysReachTheProgramAfterTheBoxCloses) {
  ASSERT_EQ(harness::Start(nullptr), 1);
  harness::am::TypeText(u"abc");
  RECT bar;
  GetWindowRect(g_app.hwndMenuBar, &bar);
  RECT main;
  GetWindowRect(g_app.hwndMain, &main);
  // "Menu" is the second button; "Exit" the last item of its menu, just above the bar.
  POINT menuButton{bar.left + (bar.right - bar.left) * 3 / 10, (bar.top + bar.bottom) / 2};
  POINT exitItem{(bar.left + bar.right) / 2 - plat::user::Scale(20), bar.top - plat::user::Scale(12)};
  harness::am::OnMessageBox([](const plat::automation::MessageBoxRecord&) {
    Key(VK_ESCAPE, u"\x1b");
    return 0;
  });
  plat::user::AddInternalTimer(100, [exitItem] { harness::am::Tap(exitItem.x, exitItem.y); });
  harness::am::Tap(menuButton.x, menuButton.y);
  harness::am::PumpUntilIdle();
  harness::am::OnMessageBox(nullptr);
  ASSERT_FALSE(harness::am::MessageBoxes().empty()) << "the save question was asked";
  EXPECT_TRUE(IsWindow(g_app.hwndMain)) << "Cancel keeps the program";
  EXPECT_EQ(GetActiveWindow(), g_app.hwndMain);
  EXPECT_EQ(GetFocus(), g_app.hwndEdit);
  EXPECT_EQ(GetCapture(), nullptr);
  harness::am::TypeText(u"d");
  EXPECT_EQ(harness::EditorText().substr(0, 4), u"abcd");
}

}  // namespace
