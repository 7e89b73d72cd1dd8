// The shell's menu bar: built from the program's definition and menu, along the bottom of the
// screen; its buttons drop their menus upward and a choice reaches the parent.
#include <gtest/gtest.h>
#include <windows.h>
#include <aygshell.h>

#include "controls/menu_internal.h"
#include "kernel/resources.h"
#include "shell_test_helpers.h"

using namespace shelltest;
namespace am = plat::automation;

namespace {

// Creates the shell's menu bar for a recorder window and drives it with taps and keys, checking
// where it lies, which popups open and which commands reach the parent. A tap on a button runs the
// menu's own loop and returns once the menu has closed. The steps to take while it is open are
// therefore queued with After first, and run as timers inside that loop. Choices are read back as
// WM_COMMAND entries in the shared log, which SetUp clears. The fixture owns the bar and its
// parent and destroys the bar first.
class MenuBar : public ::testing::Test {
 protected:
  void SetUp() override {
    Log().clear();
    RECT wa = plat::user::WorkArea();
    main = MakeRecorder(WS_POPUP | WS_VISIBLE, nullptr, 0, wa.top, wa.right, wa.bottom - wa.top - plat::user::MenuBarHeight());
    ASSERT_TRUE(main);
  }
  void TearDown() override {
    if (bar) DestroyWindow(bar);
    DestroyWindow(main);
  }
  bool Create(UINT id = 102, DWORD flags = 0) {
    SHMENUBARINFO mbi;
    memset(&mbi, 0, sizeof mbi);
    mbi.cbSize = sizeof mbi;
    mbi.hwndParent = main;
    mbi.dwFlags = flags;
    mbi.nToolBarId = id;
    mbi.hInstRes = plat::resources::ModuleHandle();
    BOOL ok = SHCreateMenuBar(&mbi);
    // Stored even when creation fails; the record was zeroed, so a failed call that sets no window
    // leaves bar null and TearDown skips it.
    bar = mbi.hwndMB;
    return ok;
  }
  static std::vector<HWND> Popups() {
    std::vector<HWND> out;
    for (const auto& w : plat::user::LocalTopLevels())
      if (w.visible && w.className == u"menupopup") out.push_back(w.hwnd);
    return out;
  }
  // The centre of button i, in screen pixels (buttons are laid out from the left).
  POINT Button(int i) {
    RECT r{};
    EXPECT_TRUE(plat::menus::MenuBarButtonRect(bar, i, r));
    return CenterOf(r);
  }
  // Finds the middle of an entry by adding up heights from the popup's top edge, past the border
  // and a small margin. Separators count in index but are lower than items; they are known by
  // their id of 0. For index 4 the heights of entries 0 to 3 are added, then half an item.
  static POINT Item(HWND popup, HMENU m, int index) {
    RECT w;
    GetWindowRect(popup, &w);
    int y = w.top + std::max(1, plat::user::Scale(1)) + plat::user::Scale(1);
    for (int i = 0; i < index; ++i)
      y += GetMenuItemID(m, i) == 0 ? plat::menus::SeparatorHeight() : plat::menus::ItemHeight();
    return POINT{(w.left + w.right) / 2, y + plat::menus::ItemHeight() / 2};
  }
  HWND main = nullptr, bar = nullptr;
};

TEST_F(MenuBar, LiesAlongTheBottomOwnedByItsParent) {
  ASSERT_TRUE(Create());
  ASSERT_TRUE(IsWindow(bar));
  EXPECT_TRUE(IsWindowVisible(bar));
  LONG style = GetWindowLongW(bar, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_TRUE(style & WS_VISIBLE);
  EXPECT_EQ(GetWindow(bar, GW_OWNER), main);
  RECT r;
  GetWindowRect(bar, &r);
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, sw);
  EXPECT_EQ(r.bottom, sh);
  EXPECT_EQ(r.bottom - r.top, plat::user::MenuBarHeight());
  EXPECT_EQ(r.bottom - r.top, plat::user::Scale(26));
}

TEST_F(MenuBar, FailsWhenTheDefinitionOrItsMenuCannotBeRead) {
  SetLastError(0);
  EXPECT_FALSE(Create(4242));
  EXPECT_EQ(bar, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  SHMENUBARINFO mbi{};
  EXPECT_FALSE(SHCreateMenuBar(nullptr));
  mbi.cbSize = sizeof mbi;
  mbi.nToolBarId = 102;
  EXPECT_FALSE(SHCreateMenuBar(&mbi));  // no parent
  mbi.hwndParent = main;
  mbi.hInstRes = plat::resources::ModuleHandle();
  mbi.cbSize = 8;
  EXPECT_FALSE(SHCreateMenuBar(&mbi));  // not the record
  // Nine fields of four bytes each make 36, the size of the record where handles are 32 bits wide.
  mbi.cbSize = 36;                      // the device's size of it
  EXPECT_TRUE(SHCreateMenuBar(&mbi));
  DestroyWindow(mbi.hwndMB);
}

TEST_F(MenuBar, ButtonsDropTheirMenusUpwardAndChoicesReachTheParent) {
  ASSERT_TRUE(Create());
  am::PumpUntilIdle();
  RECT barRect;
  GetWindowRect(bar, &barRect);
  RECT dropped{};
  // Queued before the tap on the button, which does not return while the menu is open.
  After(60, [&] {
    auto p = Popups();
    ASSERT_EQ(p.size(), 1u);
    GetWindowRect(p[0], &dropped);
    // The menu is loaded a second time only to measure it: Item needs the entry ids to tell
    // separators from items.
    HMENU edit = GetSubMenu(LoadMenuW(plat::resources::ModuleHandle(), MAKEINTRESOURCEW(102)), 0);
    POINT c = Item(p[0], edit, 4);  // "Select All"
    am::Tap(c.x, c.y);
  });
  POINT b = Button(0);
  am::Tap(b.x, b.y);
  // The popup's lower edge meets the bar's upper edge, which shows that it opened upward.
  EXPECT_EQ(dropped.bottom, barRect.top);
  EXPECT_EQ(dropped.left, 0);
  ASSERT_TRUE(PumpUntil([] { return !Commands().empty(); }, 3000));
  EXPECT_EQ(LOWORD(Commands()[0].wParam), 40013);
}

TEST_F(MenuBar, SubmenuChoiceFromTheSecondButtonAndScreenshot) {
  ASSERT_TRUE(Create());
  am::PumpUntilIdle();
  After(60, [&] {
    HMENU all = LoadMenuW(plat::resources::ModuleHandle(), MAKEINTRESOURCEW(102));
    HMENU menu = GetSubMenu(all, 1);
    auto p = Popups();
    ASSERT_EQ(p.size(), 1u);
    POINT tools = Item(p[0], menu, 2);
    am::Tap(tools.x, tools.y);
    auto q = Popups();
    ASSERT_EQ(q.size(), 2u);
    // The order of the two popups in the list is not assumed; the submenu is the one that was not
    // there before.
    HWND subPopup = q[0] == p[0] ? q[1] : q[0];
    Shot("menubar_dropdown.png");
    POINT about = Item(subPopup, GetSubMenu(menu, 2), 2);
    am::Tap(about.x, about.y);
  });
  POINT b = Button(1);
  am::Tap(b.x, b.y);
  ASSERT_TRUE(PumpUntil([] { return !Commands().empty(); }, 3000));
  EXPECT_EQ(LOWORD(Commands()[0].wParam), 40039);
}

TEST_F(MenuBar, TappingTheOtherButtonSwitchesMenusAndOutsideCloses) {
  ASSERT_TRUE(Create());
  am::PumpUntilIdle();
  int opened = 0;
  // Runs in the loop of the first menu. The second step, at 400 ms, finds the menu of the other
  // button open and taps away from it.
  After(60, [&] {
    ++opened;
    POINT other = Button(1);
    am::Tap(other.x, other.y);  // closes "Edit", opens "Menu"
  });
  After(400, [&] {
    ++opened;
    am::Tap(plat::user::Scale(200), plat::user::Scale(100));  // outside: closes
  });
  POINT b = Button(0);
  am::Tap(b.x, b.y);
  am::PumpUntilIdle();
  EXPECT_EQ(opened, 2);
  EXPECT_TRUE(Popups().empty());
  EXPECT_TRUE(Commands().empty());
}

TEST_F(MenuBar, NeverTakesActivationOrFocusFromItsParent) {
  ASSERT_TRUE(Create());
  SetActiveWindow(main);
  SetFocus(main);
  am::PumpUntilIdle();
  ASSERT_EQ(GetActiveWindow(), main);
  std::vector<HWND> activeWhileOpen;
  After(60, [&] {
    activeWhileOpen.push_back(GetActiveWindow());
    // The key goes to the parent, which keeps the focus while the menu is open; the menu's loop
    // has to pick it up from there and close.
    PostMessageW(main, WM_KEYDOWN, VK_ESCAPE, 0);
  });
  POINT b = Button(0);
  am::Tap(b.x, b.y);
  am::PumpUntilIdle();
  ASSERT_EQ(activeWhileOpen.size(), 1u);
  EXPECT_EQ(activeWhileOpen[0], main);
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(GetFocus(), main);
  EXPECT_TRUE(Commands().empty());
}

TEST_F(MenuBar, StaysAlongTheBottomWhenTheScreenChangesSize) {
  ASSERT_TRUE(Create());
  for (auto [w, h] : {std::pair{600, 800}, std::pair{400, 500}}) {
    plat::display::InputEvent ev;
    ev.kind = plat::display::InputEvent::Resize;
    ev.width = w;
    ev.height = h;
    plat::display::Headless()->Inject(ev);
    am::PumpUntilIdle();
    // Makes sure the new screen size is in force before the bar is measured against it.
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), w);
    RECT r;
    GetWindowRect(bar, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, w);
    EXPECT_EQ(r.bottom, h);
    EXPECT_EQ(r.bottom - r.top, plat::user::MenuBarHeight());
  }
}

