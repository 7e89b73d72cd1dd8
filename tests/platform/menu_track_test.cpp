// Pop-up menus on screen: placement, choosing by stylus and keys, mnemonics, submenus,
// dismissing, TPM_RETURNCMD, and that keys do not reach other windows while a menu is open.
#include <gtest/gtest.h>
#include <windows.h>

#include "controls/menu_internal.h"
#include "shell_test_helpers.h"

using namespace shelltest;
namespace am = plat::automation;

namespace {

// Opens real pop-up menus and checks where they appear, what the call returns and which messages
// reach the owner. TrackPopupMenuEx returns only when the menu ends, so a scenario is queued with
// After beforehand, runs inside the menu's own loop and has to finish by choosing or dismissing,
// or the call would not come back. Keys posted by such a callback take effect after it returns,
// while a tap has done its work by the time Tap returns.
class MenuTrack : public ::testing::Test {
 public:
  // The log may hold messages of an earlier test, so it is emptied first. The tests rely on these
  // positions: 0 Undo, 1 separator, 2 Cut (checked), 3 Copy, 4 Paste (grayed), 5 Move, which opens
  // sub.
  void SetUp() override {
    Log().clear();
    owner = MakeRecorder();
    ASSERT_TRUE(owner);
    am::PumpUntilIdle();
    menu = CreatePopupMenu();
    sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 201, u"Page &Up\tCtrl+Up");
    AppendMenuW(sub, MF_STRING, 202, u"Page &Down\tCtrl+Down");
    AppendMenuW(menu, MF_STRING, 101, u"&Undo");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_CHECKED, 102, u"Cu&t");
    AppendMenuW(menu, MF_STRING, 103, u"&Copy");
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 104, u"&Paste");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"&Move");
  }
  // Destroying menu takes sub with it, since sub hangs on its last item; sub needs no call of its
  // own.
  void TearDown() override {
    DestroyMenu(menu);
    DestroyWindow(owner);
  }
  // The screen rectangle of item i of the open pop-up at level 0 (or 1 for the submenu).
  static RECT ItemRect(HWND popup, int index, const HMENU m) {
    RECT w;
    GetWindowRect(popup, &w);
    // Repeats the pop-up's own layout, so a change of its margins has to be made here too, or taps
    // hit the wrong row. For index 3 the top is this inset plus two items and one separator.
    int y = w.top + std::max(1, plat::user::Scale(1)) + plat::user::Scale(1);
    for (int i = 0; i < index; ++i)
      y += GetMenuItemID(m, i) == 0 ? plat::menus::SeparatorHeight() : plat::menus::ItemHeight();
    // Only id 0 means a separator; a submenu's -1 counts as a row of normal height.
    int h = GetMenuItemID(m, index) == 0 ? plat::menus::SeparatorHeight() : plat::menus::ItemHeight();
    return RECT{w.left + 4, y, w.right - 4, y + h};
  }
  // Callers should not lean on the order when two are open: the submenu test finds the second one
  // by its rectangle.
  static std::vector<HWND> Popups() {
    std::vector<HWND> out;
    for (const auto& w : plat::user::LocalTopLevels())
      if (w.visible && w.className == u"menupopup") out.push_back(w.hwnd);
    return out;
  }
  // Keys are addressed to the owner, not to the pop-up, so the open menu has to take them before
  // they are dispatched.
  void PostKey(UINT vk) { PostMessageW(owner, WM_KEYDOWN, vk, 0); }

  HWND owner = nullptr;
  HMENU menu = nullptr, sub = nullptr;
};

TEST_F(MenuTrack, TapChoosesAndTheCommandReachesTheOwner) {
  RECT placed{};
  After(50, [&] {
    auto p = Popups();
    ASSERT_EQ(p.size(), 1u);
    GetWindowRect(p[0], &placed);
    Shot("popup_menu.png");
    POINT c = CenterOf(ItemRect(p[0], 3, menu));  // "Copy"
    am::Tap(c.x, c.y);
  });
  BOOL r = TrackPopupMenuEx(menu, 0, 40, 120, owner, nullptr);
  EXPECT_TRUE(r);
  EXPECT_EQ(placed.left, 40);
  EXPECT_EQ(placed.top, 120);
  EXPECT_TRUE(Popups().empty());
  // The command may arrive only after the tracking call has returned, hence the wait.
  ASSERT_TRUE(PumpUntil([] { return !Commands().empty(); }, 3000));
  auto cmds = Commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(LOWORD(cmds[0].wParam), 103);
  // A zero high word and a zero lParam mark a command from a menu, not from an accelerator or a
  // control.
  EXPECT_EQ(HIWORD(cmds[0].wParam), 0);
  EXPECT_EQ(cmds[0].lParam, 0);
}

