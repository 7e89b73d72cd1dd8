// The drop-down combo box: its messages and failure values, sorted inserts with hundreds of
// faces, and the list that drops down on a tap and closes on a choice or a tap elsewhere.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <random>

#include "controls/listbox_items.h"
#include "shell_test_helpers.h"

using namespace shelltest;
namespace am = plat::automation;

namespace {

// Sends messages, taps and keys to a drop-down combo box and checks the answers, the list that
// opens and the notifications the parent receives. Make() creates the box as a child of the
// fixture's parent under this id, and Notifications() uses the id to pick the box's WM_COMMAND
// messages out of the recorded ones. The open list is a window of its own, looked up by class
// through DroppedList(), so tests can query it and tap its items directly. The recorded log builds
// up during a test, so a check that a notification is absent needs a log without an earlier one.
constexpr int kId = 1005;

class ComboTest : public RecorderParentTest {
 protected:
  // The height asked for is not the height of the field, which the box sets itself. Pass y to
  // place the box near an edge of the screen.
  HWND Make(DWORD style, int y = 20, int asked = 300) {
    HWND cb = CreateWindowExW(0, u"combobox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | style, 20, y,
                              plat::user::Scale(160), asked, parent, reinterpret_cast<HMENU>(kId), nullptr, nullptr);
    am::PumpUntilIdle();
    return cb;
  }
  static LRESULT Add(HWND cb, const char16_t* s) { return SendMessageW(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s)); }
  // A failed read returns a negative count, which must be caught before it is converted to a
  // string length.
  static std::u16string Text(HWND cb, int i) {
    WCHAR buf[256] = {};
    LRESULT n = SendMessageW(cb, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf));
    return n < 0 ? u"<err>" : std::u16string(buf, static_cast<size_t>(n));
  }
  // Lists the notification codes in the order they were recorded: the low word of wParam is the
  // control's id, the high word the code.
  std::vector<WORD> Notifications() {
    std::vector<WORD> out;
    for (const auto& c : Commands())
      if (LOWORD(c.wParam) == kId) out.push_back(HIWORD(c.wParam));
    return out;
  }
  bool Saw(WORD code) {
    auto n = Notifications();
    return std::find(n.begin(), n.end(), code) != n.end();
  }
  // Gives null when no list box is visible, so tests can also use it to check that the list is
  // gone.
  HWND DroppedList() { return FindVisible(u"listbox"); }
};

