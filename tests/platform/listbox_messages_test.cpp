// The list box: its messages and their failure values, taps and double taps, keys and
// scrolling.
#include <gtest/gtest.h>
#include <windows.h>

#include "shell_test_helpers.h"

using namespace shelltest;
namespace am = plat::automation;

namespace {

// The control id of every list made here. Notifications looks for it in the low word of wParam.
constexpr int kId = 1019;

class ListBoxTest : public RecorderParentTest {
 protected:
  // The width is scaled but the height is taken as it comes, so a test that cares about the number
  // of rows passes a scaled one.
  HWND Make(DWORD style, int h = 200) {
    HWND lb = CreateWindowExW(0, u"listbox", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | style, 10, 10,
                              plat::user::Scale(150), h, parent, reinterpret_cast<HMENU>(kId), nullptr, nullptr);
    am::PumpUntilIdle();
    return lb;
  }
  static LRESULT Add(HWND lb, const char16_t* s) { return SendMessageW(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s)); }
  // Builds the text from the length the list answered. The "<err>" marker keeps a failed read
  // apart from an item whose text is empty.
  static std::u16string Text(HWND lb, int i) {
    WCHAR buf[256] = {};
    LRESULT n = SendMessageW(lb, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
    return n < 0 ? u"<err>" : std::u16string(buf, static_cast<size_t>(n));
  }
  // Picks out the notification codes of one list, in order. The window handle is compared too,
  // because all lists made by Make share one id.
  std::vector<WORD> Notifications(HWND lb) {
    std::vector<WORD> out;
    for (const auto& c : Commands())
      if (LOWORD(c.wParam) == kId && reinterpret_cast<HWND>(c.lParam) == lb) out.push_back(HIWORD(c.wParam));
    return out;
  }
};

TEST_F(ListBoxTest, MessagesAndFailureValues) {
  HWND lb = Make(LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL);
  ASSERT_TRUE(lb);
  EXPECT_EQ(SendMessageW(lb, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(Add(lb, u"Quillet - notes.txt"), 0);
  EXPECT_EQ(Add(lb, u"Quillet - a.txt"), 1);  // unsorted: in arrival order
  EXPECT_EQ(Add(lb, u""), 2);
  // A null text is an error, while the empty text just before it is a real item.
  EXPECT_EQ(SendMessageW(lb, LB_ADDSTRING, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(lb, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(Text(lb, 1), u"Quillet - a.txt");
  // The length is in characters without the terminator: "Quillet - " has 10 and "notes.txt" has 9.
  EXPECT_EQ(SendMessageW(lb, LB_GETTEXTLEN, 0, 0), 19);
  EXPECT_EQ(SendMessageW(lb, LB_GETTEXTLEN, 3, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(lb, LB_GETTEXT, 7, 0), LB_ERR);

  const LPARAM big = static_cast<LPARAM>(0x7FEDCBA987654320LL);  // pointer-sized data survives
  EXPECT_NE(SendMessageW(lb, LB_SETITEMDATA, 1, big), LB_ERR);
  EXPECT_EQ(SendMessageW(lb, LB_GETITEMDATA, 1, 0), big);
  EXPECT_EQ(SendMessageW(lb, LB_GETITEMDATA, 0, 0), 0);
  EXPECT_EQ(SendMessageW(lb, LB_SETITEMDATA, 9, big), LB_ERR);
  EXPECT_EQ(SendMessageW(lb, LB_GETITEMDATA, static_cast<WPARAM>(-1), 0), LB_ERR);

  EXPECT_EQ(SendMessageW(lb, LB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(SendMessageW(lb, LB_GETSEL, 1, 0), 1);
  // Clearing answers LB_ERR even though it works, the same value as for a bad index, so only
  // LB_GETCURSEL shows the outcome.
  EXPECT_EQ(SendMessageW(lb, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);  // clears
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(lb, LB_SETCURSEL, 3, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), LB_ERR);

  EXPECT_EQ(SendMessageW(lb, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"quillet - a")), 1);
  // The same text that was found as a prefix must fail here, since no item equals it in full.
  EXPECT_EQ(SendMessageW(lb, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"quillet - a")), LB_ERR);
  EXPECT_EQ(SendMessageW(lb, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"QUILLET - A.TXT")), 1);

  EXPECT_EQ(SendMessageW(lb, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"first")), 0);
  // Inserting "first" made four items, so -1 appends at index 4.
  EXPECT_EQ(SendMessageW(lb, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"last")), 4);
  EXPECT_EQ(SendMessageW(lb, LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"x")), LB_ERR);
  EXPECT_EQ(SendMessageW(lb, LB_GETITEMDATA, 2, 0), big);  // data moved with its item
  // The answer is the number of items left, so index 4 on the next line is already one past the
  // end.
  EXPECT_EQ(SendMessageW(lb, LB_DELETESTRING, 0, 0), 4);
  EXPECT_EQ(SendMessageW(lb, LB_DELETESTRING, 4, 0), LB_ERR);
  EXPECT_EQ(Text(lb, 0), u"Quillet - notes.txt");

  RECT r0, r1;
  EXPECT_EQ(SendMessageW(lb, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r0)), 1);
  EXPECT_EQ(SendMessageW(lb, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r1)), 1);
  EXPECT_EQ(r1.top, r0.bottom);
  EXPECT_EQ(r0.bottom - r0.top, SendMessageW(lb, LB_GETITEMHEIGHT, 0, 0));
  EXPECT_EQ(SendMessageW(lb, LB_GETITEMRECT, 8, reinterpret_cast<LPARAM>(&r0)), LB_ERR);

  SendMessageW(lb, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(lb, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_TRUE(Notifications(lb).empty()) << "messages from the program notify nothing";
}

TEST_F(ListBoxTest, SortedListKeepsCaseInsensitiveOrder) {
  HWND lb = Make(LBS_SORT | LBS_NOTIFY);
  for (auto s : {u"delta", u"Bravo", u"alpha", u"Charlie", u"bravo"}) Add(lb, s);
  // "Bravo" and "bravo" compare equal and keep the order in which they were added. The later
  // "beta" goes to 1, between "alpha" and "Bravo".
  const char16_t* want[] = {u"alpha", u"Bravo", u"bravo", u"Charlie", u"delta"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Text(lb, i), want[i]);
  EXPECT_EQ(Add(lb, u"beta"), 1);
}

TEST_F(ListBoxTest, TapSelectsAndDoubleTapNotifiesTheParent) {
  HWND lb = Make(LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL);
  for (auto s : {u"one", u"two", u"three"}) Add(lb, s);
  POINT c = ListItemCenter(lb, 1);
  am::Tap(c.x, c.y);
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), 1);
  // The first tap also brings the focus, and that note comes before the selection changes.
  EXPECT_EQ(Notifications(lb), (std::vector<WORD>{LBN_SETFOCUS, LBN_SELCHANGE}));
  Log().clear();
  am::Tap(c.x, c.y);
  // A second tap on the same item is a double tap. The selection does not change, so no second
  // LBN_SELCHANGE may come with it.
  EXPECT_EQ(Notifications(lb), (std::vector<WORD>{LBN_DBLCLK}));
  Log().clear();
  POINT d = ListItemCenter(lb, 2);
  am::Tap(d.x, d.y);  // another item: a plain tap
  EXPECT_EQ(Notifications(lb), (std::vector<WORD>{LBN_SELCHANGE}));
  // Below the last item: nothing changes.
  Log().clear();
  RECT wr;
  GetWindowRect(lb, &wr);
  // Four pixels above the lower edge of the window. This needs the three rows to leave blank space
  // at the bottom.
  am::Tap(c.x, wr.bottom - 4);
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), 2);
  EXPECT_TRUE(Notifications(lb).empty());
}

