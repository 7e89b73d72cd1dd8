// The invariants the checked build audits after every dispatched message: each kind of fault is
// found and named, a sound state passes, and a fault after a dispatch stops the process with why.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "automation/automation.h"
#include "controls/edit/edit_control.h"
#include "user/dispatch_checks.h"
#include "user/wm.h"

namespace {

using plat::controls::edit::EditState;
using plat::controls::edit::StateOf;
using plat::user::Window;

LRESULT CALLBACK PlainParent(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

class DispatchChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainParent;
    wc.lpszClassName = u"ChecksParent";
    RegisterClassW(&wc);
    parent_ = CreateWindowExW(0, u"ChecksParent", u"p", WS_VISIBLE, 0, 0, 480, 600, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(parent_, nullptr);
    edit_ = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 400, 300, parent_,
                            nullptr, nullptr, nullptr);
    ASSERT_NE(edit_, nullptr);
    ASSERT_TRUE(SetWindowTextW(edit_, u"one\r\ntwo\nthree"));
    SendMessageW(edit_, EM_SETSEL, 2, 7);
    plat::automation::PumpUntilIdle();
  }
  void TearDown() override {
    DestroyWindow(parent_);
    plat::automation::PumpUntilIdle();
  }
  EditState& Edit() { return *StateOf(edit_); }
  Window& Child() { return *plat::user::Find(edit_); }

  HWND parent_ = nullptr, edit_ = nullptr;
};

TEST_F(DispatchChecks, SoundStateHoldsThroughEditing) {
  std::string why;
  EXPECT_TRUE(plat::user::InvariantsHold(&why)) << why;
  SendMessageW(edit_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"\r\n\r\nx"));
  PostMessageW(edit_, WM_CHAR, u'y', 0);
  plat::automation::PumpUntilIdle();
  EXPECT_TRUE(plat::user::InvariantsHold(&why)) << why;
  EXPECT_TRUE(plat::user::InvariantsHold(nullptr));
}

// Each fault is made, found with its reason, and undone so the window can be torn down.
TEST_F(DispatchChecks, EachBrokenInvariantIsFoundAndNamed) {
  struct Case {
    const char* what;
    std::function<void()> breakIt, mend;
    const char* reason;
  };
  size_t caret = 0, compCaret = 0;
  HWND parentLink = nullptr;
  RECT rect{};
  const Case cases[] = {
      {"caret beyond the text", [&] { caret = Edit().caret; Edit().caret = Edit().text.length() + 1; },
       [&] { Edit().caret = caret; }, "selection lies beyond its text"},
      {"anchor beyond the text", [&] { caret = Edit().anchor; Edit().anchor = Edit().text.length() + 3; },
       [&] { Edit().anchor = caret; }, "selection lies beyond its text"},
      {"composition caret beyond the composition",
       [&] { compCaret = Edit().compCaret; Edit().compCaret = Edit().comp.size() + 1; },
       [&] { Edit().compCaret = compCaret; }, "composition caret"},
      {"child names the wrong parent", [&] { parentLink = Child().parent; Child().parent = edit_; },
       [&] { Child().parent = parentLink; }, "parent link"},
      {"inverted window rect", [&] { rect = Child().rect; std::swap(Child().rect.left, Child().rect.right); },
       [&] { Child().rect = rect; }, "rect is inverted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.breakIt();
    std::string why;
    EXPECT_FALSE(plat::user::InvariantsHold(&why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    c.mend();
    why.clear();
    EXPECT_TRUE(plat::user::InvariantsHold(&why)) << why;
  }
}

TEST_F(DispatchChecks, FaultAfterADispatchStopsTheProcessWithTheReason) {
  MSG msg{};
  msg.hwnd = edit_;
  msg.message = WM_CHAR;
  msg.wParam = u'z';
  plat::user::CheckAfterDispatch(msg);  // sound: returns
  EXPECT_DEATH(
      {
        Edit().anchor = Edit().text.length() + 1;
        plat::user::CheckAfterDispatch(msg);
      },
      "invariant broken after message 0x0102 .*selection lies beyond its text");
}

// The checked build audits inside DispatchMessageW itself; the ordinary build spends nothing there.
TEST_F(DispatchChecks, DispatchAuditsOnlyInTheCheckedBuild) {
  MSG msg{};
  msg.hwnd = parent_;
  msg.message = WM_NULL;
  auto dispatchBroken = [&] {
    Edit().anchor = Edit().text.length() + 1;
    DispatchMessageW(&msg);
    Edit().anchor = 0;
  };
  if (plat::user::ChecksEveryDispatch()) {
    EXPECT_DEATH(dispatchBroken(), "invariant broken after message 0x0000 .*selection lies beyond its text");
  } else {
    dispatchBroken();
    std::string why;
    EXPECT_TRUE(plat::user::InvariantsHold(&why)) << why;
  }
}

}  // namespace