TEST_F(ComboTest, MessagesAndFailureValues) {
  HWND cb = Make(CBS_DROPDOWNLIST | CBS_DISABLENOSCROLL);
  ASSERT_TRUE(cb);
  EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(cb, CB_GETCOUNT, 0, 0), 0);
  const char16_t* sizes[] = {u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11", u"12", u"14", u"16", u"18", u"20", u"24", u"28", u"32", u"48", u"72"};
  for (int i = 0; i < 19; ++i) EXPECT_EQ(Add(cb, sizes[i]), i);  // unsorted: in order
  // A null string is refused and adds nothing, so the count stays at 19.
  EXPECT_EQ(SendMessageW(cb, CB_ADDSTRING, 0, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(cb, CB_GETCOUNT, 0, 0), 19);
  EXPECT_EQ(Text(cb, 7), u"10");
  EXPECT_EQ(SendMessageW(cb, CB_GETLBTEXTLEN, 18, 0), 2);
  EXPECT_EQ(SendMessageW(cb, CB_GETLBTEXT, 19, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(cb, CB_GETLBTEXTLEN, static_cast<WPARAM>(-1), 0), CB_ERR);
  EXPECT_EQ(SendMessageW(cb, CB_SETCURSEL, 6, 0), 6);
  EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), 6);
  WCHAR shown[8] = {};
  EXPECT_EQ(GetWindowTextW(cb, shown, 8), 1);
  EXPECT_EQ(std::u16string(shown), u"9");
  // An index past the end both fails and clears the selection that was at 6.
  EXPECT_EQ(SendMessageW(cb, CB_SETCURSEL, 40, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), CB_ERR);
  // Clearing with -1 also answers CB_ERR, so the return value alone does not tell it from a
  // failure.
  EXPECT_EQ(SendMessageW(cb, CB_SETCURSEL, static_cast<WPARAM>(-1), 0), CB_ERR);
  // The value needs more than 32 bits, so an item that kept only half of it would fail the
  // comparison.
  const LPARAM big = static_cast<LPARAM>(0x7123456789ABCDEFLL);
  EXPECT_NE(SendMessageW(cb, CB_SETITEMDATA, 2, big), CB_ERR);
  EXPECT_EQ(SendMessageW(cb, CB_GETITEMDATA, 2, 0), big);
  EXPECT_EQ(SendMessageW(cb, CB_SETITEMDATA, 99, big), CB_ERR);
  EXPECT_EQ(SendMessageW(cb, CB_GETITEMDATA, 99, 0), CB_ERR);
  // No item is exactly "1", but as a prefix it matches "10" at 7. A search starts after the index
  // given, so from 7 the next hit is "11" at 8.
  EXPECT_EQ(SendMessageW(cb, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"1")), CB_ERR);
  EXPECT_EQ(SendMessageW(cb, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"1")), 7);
  EXPECT_EQ(SendMessageW(cb, CB_FINDSTRING, 7, reinterpret_cast<LPARAM>(u"1")), 8);
  EXPECT_EQ(SendMessageW(cb, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"72")), 18);
  EXPECT_EQ(SendMessageW(cb, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"2")), 0);
  EXPECT_EQ(SendMessageW(cb, CB_INSERTSTRING, 30, reinterpret_cast<LPARAM>(u"x")), CB_ERR);
  // Deleting returns the number of items left: 20 after the insert, 19 now. Valid indexes then end
  // at 18, so deleting 19 fails.
  EXPECT_EQ(SendMessageW(cb, CB_DELETESTRING, 0, 0), 19);
  EXPECT_EQ(SendMessageW(cb, CB_DELETESTRING, 19, 0), CB_ERR);
  SendMessageW(cb, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(cb, CB_GETCOUNT, 0, 0), 0);
  // Changes made by messages notify nobody; the parent hears of what the user does.
  EXPECT_TRUE(Notifications().empty());
}

TEST_F(ComboTest, SortedInsertWithHundredsOfFaces) {
  HWND cb = Make(CBS_DROPDOWNLIST | CBS_SORT);
  std::vector<std::u16string> faces;
  // The names are all different: i = 27 gives "ipaBb7", and the two letters repeat only after 676
  // steps, where the prefix has changed because 676 is not a multiple of 3. An exact search
  // therefore has a single right answer.
  for (int i = 0; i < 700; ++i) {
    std::u16string f = (i % 3 == 0) ? u"ipa" : (i % 3 == 1 ? u"Noto Sans " : u"DejaVu ");
    f += static_cast<char16_t>(u'A' + i % 26);
    f += static_cast<char16_t>(u'a' + (i / 26) % 26);
    f += std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
    faces.push_back(f);
  }
  // The fixed seed gives the same insertion order on each run, so a failure can be repeated.
  std::shuffle(faces.begin(), faces.end(), std::mt19937(3));
  for (const auto& f : faces) ASSERT_GE(Add(cb, f.c_str()), 0);
  ASSERT_EQ(SendMessageW(cb, CB_GETCOUNT, 0, 0), 700);
  for (int i = 1; i < 700; ++i) ASSERT_LE(plat::controls::CompareItemText(Text(cb, i - 1), Text(cb, i)), 0) << i;
  // The returned index is where the item now is.
  LRESULT at = Add(cb, u"MS Gothic");
  EXPECT_EQ(Text(cb, static_cast<int>(at)), u"MS Gothic");
  // By plain unit values "DejaVu" would come before "aaa"; index 0 shows that the sorting ignores
  // case.
  EXPECT_EQ(Add(cb, u"aaa"), 0);
  // Finding by text as the font dialog does.
  LRESULT dejavu = SendMessageW(cb, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(faces[0].c_str()));
  EXPECT_EQ(Text(cb, static_cast<int>(dejavu)), faces[0]);
  // Dropped, the list shows the current choice at its top (and scrolls to it).
  SendMessageW(cb, CB_SETCURSEL, 350, 0);
  SendMessageW(cb, CB_SHOWDROPDOWN, TRUE, 0);
  HWND list = DroppedList();
  ASSERT_TRUE(list);
  // With 702 items there are plenty after 350 to fill the list, so the choice can really stand at
  // the top.
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 350);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 350);
  SendMessageW(cb, CB_SHOWDROPDOWN, FALSE, 0);
}