TEST_F(MenuTrack, DismissingSendsNothing) {
  struct Case {
    const char* how;
    std::function<void(MenuTrack&)> act;
  } cases[] = {
      {"tap outside", [](MenuTrack&) { am::Tap(plat::user::Scale(300), plat::user::Scale(300)); }},
      {"escape", [](MenuTrack& t) { t.PostKey(VK_ESCAPE); }},
      {"tap on a grayed item then outside",
       [](MenuTrack& t) {
         // Tapping a grayed item chooses nothing, so a second tap, in the work area's bottom left
         // corner, has to end the menu.
         POINT c = CenterOf(ItemRect(Popups()[0], 4, t.menu));
         am::Tap(c.x, c.y);
         am::Tap(2, plat::user::WorkArea().bottom - 2);
       }},
      {"tap on the separator then escape",
       [](MenuTrack& t) {
         POINT c = CenterOf(ItemRect(Popups()[0], 1, t.menu));
         am::Tap(c.x, c.y);
         t.PostKey(VK_ESCAPE);
       }},
  };
  for (auto& c : cases) {
    Log().clear();
    After(50, [&] { c.act(*this); });
    // Without TPM_RETURNCMD the result is TRUE whether or not an item was chosen; only the log
    // tells the two apart.
    EXPECT_TRUE(TrackPopupMenuEx(menu, 0, 10, 100, owner, nullptr)) << c.how;
    am::PumpUntilIdle();
    // Gives a late command time to arrive before the log is declared empty.
    plat::user::PumpWait(30);
    am::PumpUntilIdle();
    EXPECT_TRUE(Commands().empty()) << c.how;
    EXPECT_TRUE(Popups().empty()) << c.how;
  }
}

TEST_F(MenuTrack, ReturnCmdGivesTheIdAndPostsNothing) {
  After(50, [&] {
    PostKey(VK_DOWN);
    PostKey(VK_DOWN);  // skips the separator: "Cut"
    PostKey(VK_RETURN);
  });
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 10, 100, owner, nullptr), 102);
  After(50, [&] { PostKey(VK_ESCAPE); });
  // Zero means nothing was chosen.
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 10, 100, owner, nullptr), 0);
  am::PumpUntilIdle();
  EXPECT_TRUE(Commands().empty());
}

TEST_F(MenuTrack, KeysStayInTheMenu) {
  SetFocus(owner);
  After(50, [&] {
    // No item has S as its mnemonic, so the key must do nothing and leave the menu open for the
    // next one.
    PostKey('S');
    PostMessageW(owner, WM_CHAR, u'c', 0);  // mnemonic of "&Copy"
  });
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 10, 100, owner, nullptr), 103);
  am::PumpUntilIdle();
  for (const auto& s : Log()) EXPECT_NE(s.msg, static_cast<UINT>(WM_KEYDOWN)) << "a key reached the owner";
}

TEST_F(MenuTrack, SubmenusOpenToTheSideByStylusAndKeys) {
  RECT parentRect{}, subRect{};
  After(50, [&] {
    auto p = Popups();
    GetWindowRect(p[0], &parentRect);
    POINT c = CenterOf(ItemRect(p[0], 5, menu));  // "Move"
    am::Tap(c.x, c.y);
    p = Popups();
    ASSERT_EQ(p.size(), 2u);
    HWND second = nullptr;
    for (HWND h : p) {
      RECT r;
      GetWindowRect(h, &r);
      // The parent was measured before the tap, so the window with another rectangle is the
      // submenu.
      if (!EqualRect(&r, &parentRect)) second = h;
    }
    GetWindowRect(second, &subRect);
    POINT d = CenterOf(ItemRect(second, 1, sub));
    am::Tap(d.x, d.y);
  });
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 10, 100, owner, nullptr), 202);
  // Beside its item: to the right when it fits, else left, else against the screen edge.
  int sw = GetSystemMetrics(SM_CXSCREEN);
  EXPECT_TRUE(subRect.left >= parentRect.right - plat::user::Scale(4) || subRect.right <= parentRect.left + plat::user::Scale(4) ||
              subRect.right == sw);
  EXPECT_LE(subRect.right, sw);

  After(50, [&] {
    // The submenu opens with its first item highlighted, so a single Down reaches Page Down, 202.
    PostMessageW(owner, WM_CHAR, u'm', 0);  // opens "Move"
    PostKey(VK_DOWN);                      // second item of the submenu
    PostKey(VK_RETURN);
  });
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 10, 100, owner, nullptr), 202);

  // Shows that Left puts the highlight back on Move: two Ups from there reach Copy, 103.
  After(50, [&] {
    PostKey(VK_UP);     // wraps to "Move"
    PostKey(VK_RIGHT);  // opens it, first item
    PostKey(VK_LEFT);   // closes it again
    PostKey(VK_UP);     // "Paste": grayed items are highlighted but cannot be chosen
    PostKey(VK_UP);     // "Copy"
    PostKey(VK_RETURN);
  });
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 10, 100, owner, nullptr), 103);
}