TEST_F(ListBoxTest, WithoutNotifyStyleTheParentHearsNothing) {
  HWND lb = Make(0);
  for (auto s : {u"one", u"two"}) Add(lb, s);
  POINT c = ListItemCenter(lb, 0);
  am::Tap(c.x, c.y);
  am::Tap(c.x, c.y);
  // The missing style silences the notes only; the tap still selects.
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), 0);
  EXPECT_TRUE(Notifications(lb).empty());
}

TEST_F(ListBoxTest, KeysMoveTheSelectionAndKeepItVisible) {
  HWND lb = Make(LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL, plat::user::Scale(100));
  for (int i = 0; i < 40; ++i) Add(lb, (u"item " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26))).c_str());
  SetFocus(lb);
  // With nothing selected, the first Down selects item 0 instead of stepping past it.
  am::PressKey(VK_DOWN);
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), 0);
  am::PressKey(VK_DOWN);
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), 1);
  am::PressKey(VK_END);
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), 39);
  LRESULT top = SendMessageW(lb, LB_GETTOPINDEX, 0, 0);
  EXPECT_GT(top, 0);
  RECT r, c;
  SendMessageW(lb, LB_GETITEMRECT, 39, reinterpret_cast<LPARAM>(&r));
  GetClientRect(lb, &c);
  // Item 39 must fit completely above the lower edge, not just show its top part.
  EXPECT_LE(r.bottom, c.bottom);
  am::PressKey(VK_UP);
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), 38);
  am::PressKey(VK_PRIOR);
  EXPECT_LT(SendMessageW(lb, LB_GETCURSEL, 0, 0), 38);
  am::PressKey(VK_HOME);
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendMessageW(lb, LB_GETTOPINDEX, 0, 0), 0);
  size_t changes = 0;
  for (WORD n : Notifications(lb)) changes += n == LBN_SELCHANGE;
  // Six keys were pressed, Down twice, End, Up, Page Up and Home, and each moved the selection, so
  // each notifies once.
  EXPECT_EQ(changes, 6u);
}