TEST_F(ComboTest, TapDropsTheListAndAChoiceClosesIt) {
  HWND cb = Make(CBS_DROPDOWNLIST);
  for (auto s : {u"Arial", u"Courier", u"IPAGothic", u"Tahoma"}) Add(cb, s);
  SendMessageW(cb, CB_SETCURSEL, 0, 0);
  RECT r;
  GetWindowRect(cb, &r);
  EXPECT_LT(r.bottom - r.top, 300) << "the field keeps its own height";
  int field = r.bottom - r.top;
  // A later resize to 400 must leave the field's height as it was, just as the 300 given at
  // creation did.
  MoveWindow(cb, 20, 20, plat::user::Scale(160), 400, TRUE);  // as a dialog may place it later
  GetWindowRect(cb, &r);
  EXPECT_EQ(r.bottom - r.top, field);
  am::Tap(r.right - 4, (r.top + r.bottom) / 2);
  EXPECT_TRUE(SendMessageW(cb, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_TRUE(Saw(CBN_DROPDOWN));
  HWND list = DroppedList();
  ASSERT_TRUE(list);
  RECT lr;
  GetWindowRect(list, &lr);
  // The list hangs directly from the bottom edge of the field, aligned with its left side.
  EXPECT_EQ(lr.top, r.bottom);
  EXPECT_EQ(lr.left, r.left);
  Shot("combobox_dropped.png");
  POINT c = ListItemCenter(list, 2);
  am::Tap(c.x, c.y);
  EXPECT_FALSE(SendMessageW(cb, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), 2);
  EXPECT_TRUE(Saw(CBN_SELCHANGE));
  EXPECT_TRUE(Saw(CBN_CLOSEUP));
  // Closing destroys the list's window rather than hiding it, so a handle to it must not be kept.
  EXPECT_FALSE(IsWindow(list));
}

TEST_F(ComboTest, TapElsewhereClosesWithoutChanging) {
  HWND cb = Make(CBS_DROPDOWNLIST);
  for (auto s : {u"a", u"b", u"c"}) Add(cb, s);
  SendMessageW(cb, CB_SETCURSEL, 1, 0);
  EXPECT_TRUE(SendMessageW(cb, CB_SHOWDROPDOWN, TRUE, 0));
  EXPECT_TRUE(SendMessageW(cb, CB_GETDROPPEDSTATE, 0, 0));
  // The bottom right corner of the work area lies clear of both the field and its short list.
  am::Tap(GetSystemMetrics(SM_CXSCREEN) - 5, plat::user::WorkArea().bottom - 5);
  EXPECT_FALSE(SendMessageW(cb, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), 1);
  EXPECT_FALSE(Saw(CBN_SELCHANGE));
  EXPECT_TRUE(Saw(CBN_SELENDCANCEL));

  // Another window taking the stylus closes it; closing and reopening at once keeps it open.
  SendMessageW(cb, CB_SHOWDROPDOWN, TRUE, 0);
  SetCapture(parent);
  am::PumpUntilIdle();
  EXPECT_FALSE(SendMessageW(cb, CB_GETDROPPEDSTATE, 0, 0));
  ReleaseCapture();
  SendMessageW(cb, CB_SHOWDROPDOWN, TRUE, 0);
  SendMessageW(cb, CB_SHOWDROPDOWN, FALSE, 0);
  SendMessageW(cb, CB_SHOWDROPDOWN, TRUE, 0);
  // The queue is drained only after the reopening, so anything the first close left in it would
  // now act on the new list.
  am::PumpUntilIdle();
  EXPECT_TRUE(SendMessageW(cb, CB_GETDROPPEDSTATE, 0, 0));
  SendMessageW(cb, CB_SHOWDROPDOWN, FALSE, 0);
}

TEST_F(ComboTest, KeysChooseAndTheListStaysOnScreen) {
  // Leaves just 30 scaled units under the top of the box, too little for the list to open
  // downwards.
  int low = plat::user::WorkArea().bottom - plat::user::Scale(30);
  HWND cb = Make(CBS_DROPDOWNLIST | CBS_DISABLENOSCROLL, low, 200);
  for (int i = 0; i < 60; ++i) Add(cb, (u"size " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26))).c_str());
  SetFocus(cb);
  am::PressKey(VK_DOWN);  // closed: each move is a choice
  // Nothing was selected before, so the first press of Down lands on item 0.
  EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), 0);
  EXPECT_TRUE(Saw(CBN_SELCHANGE));
  SendMessageW(cb, CB_SHOWDROPDOWN, TRUE, 0);
  HWND list = DroppedList();
  ASSERT_TRUE(list);
  RECT lr, r;
  GetWindowRect(list, &lr);
  GetWindowRect(cb, &r);
  EXPECT_GE(lr.top, 0);
  EXPECT_LE(lr.bottom, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_LE(lr.bottom, r.top) << "no room below: the list opens above";
  // The list scrolls: a tap in its scroll bar below the thumb pages down, the wheel scrolls.
  LRESULT top = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
  am::Tap(lr.right - plat::user::Scale(4), lr.bottom - plat::user::Scale(6));
  EXPECT_TRUE(SendMessageW(cb, CB_GETDROPPEDSTATE, 0, 0)) << "a tap on its scroll bar keeps it open";
  LRESULT paged = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
  EXPECT_GT(paged, top);
  // A positive wheel delta scrolls up, so the top index falls again. The message goes to the box,
  // which must pass the movement on to its list.
  SendMessageW(cb, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
  EXPECT_LT(SendMessageW(list, LB_GETTOPINDEX, 0, 0), paged);
  // The key pressed while the list was closed already recorded a CBN_SELCHANGE, which would spoil
  // the check for none below.
  Log().clear();
  am::PressKey(VK_DOWN);
  am::PressKey(VK_DOWN);
  // With the list open, the arrow keys only move a provisional choice; Return makes it final and
  // Escape drops it.
  EXPECT_FALSE(Saw(CBN_SELCHANGE));
  am::PressKey(VK_ESCAPE);
  EXPECT_FALSE(SendMessageW(cb, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), 0) << "escape restores the selection";
  SendMessageW(cb, CB_SHOWDROPDOWN, TRUE, 0);
  am::PressKey(VK_END);
  am::PressKey(VK_RETURN);
  EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), 59);
  EXPECT_TRUE(Saw(CBN_SELCHANGE));
}

}  // namespace