// Key names start in one column, whatever their length.
TEST_F(MenuTrack, KeyNamesLineUpOnTheirLeft) {
  HMENU keys = CreatePopupMenu();
  AppendMenuW(keys, MF_STRING, 301, u"Page &Up\tCtrl+Up");
  AppendMenuW(keys, MF_STRING, 302, u"&Home\tCtrl+1");
  AppendMenuW(keys, MF_STRING, 303, u"Page &Down\tCtrl+Down");
  std::vector<int> starts;
  After(50, [&] {
    // The menu has to be painted before its pixels are read.
    am::PumpUntilIdle();
    HWND p = Popups()[0];
    RECT w;
    GetWindowRect(p, &w);
    std::vector<uint32_t> px = am::ScreenPixels();
    int sw = GetSystemMetrics(SM_CXSCREEN);
    for (int i = 0; i < 3; ++i) {
      RECT r = ItemRect(p, i, keys);
      // Columns holding ink; the key name begins after the widest blank run.
      std::vector<int> ink;
      // A column counts as ink once one pixel in it has a low byte under 0x60, so the scan leaves
      // the column at the first such pixel.
      for (int x = r.left; x < r.right; ++x)
        for (int y = r.top; y < r.bottom; ++y)
          if ((px[size_t(y) * sw + x] & 0xFF) < 0x60) {
            ink.push_back(x);
            break;
          }
      // Ink at columns 5, 6, 9, 30, 31 has steps of 1, 3, 21 and 1, so start becomes 30. This
      // holds while the space before the key names is wider than any blank inside a label. With
      // fewer than two inked columns start stays -1 and the test fails.
      int gap = 0, start = -1;
      for (size_t k = 1; k < ink.size(); ++k)
        if (ink[k] - ink[k - 1] > gap) gap = ink[k] - ink[k - 1], start = ink[k];
      starts.push_back(start);
    }
    PostKey(VK_ESCAPE);
  });
  TrackPopupMenuEx(keys, 0, 10, 100, owner, nullptr);
  DestroyMenu(keys);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_GT(starts[0], 0);
  EXPECT_EQ(starts[0], starts[1]);
  EXPECT_EQ(starts[0], starts[2]);
}

TEST_F(MenuTrack, KeptOnTheScreenNearItsEdges) {
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  RECT placed{};
  After(50, [&] {
    GetWindowRect(Popups()[0], &placed);
    PostKey(VK_ESCAPE);
  });
  // Three pixels from the corner there is no room, so the menu must be moved left until its right
  // edge meets the screen's.
  TrackPopupMenuEx(menu, 0, sw - 3, sh - 3, owner, nullptr);
  EXPECT_GE(placed.left, 0);
  EXPECT_GE(placed.top, 0);
  EXPECT_EQ(placed.right, sw);
  // Above the menu bar's strip, which stays visible.
  EXPECT_LE(placed.bottom, plat::user::WorkArea().bottom - plat::user::MenuBarHeight());
  EXPECT_GT(placed.right - placed.left, 0);
  (void)sh;
}

TEST_F(MenuTrack, ClosesWhenItsOwnerGoesOrTheProgramQuits) {
  HWND doomed = MakeRecorder();
  After(50, [&] { DestroyWindow(doomed); });
  EXPECT_TRUE(TrackPopupMenuEx(menu, 0, 10, 100, doomed, nullptr));
  EXPECT_TRUE(Popups().empty());

  // The quit message ends the menu and is left for the program's own loop.
  After(50, [] { PostQuitMessage(7); });
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 10, 100, owner, nullptr), 0);
  EXPECT_TRUE(Popups().empty());
  MSG msg;
  bool quit = false;
  // Empties the queue to find the quit message with its exit code 7, which also keeps it from
  // ending a later loop.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    if (msg.message == WM_QUIT) {
      quit = true;
      EXPECT_EQ(msg.wParam, 7u);
    }
  EXPECT_TRUE(quit);
  EXPECT_TRUE(Commands().empty());
}

// No callback is queued to dismiss a menu here, so each call must refuse at once, without opening
// one.
TEST_F(MenuTrack, RefusesBadArguments) {
  SetLastError(0);
  EXPECT_FALSE(TrackPopupMenuEx(nullptr, 0, 0, 0, owner, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
  EXPECT_FALSE(TrackPopupMenuEx(menu, 0, 0, 0, nullptr, nullptr));
  HMENU empty = CreatePopupMenu();
  EXPECT_FALSE(TrackPopupMenuEx(empty, 0, 0, 0, owner, nullptr));
  DestroyMenu(empty);
}

TEST_F(MenuTrack, ReleaseOfTheOpeningPressDoesNotChoose) {
  // The menu opens under a stylus that is still down (tap-and-hold): lifting it there
  // chooses nothing; the next tap does.
  int x = 20, y = plat::user::WorkArea().top + 40;
  Inject(plat::display::InputEvent::ButtonDown, x, y);
  // The press is handled before the menu exists; only its release, at 30 ms, falls to the menu,
  // and the check at 150 ms finds it still open.
  am::PumpUntilIdle();
  After(30, [&] { Inject(plat::display::InputEvent::ButtonUp, x + 2, y + 2); });
  After(150, [&] {
    EXPECT_EQ(Popups().size(), 1u);
    POINT c = CenterOf(ItemRect(Popups()[0], 2, menu));
    am::Tap(c.x, c.y);
  });
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, x, y, owner, nullptr), 102);
}

}  // namespace