TEST_F(ListBoxTest, ScrollsByBarWheelAndTopIndex) {
  HWND lb = Make(LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL, plat::user::Scale(100));
  Add(lb, u"row");
  // The list was made with WS_VSCROLL, yet the style bit has to go away while all rows fit and
  // come back once they do not.
  EXPECT_FALSE(GetWindowLongW(lb, GWL_STYLE) & WS_VSCROLL) << "nothing to scroll: no bar";
  for (int i = 1; i < 50; ++i) Add(lb, u"row");
  EXPECT_TRUE(GetWindowLongW(lb, GWL_STYLE) & WS_VSCROLL);
  HWND kept = Make(LBS_DISABLENOSCROLL | WS_VSCROLL);
  EXPECT_TRUE(GetWindowLongW(kept, GWL_STYLE) & WS_VSCROLL) << "LBS_DISABLENOSCROLL keeps it";
  SendMessageW(lb, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(SendMessageW(lb, LB_GETTOPINDEX, 0, 0), 1);
  SendMessageW(lb, WM_VSCROLL, SB_PAGEDOWN, 0);
  LRESULT afterPage = SendMessageW(lb, LB_GETTOPINDEX, 0, 0);
  // The line step left the top at 1, so anything above 2 shows that a page moves further than a
  // line.
  EXPECT_GT(afterPage, 2);
  SendMessageW(lb, WM_VSCROLL, SB_BOTTOM, 0);
  // The last top index depends on the row height, so it is read here and then used as the limit.
  LRESULT bottom = SendMessageW(lb, LB_GETTOPINDEX, 0, 0);
  SendMessageW(lb, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(SendMessageW(lb, LB_GETTOPINDEX, 0, 0), bottom);  // no further than the last page
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(lb, SB_VERT, &si));
  EXPECT_EQ(si.nPos, bottom);
  // The range is in item indexes, so 50 rows end at 49, while the position stops earlier, at the
  // top of the last page.
  EXPECT_EQ(si.nMax, 49);
  SendMessageW(lb, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
  // One wheel notch with a positive delta scrolls up three rows.
  EXPECT_EQ(SendMessageW(lb, LB_GETTOPINDEX, 0, 0), bottom - 3);
  EXPECT_EQ(SendMessageW(lb, LB_SETTOPINDEX, 0, 0), 0);
  EXPECT_EQ(SendMessageW(lb, LB_GETTOPINDEX, 0, 0), 0);
  EXPECT_EQ(SendMessageW(lb, LB_SETTOPINDEX, 50, 0), LB_ERR);
  SendMessageW(lb, LB_SETCURSEL, 45, 0);  // the program's selection is brought into view
  // Coming from top 0, item 45 can only be in view with a top above 30 if fewer than 15 rows fit,
  // which the height of this list has to ensure.
  EXPECT_GT(SendMessageW(lb, LB_GETTOPINDEX, 0, 0), 30);
}

}  // namespace

namespace {

// A parent that closes its list the moment it hears from it (as a dialog ending on a
// double tap does) must not leave the list working on freed state.
TEST_F(ListBoxTest, ParentMayDestroyTheListInANotification) {
  // The first code closes the list on the first tap, the second on the double tap, so both
  // notifying paths lose their window halfway.
  for (WORD code : {static_cast<WORD>(LBN_SELCHANGE), static_cast<WORD>(LBN_DBLCLK)}) {
    HWND lb = Make(LBS_NOTIFY);
    for (auto s : {u"one", u"two"}) Add(lb, s);
    // The hook holds lb by reference, so it must be taken off again before lb goes out of scope at
    // the end of the pass.
    Hook() = [&](HWND, UINT m, WPARAM w, LPARAM l, bool&) -> LRESULT {
      if (m == WM_COMMAND && HIWORD(w) == code && reinterpret_cast<HWND>(l) == lb) DestroyWindow(lb);
      return 0;
    };
    POINT c = ListItemCenter(lb, 1);
    am::Tap(c.x, c.y);
    // For LBN_SELCHANGE the list is already gone here. For LBN_DBLCLK it is still there, and this
    // tap is the one that makes the parent close it.
    if (IsWindow(lb)) am::Tap(c.x, c.y);
    EXPECT_FALSE(IsWindow(lb));
    Hook() = nullptr;
  }
}

}  // namespace