namespace {

// The box must survive losing its own window while it is still handling a tap. The first round
// destroys it as the list opens, the second when an item is chosen.
TEST_F(ComboTest, ParentMayDestroyTheBoxInANotification) {
  for (WORD code : {static_cast<WORD>(CBN_DROPDOWN), static_cast<WORD>(CBN_SELCHANGE)}) {
    HWND cb = Make(CBS_DROPDOWNLIST);
    for (auto s : {u"a", u"b", u"c"}) Add(cb, s);
    // The hook refers to code and cb of this round, so it has to be removed before the round ends.
    // For a control's notification, lParam carries the control's window.
    Hook() = [&](HWND, UINT m, WPARAM w, LPARAM l, bool&) -> LRESULT {
      if (m == WM_COMMAND && HIWORD(w) == code && reinterpret_cast<HWND>(l) == cb) DestroyWindow(cb);
      return 0;
    };
    RECT r;
    GetWindowRect(cb, &r);
    am::Tap(r.left + 8, (r.top + r.bottom) / 2);
    // In the CBN_DROPDOWN round the first tap has already destroyed the box, so there is no list
    // to choose from.
    if (IsWindow(cb)) {
      HWND list = DroppedList();
      ASSERT_TRUE(list);
      POINT c = ListItemCenter(list, 2);
      am::Tap(c.x, c.y);
    }
    EXPECT_FALSE(IsWindow(cb));
    // The list must disappear along with its box and not stay behind on the screen.
    EXPECT_EQ(DroppedList(), nullptr);
    Hook() = nullptr;
  }
}

}  // namespace
