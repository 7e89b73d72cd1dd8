// What the screen's focus events mean to the program, in-process on the headless screen:
// the desktop taking the focus away and giving it back leaves the keyboard with the editor.
#include "../app/app_harness.h"
#include "display/headless/headless.h"

namespace {

using plat::display::InputEvent;

void Screen(InputEvent::Kind kind) {
  InputEvent e;
  e.kind = kind;
  plat::display::Headless()->Inject(e);
  harness::am::PumpUntilIdle();
}

TEST(ScreenFocus, KeysReachTheEditorAfterTheFocusComesBack) {
  ASSERT_NE(plat::display::Headless(), nullptr);
  ASSERT_EQ(harness::Start(nullptr), 1);
  harness::am::TypeText(u"a");
  harness::am::PumpUntilIdle();
  ASSERT_EQ(harness::EditorText(), u"a");
  Screen(InputEvent::FocusOut);
  Screen(InputEvent::FocusIn);
  harness::am::TypeText(u"b");
  harness::am::PumpUntilIdle();
  EXPECT_EQ(harness::EditorText(), u"ab") << "typed after the screen got the focus back";
  WCHAR cls[64] = {};
  GetClassNameW(GetFocus(), cls, 64);
  EXPECT_EQ(GetFocus(), g_app.hwndEdit) << "the focus is on a " << harness::Narrow(cls);
}

}  // namespace
