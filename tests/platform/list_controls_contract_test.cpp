// List boxes and combo boxes as a Win32 program drives them: multiple and extended selection
// with their caret and anchor, LB_ITEMFROMPOINT, LB_DIR, combo item heights, the drop-down's
// height, when CBN_SELCHANGE comes, GetComboBoxInfo. Tables of messages and answers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "../support/test_support.h"
#include "automation/automation.h"
#include "user/wm_internal.h"

namespace am = plat::automation;

namespace {

// One WM_COMMAND from a control, caught while the control is still inside its SendMessage to the
// parent. The combo box is questioned at that very moment, because afterwards only the final state
// could be read.
struct Note {
  WORD code;
  std::u16string fieldText;  // a combo box's window text when the note came
  // Holds CB_GETCURSEL for a combo box only. A list box leaves it at 0, which then does not mean
  // the first item.
  LRESULT cursel;
};
// Global because a window procedure has no way to the fixture. SetUp empties it for each test, and
// tests that loop over cases empty it again themselves.
std::vector<Note> g_notes;

LRESULT CALLBACK ParentProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A nonzero lParam is the control's handle. Menu and accelerator commands carry zero there and
  // go on to DefWindowProcW.
  if (msg == WM_COMMAND && lParam) {
    HWND ctl = reinterpret_cast<HWND>(lParam);
    WCHAR cls[16] = {};
    GetClassNameW(ctl, cls, 16);
    Note n{HIWORD(wParam), {}, 0};
    if (std::u16string(cls) == u"combobox") {
      WCHAR buf[64] = {};
      GetWindowTextW(ctl, buf, 64);
      n.fieldText = buf;
      // This goes back into the combo box while it is still notifying, so the answer shows whether
      // the new selection was stored before the note was sent.
      n.cursel = SendMessageW(ctl, CB_GETCURSEL, 0, 0);
    }
    g_notes.push_back(n);
    return 0;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

class ListContract : public ::testing::Test {
 protected:
  void SetUp() override {
    // The class belongs to the process and not to the fixture object, and registering the same
    // name twice fails. The flag is therefore static, and the derived combo fixture shares it
    // through this SetUp.
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = ParentProc;
      wc.lpszClassName = u"ListContractParent";
      RegisterClassW(&wc);
      registered = true;
    }
    parent = CreateWindowExW(0, u"ListContractParent", u"P", WS_VISIBLE, 0, 0, 400, 600, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_TRUE(parent);
    // Emptied only after the parent exists, so nothing recorded earlier reaches the test body.
    g_notes.clear();
  }
  // Destroying the parent also destroys its child windows, so a test may leave its lists open.
  void TearDown() override { DestroyWindow(parent); }
  // Makes a child list with the texts "item A", "item B" and so on; the default ten end at "item
  // J". A height of 0 stands for 200 scaled units. LBS_NOINTEGRALHEIGHT keeps the list from
  // rounding its height to whole rows, which the point tests depend on.
  HWND List(DWORD style, int items = 10, int h = 0) {
    HWND lb = CreateWindowExW(0, u"listbox", u"", WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | style,
                              10, 10, 200, h ? h : plat::user::Scale(200), parent, reinterpret_cast<HMENU>(7), nullptr,
                              nullptr);
    for (int i = 0; i < items; ++i) {
      std::u16string t = u"item " + std::u16string(1, char16_t(u'A' + i));
      SendMessageW(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
    }
    return lb;
  }
  // Asks item by item through LB_GETSEL, which works for single and multiple selection alike. The
  // test is "> 0" because LB_ERR is negative and would otherwise count as selected.
  static std::vector<int> Selected(HWND lb) {
    std::vector<int> out;
    int n = int(SendMessageW(lb, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
      if (SendMessageW(lb, LB_GETSEL, i, 0) > 0) out.push_back(i);
    return out;
  }
  // Sends the mouse messages straight to the list at the middle of the item's row: a row from 40
  // to 60 is hit at y = 50. Shift and Ctrl travel only in wParam, as no key state is set. The item
  // has to be scrolled into view, or the point falls outside the window.
  static void Click(HWND lb, int item, WPARAM keys = 0) {
    RECT r;
    SendMessageW(lb, LB_GETITEMRECT, item, reinterpret_cast<LPARAM>(&r));
    LPARAM at = MAKELPARAM(5, (r.top + r.bottom) / 2);
    SendMessageW(lb, WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
    SendMessageW(lb, WM_LBUTTONUP, keys, at);
  }
  HWND parent = nullptr;
};

TEST_F(ListContract, ANewListBoxHasItsCaretAndAnchorOnTheFirstItem) {
  struct Case {
    DWORD style;
    // With multiple selection LB_GETCURSEL answers with the caret index, so 0 is expected even
    // from an empty list with nothing selected. A single-selection list answers LB_ERR instead.
    LRESULT cursel;
  } cases[] = {{0, LB_ERR}, {LBS_MULTIPLESEL, 0}, {LBS_EXTENDEDSEL, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    for (int items : {0, 5}) {
      HWND lb = List(c.style, items);
      EXPECT_EQ(SendMessageW(lb, LB_GETCARETINDEX, 0, 0), 0);
      EXPECT_EQ(SendMessageW(lb, LB_GETANCHORINDEX, 0, 0), 0);
      EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), c.cursel) << "no selection";
      DestroyWindow(lb);
    }
  }
}

TEST_F(ListContract, MultipleSelectionMessages) {
  for (DWORD style : {DWORD(LBS_MULTIPLESEL), DWORD(LBS_EXTENDEDSEL)}) {
    SCOPED_TRACE(style);
    HWND lb = List(style);
    // The rows run in order on one list, each starting from what the row before left. Taking 4 out
    // of {3, 4, 5} leaves {3, 5}, LB_SELITEMRANGEEX 7, 8 adds two more, and 8, 5 then clears 5 to
    // 8, leaving {3}. Refused messages repeat the earlier set to show that they changed nothing,
    // so a row cannot be moved or dropped alone.
    struct Step {
      UINT msg;
      WPARAM wParam;
      LPARAM lParam;
      LRESULT want;
      std::vector<int> selected;
    } steps[] = {
        {LB_SETSEL, TRUE, 2, 0, {2}},
        {LB_SETSEL, TRUE, -1, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {LB_SETSEL, FALSE, -1, 0, {}},
        {LB_SELITEMRANGE, TRUE, MAKELPARAM(3, 5), 0, {3, 4, 5}},
        {LB_SELITEMRANGE, FALSE, MAKELPARAM(4, 4), 0, {3, 5}},
        {LB_SELITEMRANGEEX, 7, 8, 0, {3, 5, 7, 8}},
        {LB_SELITEMRANGEEX, 8, 5, 0, {3}},  // first above last: taken out of the selection
        {LB_SETSEL, TRUE, 10, LB_ERR, {3}},
        {LB_SETCURSEL, 1, 0, LB_ERR, {3}},  // single selection only
        {LB_SETSEL, TRUE, 9, 0, {3, 9}},
        {LB_GETSELCOUNT, 0, 0, 2, {3, 9}},
        {LB_SETCARETINDEX, 6, FALSE, 0, {3, 9}},
        {LB_GETCURSEL, 0, 0, 6, {3, 9}},  // the caret item
        {LB_GETCARETINDEX, 0, 0, 6, {3, 9}},
        {LB_SETCARETINDEX, 10, FALSE, LB_ERR, {3, 9}},
        {LB_SETANCHORINDEX, 4, 0, 0, {3, 9}},
        {LB_GETANCHORINDEX, 0, 0, 4, {3, 9}},
    };
    for (const auto& s : steps) {
      SCOPED_TRACE(testing::Message() << std::hex << s.msg << std::dec << " " << s.wParam << " " << s.lParam);
      EXPECT_EQ(SendMessageW(lb, s.msg, s.wParam, s.lParam), s.want);
      EXPECT_EQ(Selected(lb), s.selected);
    }
    // Filled with -1 so that a slot the list did not write can be told from a real index. Room for
    // four with two selected must leave got[2] alone.
    int got[4] = {-1, -1, -1, -1};
    EXPECT_EQ(SendMessageW(lb, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(got)), 2);
    EXPECT_EQ(got[0], 3);
    EXPECT_EQ(got[1], 9);
    EXPECT_EQ(got[2], -1);
    EXPECT_EQ(SendMessageW(lb, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(got)), 1) << "no more than asked";
    // Items inserted before keep their marks with them.
    SendMessageW(lb, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"new"));
    // The insert at index 0 pushes the marks from {3, 9} to {4, 10}, and the caret from 6 to 7, so
    // they stay with the same texts.
    EXPECT_EQ(Selected(lb), (std::vector<int>{4, 10}));
    EXPECT_EQ(SendMessageW(lb, LB_GETCARETINDEX, 0, 0), 7);
    DestroyWindow(lb);
  }
  // A single-selection list refuses the multiple-selection messages.
  HWND single = List(0);
  // A real buffer, so that LB_GETSELITEMS can be refused only for the list's style and not for a
  // null pointer.
  int buf[2];
  struct Refused {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  } refused[] = {{LB_SETSEL, TRUE, 1},
                 {LB_GETSELCOUNT, 0, 0},
                 {LB_GETSELITEMS, 2, reinterpret_cast<LPARAM>(buf)},
                 {LB_SELITEMRANGE, TRUE, MAKELPARAM(0, 2)},
                 {LB_SELITEMRANGEEX, 0, 2}};
  for (const auto& r : refused) EXPECT_EQ(SendMessageW(single, r.msg, r.wParam, r.lParam), LB_ERR) << r.msg;
  // On a single-selection list, setting the selection carries the caret and the anchor along, and
  // the answer is the index itself.
  EXPECT_EQ(SendMessageW(single, LB_SETCURSEL, 4, 0), 4);
  EXPECT_EQ(SendMessageW(single, LB_GETCARETINDEX, 0, 0), 4);
  EXPECT_EQ(SendMessageW(single, LB_GETANCHORINDEX, 0, 0), 4);
}

TEST_F(ListContract, ClicksAndArrowKeysMoveTheCaretAndTheAnchor) {
  struct Step {
    const char* what;
    int item;        // clicked item, or -1 for a key
    WPARAM keys;     // MK_SHIFT / MK_CONTROL for a click
    UINT vk;         // the key otherwise
    bool shift;
    std::vector<int> selected;
    // Both are expected after the step. They part when Shift extends a range from a fixed anchor,
    // and when a plain arrow in a LBS_MULTIPLESEL list moves the caret alone.
    int caret, anchor;
  };
  // The steps of a case build on each other. In the extended list the tap on 2 sets the anchor,
  // Shift+tap on 5 selects 2 to 5 from it, and Ctrl+tap adds 7 and moves the anchor there. Down
  // then drops everything but 8; Shift+Down stretches the range to 9, and Shift+Up shrinks it back
  // to 8 because the anchor stayed.
  struct Case {
    DWORD style;
    std::vector<Step> steps;
  } cases[] = {
      {LBS_EXTENDEDSEL,
       {
           {"tap", 2, 0, 0, false, {2}, 2, 2},
           {"Shift+tap", 5, MK_SHIFT, 0, false, {2, 3, 4, 5}, 5, 2},
           {"Ctrl+tap", 7, MK_CONTROL, 0, false, {2, 3, 4, 5, 7}, 7, 7},
           {"Down", -1, 0, VK_DOWN, false, {8}, 8, 8},
           {"Shift+Down", -1, 0, VK_DOWN, true, {8, 9}, 9, 8},
           {"Shift+Up", -1, 0, VK_UP, true, {8}, 8, 8},
           {"Home", -1, 0, VK_HOME, false, {0}, 0, 0},
       }},
      {LBS_MULTIPLESEL,
       {
           {"tap", 1, 0, 0, false, {1}, 1, 1},
           {"another tap adds", 3, 0, 0, false, {1, 3}, 3, 3},
           {"a tap again removes", 1, 0, 0, false, {3}, 1, 1},
           {"Down moves only the caret", -1, 0, VK_DOWN, false, {3}, 2, 1},
           {"Space toggles", -1, 0, VK_SPACE, false, {2, 3}, 2, 2},
       }},
      {0,
       {
           {"tap", 4, 0, 0, false, {4}, 4, 4},
           {"Down", -1, 0, VK_DOWN, false, {5}, 5, 5},
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    HWND lb = List(c.style);
    // The keys below need a focused list. The LBN_SETFOCUS this can cause is why the check on the
    // notes lets that code through.
    SetFocus(lb);
    for (const auto& s : c.steps) {
      SCOPED_TRACE(s.what);
      if (s.item >= 0) {
        Click(lb, s.item, s.keys);
      } else {
        am::PressKey(s.vk, false, s.shift);
      }
      am::PumpUntilIdle();
      EXPECT_EQ(Selected(lb), s.selected);
      EXPECT_EQ(SendMessageW(lb, LB_GETCARETINDEX, 0, 0), s.caret);
      EXPECT_EQ(SendMessageW(lb, LB_GETANCHORINDEX, 0, 0), s.anchor);
    }
    EXPECT_FALSE(g_notes.empty());
    for (const auto& n : g_notes) EXPECT_TRUE(n.code == LBN_SELCHANGE || n.code == LBN_SETFOCUS) << n.code;
    DestroyWindow(lb);
    // Emptied after the list is destroyed, so that notes sent during its destruction do not count
    // for the next style.
    g_notes.clear();
  }
}

TEST_F(ListContract, ItemFromPointSaysTheNearestItemAndWhetherThePointIsOutside) {
  HWND lb = List(0, 10, 0);
  int rowH = int(SendMessageW(lb, LB_GETITEMHEIGHT, 0, 0));
  ASSERT_GT(rowH, 0);
  MoveWindow(lb, 10, 10, 200, rowH * 4 + rowH / 2, TRUE);  // four rows and a half
  RECT c;
  GetClientRect(lb, &c);
  // Whole rows only: with rows of 20 and a client height of 90 this is 4. The bounds below make
  // sure that the list has rows to hit and still has items out of view.
  int shown = c.bottom / rowH;
  ASSERT_GE(shown, 3);
  ASSERT_LT(shown, 10);
  // The answer packs the item into the low word and 1 into the high word when the point is outside
  // the client area. Below the window the row is still counted on past the edge: with a client
  // height of 90 and rows of 20, y = 130 gives item 6, and the last item, 9, is the limit.
  struct Case {
    int x, y;
    WORD item, outside;
  } cases[] = {
      {5, 1, 0, 0},
      {5, rowH * 2 + 1, 2, 0},
      {5, -5, 0, 1},                                      // above: the first shown item
      {int(c.right) + 5, rowH + 1, 1, 1},                 // to the right
      {5, int(c.bottom) + 40, WORD(std::min(9, (int(c.bottom) + 40) / rowH)), 1},  // below the window
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.x << "," << k.y);
    // MAKELPARAM keeps 16 bits of each coordinate, so y = -5 travels as 0xFFFB. The list has to
    // read it back as signed, or the point above would look far below.
    EXPECT_EQ(SendMessageW(lb, LB_ITEMFROMPOINT, 0, MAKELPARAM(k.x, k.y)), MAKELRESULT(k.item, k.outside));
  }
  SendMessageW(lb, LB_SETTOPINDEX, 3, 0);
  // The same point as in the first case, but scrolled by three: the answer is an item index and
  // not a row on the screen.
  EXPECT_EQ(SendMessageW(lb, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 1)), MAKELRESULT(3, 0));
  HWND few = List(0, 2, 0);
  EXPECT_EQ(SendMessageW(few, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, rowH * 5)), MAKELRESULT(1, 0))
      << "below the last item, inside the window: the last item";
  HWND empty = List(0, 0, 0);
  // An empty list has no nearest item. A plain 0 would read as item 0, inside.
  EXPECT_EQ(SendMessageW(empty, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 1)), LB_ERR);
}

// Turns a host path into one with backslashes: "/tmp/x" becomes "\tmp\x". Each byte becomes one
// UTF-16 unit, so only ASCII paths come through unchanged. The cast through unsigned char stops
// high bytes from being sign-extended.
std::u16string Device(const std::string& host) {
  std::u16string out;
  for (char ch : host) out.push_back(ch == '/' ? u'\\' : char16_t(static_cast<unsigned char>(ch)));
  return out;
}

TEST_F(ListContract, DirListsTheFilesAndFoldersTheAttributesAskFor) {
  std::string dir = TestRoot() + "/lbdir";
  mkdir(dir.c_str(), 0755);
  // A leading dot is what makes a file hidden here, and the 0444 mode set below makes ro.txt
  // read-only.
  for (const char* f : {"a.txt", "b.TXT", "c.log", "ro.txt", ".hidden.txt"}) PutFileContents(dir + "/" + f, "x");
  chmod((dir + "/ro.txt").c_str(), 0444);
  mkdir((dir + "/sub").c_str(), 0755);
  mkdir((dir + "/folder.txt").c_str(), 0755);
  std::u16string folder = Device(dir);
  // Without DDL_EXCLUSIVE the flags add to the ordinary files; with it only entries having the
  // named attribute remain. Folders appear in brackets and must match the pattern too, so "*.txt"
  // keeps folder.txt and drops sub. The match ignores case, which is why b.TXT belongs to "*.txt".
  struct Case {
    UINT flags;
    std::u16string pattern;
    std::set<std::u16string> want;
  } cases[] = {
      {DDL_READWRITE, u"*.txt", {u"a.txt", u"b.TXT"}},
      {DDL_READONLY, u"*.txt", {u"a.txt", u"b.TXT", u"ro.txt"}},
      {DDL_HIDDEN, u"*.txt", {u"a.txt", u"b.TXT", u".hidden.txt"}},
      {DDL_DIRECTORY, u"*", {u"a.txt", u"b.TXT", u"c.log", u"[sub]", u"[folder.txt]"}},
      {DDL_DIRECTORY, u"*.txt", {u"a.txt", u"b.TXT", u"[folder.txt]"}},
      {DDL_DIRECTORY | DDL_EXCLUSIVE, u"*", {u"[sub]", u"[folder.txt]"}},
      {DDL_READONLY | DDL_EXCLUSIVE, u"*", {u"ro.txt"}},
      {DDL_READWRITE, u"c.log", {u"c.log"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags);
    HWND lb = List(LBS_SORT, 0);
    SendMessageW(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"zz already here"));
    std::u16string wildcard = folder + u"\\" + c.pattern;
    LRESULT last = SendMessageW(lb, LB_DIR, c.flags, reinterpret_cast<LPARAM>(wildcard.c_str()));
    int n = int(SendMessageW(lb, LB_GETCOUNT, 0, 0));
    // A set, so the order of the listing is not compared. The entry put in beforehand is left out,
    // and want names only what LB_DIR added.
    std::set<std::u16string> got;
    for (int i = 0; i < n; ++i) {
      WCHAR buf[64] = {};
      SendMessageW(lb, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
      if (std::u16string(buf) != u"zz already here") got.insert(buf);
    }
    EXPECT_EQ(got, c.want);
    // The answer is the index of the last name added, so it has to be a valid index into the list.
    ASSERT_GE(last, 0);
    ASSERT_LT(last, n);
    DestroyWindow(lb);
  }
  HWND lb = List(0, 0);
  struct Bad {
    const char16_t* wildcard;
  } bad[] = {{nullptr}, {u""}, {u"\\no\\such\\folder\\*"}};
  for (const auto& b : bad) EXPECT_EQ(SendMessageW(lb, LB_DIR, 0, reinterpret_cast<LPARAM>(b.wildcard)), LB_ERR);
  // The folder exists but nothing matches, which gives the same LB_ERR as a bad path and leaves
  // the list empty.
  std::u16string none = folder + u"\\*.nothing";
  EXPECT_EQ(SendMessageW(lb, LB_DIR, 0, reinterpret_cast<LPARAM>(none.c_str())), LB_ERR) << "nothing added";
  EXPECT_EQ(SendMessageW(lb, LB_GETCOUNT, 0, 0), 0);
}

class ComboContract : public ListContract {
 protected:
  // The height asked for covers the closed field plus the drop-down. The texts run "entry aA" to
  // "entry aZ", then "entry bA", so item 27 is "entry bB". There is no sort style, so an index is
  // the order of adding.
  HWND Combo(int asked, int items = 40) {
    HWND cb = CreateWindowExW(0, u"combobox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST,
                              20, 20, 200, asked, parent, reinterpret_cast<HMENU>(9), nullptr, nullptr);
    for (int i = 0; i < items; ++i) {
      std::u16string t = u"entry " + std::u16string(1, char16_t(u'a' + i / 26)) + std::u16string(1, char16_t(u'A' + i % 26));
      SendMessageW(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
    }
    return cb;
  }
  // Finds the open drop-down among the top-level windows, or gives null. GW_HWNDNEXT steps to
  // windows of every class, so the class is checked again, and hidden lists are passed over. Lists
  // made by List are children and are not met here.
  static HWND Dropped() {
    for (HWND h = FindWindowW(u"listbox", nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) {
      WCHAR cls[16] = {};
      GetClassNameW(h, cls, 16);
      if (std::u16string(cls) == u"listbox" && IsWindowVisible(h)) return h;
    }
    return nullptr;
  }
};

TEST_F(ComboContract, ItemHeightsOfTheFieldAndOfTheItems) {
  HWND cb = Combo(200);
  LRESULT field = SendMessageW(cb, CB_GETITEMHEIGHT, WPARAM(-1), 0);
  LRESULT item = SendMessageW(cb, CB_GETITEMHEIGHT, 0, 0);
  EXPECT_GT(field, 0);
  EXPECT_GT(item, 0);
  RECT before;
  GetWindowRect(cb, &before);
  // Each row reads both heights back, so a change to one that spills into the other shows. Index
  // -1 is the field and 0 the items; heights 0 and 300 and index -2 are refused and leave 40 and
  // 25 in place.
  struct Step {
    WPARAM which;
    LPARAM height;
    LRESULT want, fieldAfter, itemAfter;
  } steps[] = {
      {WPARAM(-1), 40, 0, 40, item},
      {0, 25, 0, 40, 25},
      {0, 0, CB_ERR, 40, 25},
      {0, 300, CB_ERR, 40, 25},
      {WPARAM(-2), 20, CB_ERR, 40, 25},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << int(s.which) << " " << s.height);
    EXPECT_EQ(SendMessageW(cb, CB_SETITEMHEIGHT, s.which, s.height), s.want);
    EXPECT_EQ(SendMessageW(cb, CB_GETITEMHEIGHT, WPARAM(-1), 0), s.fieldAfter);
    EXPECT_EQ(SendMessageW(cb, CB_GETITEMHEIGHT, 0, 0), s.itemAfter);
  }
  EXPECT_EQ(SendMessageW(cb, CB_GETITEMHEIGHT, 5, 0), 25) << "every item has the one height";
  EXPECT_EQ(SendMessageW(cb, CB_GETITEMHEIGHT, 99, 0), CB_ERR);
  RECT after;
  GetWindowRect(cb, &after);
  // Only the field's height counts for the closed window. If the field was 24 before, the window
  // must be 16 taller, whatever the item height became.
  EXPECT_EQ((after.bottom - after.top) - (before.bottom - before.top), 40 - field) << "the field grew with its item";
  SendMessageW(cb, CB_SHOWDROPDOWN, TRUE, 0);
  HWND list = Dropped();
  ASSERT_TRUE(list);
  EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0), 25);
  SendMessageW(cb, CB_SHOWDROPDOWN, FALSE, 0);
}

TEST_F(ComboContract, TheDropDownListTakesTheHeightGivenAtCreation) {
  int rowH = 0, fieldH = 0;
  {
    // A throwaway box measures the closed height and the row height, which the sums below take to
    // be the same for every combo box made here.
    HWND probe = Combo(10, 0);
    rowH = int(SendMessageW(probe, CB_GETITEMHEIGHT, 0, 0));
    RECT r;
    GetWindowRect(probe, &r);
    fieldH = r.bottom - r.top;
    DestroyWindow(probe);
  }
  ASSERT_GT(rowH, 0);
  for (int rows : {3, 5, 12}) {
    SCOPED_TRACE(rows);
    // Field, rows, two edges and one spare pixel. With a field of 24, rows of 20 and edges of 1,
    // three rows ask for 24 + 60 + 2 + 1 = 87. One pixel cannot hold another row, so the count
    // must come out exact. The 40 default entries outnumber the largest case, so the list is never
    // short of items.
    int asked = fieldH + rows * rowH + 2 * std::max(1, plat::user::Scale(1)) + 1;
    HWND cb = Combo(asked);
    RECT given{};
    SendMessageW(cb, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&given));
    SendMessageW(cb, CB_SHOWDROPDOWN, TRUE, 0);
    HWND list = Dropped();
    ASSERT_TRUE(list);
    RECT lr, client;
    GetWindowRect(list, &lr);
    GetClientRect(list, &client);
    EXPECT_EQ(client.bottom / rowH, rows) << "as many rows as the height given holds";
    EXPECT_LE(lr.bottom - lr.top, asked - fieldH);
    SendMessageW(cb, CB_SHOWDROPDOWN, FALSE, 0);
    DestroyWindow(cb);
  }
}

TEST_F(ComboContract, SelChangeComesBeforeTheFieldShowsTheNewChoice) {
  HWND cb = Combo(200, 5);
  SendMessageW(cb, CB_SETCURSEL, 0, 0);
  WCHAR first[32], second[32];
  SendMessageW(cb, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
  SendMessageW(cb, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(second));
  SetFocus(cb);
  // The second step starts where the first ended, with item 1 chosen, so its texts are swapped. F4
  // opens the list, Up goes to item 0 and Enter accepts it.
  struct Step {
    const char* what;
    std::vector<UINT> keys;
    std::u16string before, after;
    LRESULT cursel;
  } steps[] = {
      {"Down on the closed box", {VK_DOWN}, first, second, 1},
      {"dropped: Up, then Enter", {VK_F4, VK_UP, VK_RETURN}, second, first, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    g_notes.clear();
    for (UINT vk : s.keys) am::PressKey(vk);
    am::PumpUntilIdle();
    bool seen = false;
    for (const auto& n : g_notes)
      if (n.code == CBN_SELCHANGE) {
        seen = true;
        EXPECT_EQ(n.fieldText, s.before) << "the field still shows the old choice";
        EXPECT_EQ(n.cursel, s.cursel) << "the selection is already the new one";
      }
    // Without this the loop above would pass when no CBN_SELCHANGE came at all.
    EXPECT_TRUE(seen);
    WCHAR now[32];
    GetWindowTextW(cb, now, 32);
    EXPECT_EQ(std::u16string(now), s.after);
  }
  // A program's own choice shows at once.
  SendMessageW(cb, CB_SETCURSEL, 3, 0);
  WCHAR now[32], third[32];
  // Read without pumping messages first, so CB_SETCURSEL itself must have updated the field.
  GetWindowTextW(cb, now, 32);
  SendMessageW(cb, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(third));
  EXPECT_EQ(std::u16string(now), std::u16string(third));
}

TEST_F(ComboContract, GetComboBoxInfoNamesItsParts) {
  HWND cb = Combo(200, 3);
  COMBOBOXINFO info{};
  // One byte short of the structure, which must be refused. The right size is set before the wrong
  // window is tried, so that failure comes from the window alone.
  info.cbSize = sizeof info - 1;
  EXPECT_FALSE(GetComboBoxInfo(cb, &info));
  EXPECT_FALSE(GetComboBoxInfo(cb, nullptr));
  info.cbSize = sizeof info;
  EXPECT_FALSE(GetComboBoxInfo(parent, &info)) << "not a combo box";
  ASSERT_TRUE(GetComboBoxInfo(cb, &info));
  RECT client;
  GetClientRect(cb, &client);
  EXPECT_EQ(info.hwndCombo, cb);
  // A CBS_DROPDOWNLIST box has no edit control, so the combo box names itself as the item window.
  // The list is null until it is dropped for the first time.
  EXPECT_EQ(info.hwndItem, cb);
  EXPECT_EQ(info.hwndList, nullptr);
  EXPECT_EQ(info.stateButton, 0u);
  EXPECT_EQ(info.rcButton.right, client.right);
  EXPECT_GT(info.rcButton.right, info.rcButton.left);
  EXPECT_LE(info.rcItem.right, info.rcButton.left);
  EXPECT_GE(info.rcItem.left, 0);
  EXPECT_GT(info.rcItem.bottom, info.rcItem.top);
  SendMessageW(cb, CB_SHOWDROPDOWN, TRUE, 0);
  ASSERT_TRUE(GetComboBoxInfo(cb, &info));
  EXPECT_EQ(info.hwndList, Dropped());
  EXPECT_NE(info.hwndList, nullptr);
  EXPECT_EQ(info.stateButton, DWORD(STATE_SYSTEM_PRESSED));
  SendMessageW(cb, CB_SHOWDROPDOWN, FALSE, 0);
}

}  // namespace