TEST_F(MenuBar, FromAMenuGivenDirectlyOrEmpty) {
  ASSERT_TRUE(Create(102, SHCMBF_HMENU));  // one drop-down per top-level entry of menu 102
  RECT r;
  EXPECT_TRUE(plat::menus::MenuBarButtonRect(bar, 1, r));
  EXPECT_FALSE(plat::menus::MenuBarButtonRect(bar, 2, r));
  // With nothing selected yet, Up goes to the last entry and Return chooses it, so no item
  // position has to be worked out.
  After(60, [&] { PostMessageW(main, WM_KEYDOWN, VK_UP, 0); PostMessageW(main, WM_KEYDOWN, VK_RETURN, 0); });
  POINT b = Button(1);
  am::Tap(b.x, b.y);
  ASSERT_TRUE(PumpUntil([] { return !Commands().empty(); }, 3000));
  EXPECT_EQ(LOWORD(Commands()[0].wParam), 40030);  // "Exit", the last item of "Menu"
  // Create overwrites bar, so the first one must be destroyed here or TearDown would no longer
  // reach it.
  DestroyWindow(bar);
  // An empty bar needs no definition, so id 0 succeeds and there is no button 0 to measure.
  ASSERT_TRUE(Create(0, SHCMBF_EMPTYBAR));
  EXPECT_TRUE(IsWindowVisible(bar));
  EXPECT_FALSE(plat::menus::MenuBarButtonRect(bar, 0, r));
}

