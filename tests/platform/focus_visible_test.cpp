// Every control that takes the focus shows it: the control is pictured without and with the
// focus, and the pictures must differ.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <windows.h>

#include <commdlg.h>

#include <string>
#include <vector>

#include "../support/test_support.h"
#include "automation/automation.h"
#include "dialogs/filedialog_controls.h"
#include "kernel/paths.h"

namespace am = plat::automation;

namespace {

// Compares screen pixels of a control before and after it gets the focus, and for owner-drawn
// lists looks at the item states sent to the parent. The fixture makes a parent window and a spare
// button that holds the focus whenever the control under test should not. Picture lets pending
// painting finish before it reads the screen, so a focus change has to come before the call that
// is meant to show it. ParentProc gathers the item states in a global vector, which a test clears
// before the redraw it wants to count.
std::vector<UINT> g_drawStates;  // itemState of each WM_DRAWITEM for the focused item's row

LRESULT CALLBACK ParentProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DRAWITEM) {
    auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    // Paints the background and nothing else, so a focus mark has to be judged from the recorded
    // state, not from pixels.
    FillRect(dis->hDC, &dis->rcItem, GetSysColorBrush(COLOR_WINDOW));
    // Adds one entry for each item drawn, with or without the focus, so the size of the vector is
    // the number of items drawn.
    g_drawStates.push_back(dis->itemState);
    return TRUE;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

// The pixels of a window as it is on the screen now.
std::vector<uint32_t> Picture(HWND h) {
  am::PumpUntilIdle();
  std::vector<uint32_t> screen = am::ScreenPixels();
  int sw = GetSystemMetrics(SM_CXSCREEN), shh = GetSystemMetrics(SM_CYSCREEN);
  // The loop below indexes the pixels as rows of sw, which holds only if the picture covers
  // exactly the whole screen.
  EXPECT_EQ(screen.size(), size_t(sw) * size_t(shh));
  RECT r;
  GetWindowRect(h, &r);
  std::vector<uint32_t> out;
  // Clips the window to the screen, so no pixel outside it is read. A window wholly off the screen
  // gives an empty picture.
  for (int y = std::max<int>(0, r.top); y < std::min<int>(shh, r.bottom); ++y)
    for (int x = std::max<int>(0, r.left); x < std::min<int>(sw, r.right); ++x) out.push_back(screen[size_t(y) * sw + x]);
  return out;
}

class FocusVisible : public ::testing::Test {
 protected:
  void SetUp() override {
    // A window class can be registered only once under its name in a process, while SetUp runs for
    // every test.
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = ParentProc;
      wc.lpszClassName = u"FocusVisibleParent";
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
      RegisterClassW(&wc);
      registered = true;
    }
    parent = CreateWindowExW(0, u"FocusVisibleParent", u"P", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    // Sits at 300, 400, clear of the tested controls, which start at 20, 20 and are at most 200 by
    // 200. Its own focus mark therefore stays out of their pictures.
    other = CreateWindowExW(0, u"button", u"Other", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 300, 400, 100, 40, parent,
                            nullptr, nullptr, nullptr);
    SetFocus(other);
  }
  // Destroying the parent takes its child controls with it.
  void TearDown() override { DestroyWindow(parent); }
  HWND parent = nullptr, other = nullptr;
};

TEST_F(FocusVisible, EveryControlThatTakesTheFocusShowsIt) {
  // A negative item count means that many entries with one of them selected, so -4 adds four and
  // selects the second.
  struct Case {
    const char* what;
    const char16_t* cls;
    const char16_t* text;
    DWORD style;
    int w, h, items;
  } cases[] = {
      {"check box with its label apart", u"button", u"Check1", BS_AUTOCHECKBOX, 18, 18, 0},
      {"check box with a label", u"button", u"Match case", BS_AUTOCHECKBOX, 200, 30, 0},
      {"radio button", u"button", u"Choice", BS_AUTORADIOBUTTON, 200, 30, 0},
      {"push button", u"button", u"Cancel", BS_PUSHBUTTON, 120, 40, 0},
      {"list box", u"listbox", u"", LBS_NOTIFY | WS_BORDER, 200, 150, 4},
      {"list box with a selection", u"listbox", u"", LBS_NOTIFY | WS_BORDER, 200, 150, -4},
      {"empty list box", u"listbox", u"", LBS_NOTIFY | WS_BORDER, 200, 150, 0},
      {"extended list box", u"listbox", u"", LBS_EXTENDEDSEL | WS_BORDER, 200, 150, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND h = CreateWindowExW(0, c.cls, c.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | c.style, 20, 20, c.w, c.h, parent,
                             nullptr, nullptr, nullptr);
    ASSERT_TRUE(h);
    int items = c.items < 0 ? -c.items : c.items;
    for (int i = 0; i < items; ++i) SendMessageW(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"entry"));
    if (c.items < 0) SendMessageW(h, LB_SETCURSEL, 1, 0);
    std::vector<uint32_t> without = Picture(h);
    SetFocus(h);
    std::vector<uint32_t> with = Picture(h);
    // Two empty pictures would say nothing about the focus, so the control must really be on the
    // screen.
    ASSERT_FALSE(without.empty());
    EXPECT_NE(without, with) << "the focus does not show";
    SetFocus(other);
    // An exact match, so any trace of the focus mark left behind fails here.
    EXPECT_EQ(Picture(h), without) << "and goes away with it";
    DestroyWindow(h);
  }
}

TEST_F(FocusVisible, OwnerDrawnListsAreToldWhichItemHasTheFocus) {
  HWND lb = CreateWindowExW(0, u"listbox", u"", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 20, 20,
                            200, 200, parent, nullptr, nullptr, nullptr);
  for (int i = 0; i < 3; ++i) SendMessageW(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x"));
  // Puts the caret on the last item. The flag is expected on one item only, and only while the
  // list has the focus.
  SendMessageW(lb, LB_SETCARETINDEX, 2, 0);
  struct Step {
    bool focus;
    int withFocusFlag;  // items drawn with ODS_FOCUS
  } steps[] = {{false, 0}, {true, 1}, {false, 0}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.focus);
    SetFocus(s.focus ? lb : other);
    am::PumpUntilIdle();
    // Painting caused by the focus change is finished and thrown away first. The redraw forced
    // next then draws the three items once each.
    g_drawStates.clear();
    InvalidateRect(lb, nullptr, TRUE);
    am::PumpUntilIdle();
    int flagged = 0;
    for (UINT st : g_drawStates) flagged += (st & ODS_FOCUS) != 0;
    EXPECT_EQ(g_drawStates.size(), 3u);
    EXPECT_EQ(flagged, s.withFocusFlag);
  }
}

TEST_F(FocusVisible, TheFileDialogsListShowsTheFocus) {
  std::string root = TestRoot() + "/focusdocs";
  mkdir(root.c_str(), 0700);
  PutFileContents(root + "/a.txt", "a");
  PutFileContents(root + "/b.txt", "b");
  std::u16string proposed = plat::paths::ToDevice(root) + u"\\a.txt";
  WCHAR buf[260] = {};
  std::copy(proposed.begin(), proposed.end(), buf);
  bool looked = false;
  am::OnDialog([&](HWND dlg) {
    HWND list = GetDlgItem(dlg, plat::filedialog::kIdList);
    ASSERT_TRUE(list);
    // If the list already had the focus, both pictures would show it and the comparison would
    // prove nothing.
    ASSERT_NE(GetFocus(), list);
    std::vector<uint32_t> without = Picture(list);
    SetFocus(list);
    EXPECT_NE(Picture(list), without);
    // A failed ASSERT leaves only the callback, so this flag shows that the comparison was
    // reached.
    looked = true;
    // Ends the dialog as cancelled, which is why the call below returns false.
    EndDialog(dlg, IDCANCEL);
  });
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = parent;
  ofn.lpstrFilter = u"Text (*.txt)\0*.txt\0";
  ofn.lpstrFile = buf;
  ofn.nMaxFile = 260;
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_TRUE(looked);
}

}  // namespace
