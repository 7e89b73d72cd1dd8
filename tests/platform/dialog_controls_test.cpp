// The static and button controls, and a seeded walk of random window-tree operations checked
// against a plain model after every step.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>
#include <string>

#include "../support/message_log.h"
#include "automation/automation.h"
#include "display/headless/headless.h"
#include "kernel/resources.h"
#include "user/window.h"

namespace {

// Works button and static controls with taps, single pointer events and messages, then compares
// their state with the WM_COMMAND messages that reached the parent. The Controls fixture gives
// each test a new parent window, whose procedure appends to the shared g_notes; SetUp empties that
// log. A separate test applies 400 random create, destroy, reparent and move operations, repeats
// their effect in a map from window to parent, and compares the two after each step.
msglog::MessageLog g_notes;  // the WM_COMMAND notifications the parent received

// Records the command and still passes it on. The first field of an entry stays empty, so the
// expected lists below start with "" as well.
LRESULT CALLBACK ParentProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) g_notes.Add({"", msg, wParam, lParam});
  return DefWindowProcW(h, msg, wParam, lParam);
}

class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = u"ControlsParent";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    // The class outlives a test, so from the second test on this call finds the name taken and
    // fails; the result is ignored because the class is the same.
    RegisterClassW(&wc);
    parent = CreateWindowExW(0, u"ControlsParent", u"P", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    g_notes.clear();
  }
  // Destroying the parent destroys its child controls too, so the tests do not remove them.
  void TearDown() override { DestroyWindow(parent); }
  // The id picks the row: id 3 gives y = 20 + 60 * 3 = 200. Ids that differ by five would land on
  // top of each other.
  HWND Button(DWORD type, int id, const char16_t* text = u"Button") {
    return CreateWindowExW(0, u"BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | type, 20, 20 + 60 * (id % 5), 200,
                           50, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
  // In screen coordinates, which is what injected pointer events and Tap take.
  POINT Center(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // Sends one pointer event, not a whole click, so a test can look at the button between press,
  // move and release.
  void Press(plat::display::InputEvent::Kind kind, POINT p) {
    plat::display::InputEvent ev;
    ev.kind = kind;
    ev.x = p.x, ev.y = p.y;
    plat::display::Headless()->Inject(ev);
    plat::automation::PumpUntilIdle();
  }
  HWND parent = nullptr;
};

TEST_F(Controls, CheckBoxesKeepTheirStateAndNotify) {
  HWND autoBox = Button(BS_AUTOCHECKBOX, 1);
  HWND plainBox = Button(BS_CHECKBOX, 2);
  HWND push = Button(BS_PUSHBUTTON, 3);
  EXPECT_EQ(SendMessageW(autoBox, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  SendMessageW(autoBox, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessageW(autoBox, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_TRUE(g_notes.empty());  // setting the state is no click
  plat::automation::Tap(Center(autoBox).x, Center(autoBox).y);
  EXPECT_EQ(SendMessageW(autoBox, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // The tap sends a notification but leaves the state alone, as BS_CHECKBOX does not toggle
  // itself.
  plat::automation::Tap(Center(plainBox).x, Center(plainBox).y);
  EXPECT_EQ(SendMessageW(plainBox, BM_GETCHECK, 0, 0), BST_UNCHECKED);  // the parent decides
  SendMessageW(push, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessageW(push, BM_GETCHECK, 0, 0), BST_UNCHECKED);  // push buttons have no check
  SendMessageW(autoBox, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageW(autoBox, BM_GETCHECK, 0, 0), BST_CHECKED);
  // Two clicks on box 1 (the tap and BM_CLICK) and one on box 2; the BM_SETCHECK calls add
  // nothing.
  ASSERT_MESSAGES(g_notes, {{"", WM_COMMAND, MAKEWPARAM(1, BN_CLICKED)},
                            {"", WM_COMMAND, MAKEWPARAM(2, BN_CLICKED)},
                            {"", WM_COMMAND, MAKEWPARAM(1, BN_CLICKED)}});
}

TEST_F(Controls, APressCountsOnlyWhenReleasedInside) {
  HWND push = Button(BS_DEFPUSHBUTTON, 4, u"OK");
  POINT c = Center(push);
  Press(plat::display::InputEvent::ButtonDown, c);
  EXPECT_TRUE(SendMessageW(push, BM_GETSTATE, 0, 0) & BST_PUSHED);
  EXPECT_EQ(GetFocus(), push);
  // The button is 50 high, so 200 below its centre is well outside it.
  POINT out{c.x, c.y + 200};
  Press(plat::display::InputEvent::Motion, out);
  EXPECT_FALSE(SendMessageW(push, BM_GETSTATE, 0, 0) & BST_PUSHED);
  Press(plat::display::InputEvent::ButtonUp, out);
  EXPECT_TRUE(g_notes.empty()) << "released outside: no click";
  // The capture must end even when the release is outside, or the button would keep receiving the
  // pointer's messages.
  EXPECT_EQ(GetCapture(), nullptr);
  plat::automation::Tap(c.x, c.y);
  ASSERT_MESSAGES(g_notes, {{"", WM_COMMAND, MAKEWPARAM(4, BN_CLICKED)}});
  // Space on the focused button clicks it too; disabled, nothing.
  plat::automation::PressKey(VK_SPACE);
  // One notification from the tap and one from the space key; the count must stay at 2 once the
  // button is disabled.
  EXPECT_EQ(g_notes.size(), 2u);
  EnableWindow(push, FALSE);
  plat::automation::Tap(c.x, c.y);
  SendMessageW(push, BM_CLICK, 0, 0);
  EXPECT_EQ(g_notes.size(), 2u);
  EXPECT_EQ(SendMessageW(push, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, DLGC_DEFPUSHBUTTON);
}

TEST_F(Controls, StaticsShowTextAndIcons) {
  HWND label = CreateWindowExW(0, u"static", u"&Name", WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 10, 200, 40, parent,
                               nullptr, nullptr, nullptr);
  // A text that starts with 0xFFFF names a resource by number, here 101, looked up in the module
  // passed as the instance.
  const char16_t ordinal[] = {0xFFFF, 101, 0};
  HWND icon = CreateWindowExW(0, u"STATIC", ordinal, WS_CHILD | WS_VISIBLE | SS_ICON, 10, 60, 10, 10, parent, nullptr,
                              plat::resources::ModuleHandle(), nullptr);
  ASSERT_TRUE(label && icon);
  EXPECT_EQ(SendMessageW(label, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  EXPECT_NE(SendMessageW(icon, STM_GETICON, 0, 0), 0);
  RECT r;
  GetClientRect(icon, &r);
  EXPECT_EQ(r.right, GetSystemMetrics(SM_CXICON));  // sized to its icon
  WCHAR buf[8];
  // All five characters of "&Name" count: the ampersand is hidden in drawing but stays in the
  // window text.
  EXPECT_EQ(GetWindowTextW(label, buf, 8), 5);
  plat::automation::PumpUntilIdle();
  // Something dark was drawn where the label's text is.
  auto px = plat::automation::ScreenPixels();
  GetWindowRect(label, &r);
  // The pixels lie row by row, SM_CXSCREEN to a row, so (x, y) is at y * width + x. A pixel counts
  // as dark when its lowest byte is under 0x80.
  int dark = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      dark += (px[static_cast<size_t>(y) * GetSystemMetrics(SM_CXSCREEN) + x] & 0xFF) < 0x80;
  EXPECT_GT(dark, 20);
}

// --- random operations on the window tree, against a plain model ---

LRESULT CALLBACK Quiet(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

TEST(WindowTree, RandomOperationsKeepTheTreeAndTheModelEqual) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Quiet;
  wc.lpszClassName = u"TreeNode";
  RegisterClassW(&wc);
  // A fixed seed gives the same sequence of numbers on each run.
  std::mt19937 rng(20261222);
  std::map<HWND, HWND> parentOf;  // the model: every live window and its parent (nullptr: top-level)
  auto alive = [&] {
    std::vector<HWND> v;
    for (auto& [h, p] : parentOf) v.push_back(h);
    return v;
  };
  // Removes a window and all its descendants from the model. The map is ordered by handle, not by
  // depth, so a grandchild may be visited before its parent is marked; the passes repeat until one
  // adds nothing.
  auto dropSubtree = [&](HWND h) {
    std::set<HWND> gone{h};
    for (bool grew = true; grew;) {
      grew = false;
      for (auto& [c, p] : parentOf)
        if (p && gone.count(p) && !gone.count(c)) gone.insert(c), grew = true;
    }
    for (HWND g : gone) parentOf.erase(g);
  };
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    std::vector<HWND> live = alive();
    int op = static_cast<int>(rng() % 5);
    // Creates on 0 and 1, two cases in five. An empty list forces a create, which also keeps the
    // other branches from taking a remainder by zero.
    if (live.empty() || op <= 1) {
      HWND p = live.empty() || rng() % 3 == 0 ? nullptr : live[rng() % live.size()];
      HWND h = CreateWindowExW(0, u"TreeNode", u"n", (p ? WS_CHILD : WS_POPUP) | WS_VISIBLE, static_cast<int>(rng() % 50),
                               static_cast<int>(rng() % 50), 40, 40, p, nullptr, nullptr, nullptr);
      ASSERT_TRUE(h);
      parentOf[h] = p;
    } else if (op == 2) {
      HWND h = live[rng() % live.size()];
      EXPECT_TRUE(DestroyWindow(h));
      dropSubtree(h);
    } else if (op == 3) {
      HWND h = live[rng() % live.size()];
      HWND p = live[rng() % live.size()];
      // Worked out before SetParent changes the tree. A window cannot go under itself or its own
      // descendant; the call must then return null, and the model stays as it was.
      bool cycle = p == h || IsChild(h, p);
      HWND r = SetParent(h, p);
      if (cycle) {
        EXPECT_EQ(r, nullptr);
      } else {
        parentOf[h] = p;
      }
    } else {
      HWND h = live[rng() % live.size()];
      MoveWindow(h, static_cast<int>(rng() % 100), static_cast<int>(rng() % 100), static_cast<int>(rng() % 80),
                 static_cast<int>(rng() % 80), TRUE);
      // Pumping only about half the time lets later operations also meet windows with work still
      // pending.
      if (rng() % 2) plat::automation::PumpUntilIdle();
    }
    std::string why;
    ASSERT_TRUE(plat::user::TreeOk(&why)) << why;
    for (auto& [h, p] : parentOf) {
      ASSERT_TRUE(IsWindow(h));
      // For a window without WS_CHILD, GetParent can return an owner, so such a window is taken as
      // top-level.
      HWND actual = (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr;
      EXPECT_EQ(actual, p);
    }
  }
  // alive() returns a copy, and destroying one window takes its children along, so a later handle
  // in the list may already be gone.
  for (HWND h : alive())
    if (IsWindow(h)) DestroyWindow(h);
  std::string why;
  EXPECT_TRUE(plat::user::TreeOk(&why)) << why;
}

}  // namespace