TEST_F(MenuBar, DoesNothingWhileItsParentIsDisabled) {
  ASSERT_TRUE(Create());
  EnableWindow(main, FALSE);  // as under a modal dialog or message box
  int opened = 0;
  After(60, [&] {
    opened = static_cast<int>(Popups().size());
    // If a menu did open, Escape closes it, so that the tap returns and the test fails on its
    // count and does not hang.
    PostMessageW(main, WM_KEYDOWN, VK_ESCAPE, 0);
  });
  POINT b = Button(0);
  am::Tap(b.x, b.y);
  // No menu loop runs here, so the tap can return before the 60 ms have passed. Waiting until no
  // timer is pending lets the callback set opened while that local still exists.
  PumpUntil([&] { return plat::user::NextTimerDelayMs() < 0; }, 2000);
  EXPECT_EQ(opened, 0);
  EnableWindow(main, TRUE);
}

TEST_F(MenuBar, TappingTheOpenButtonAgainClosesItsMenu) {
  ASSERT_TRUE(Create());
  am::PumpUntilIdle();
  size_t seen = 0;
  After(60, [&] {
    seen = Popups().size();
    POINT same = Button(0);
    am::Tap(same.x, same.y);
  });
  POINT b = Button(0);
  am::Tap(b.x, b.y);  // returns once the menu is closed
  EXPECT_EQ(seen, 1u);
  EXPECT_TRUE(Popups().empty());
  EXPECT_TRUE(Commands().empty());
}

TEST_F(MenuBar, DestroyedWithItsWindowAndMenus) {
  ASSERT_TRUE(Create());
  HWND b = bar;
  EXPECT_TRUE(DestroyWindow(b));
  // Cleared so that TearDown does not destroy the same window again.
  bar = nullptr;
  EXPECT_FALSE(IsWindow(b));
}

}  // namespace
