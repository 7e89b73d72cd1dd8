// The edit control tells its parent when it gains and loses the keyboard, keeps its changes off
// the screen while redraw is off, and ends a stylus drag when another window takes the capture.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Puts real edit controls inside a parent window and drives them with messages, SetFocus and
// SetCapture, then checks the notifications, update region, selection and capture that result.
// OwnerProc appends what the controls report to this global log, which Focus() later filters for
// the tests. Each test starts with a new parent and an empty log, and destroying the parent in
// TearDown also destroys its child editors.
std::vector<std::pair<int, int>> g_notes;  // (control id, notification code)

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // For a notification lParam is the control's window handle; menu and accelerator commands carry
  // zero there and fall through to the default procedure.
  if (msg == WM_COMMAND && lParam) {
    g_notes.push_back({LOWORD(wParam), HIWORD(wParam)});
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

constexpr DWORD kEditor = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL;

class EditFocusDrag : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window class outlives each test's fixture, and registering the same name twice fails, so
    // only the first SetUp in the process does it.
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = OwnerProc;
      wc.lpszClassName = u"EditFocusDragOwner";
      ASSERT_NE(RegisterClassW(&wc), 0);
      registered = true;
    }
    parent_ = CreateWindowExW(0, u"EditFocusDragOwner", u"owner", WS_VISIBLE, 0, 0, 400, 500, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    g_notes.clear();
  }
  void TearDown() override { DestroyWindow(parent_); }
  // For a child window the menu argument carries the control id, which returns as LOWORD(wParam)
  // in OwnerProc. Pass a different y to keep two editors from overlapping.
  HWND Make(int id, int y = 0) {
    HWND e = CreateWindowExW(0, u"edit", u"", kEditor, 0, y, 300, 200, parent_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    EXPECT_NE(e, nullptr);
    return e;
  }
  static LRESULT Send(HWND e, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(e, m, w, l); }
  static void SetText(HWND e, const char16_t* t) { Send(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t)); }
  static std::pair<DWORD, DWORD> Sel(HWND e) {
    DWORD a = 0, b = 0;
    Send(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
  }
  // Leaves out other notifications, such as those for text changes, so that a comparison depends
  // only on focus order.
  static std::vector<std::pair<int, int>> Focus() {
    std::vector<std::pair<int, int>> out;
    for (auto n : g_notes)
      if (n.second == EN_SETFOCUS || n.second == EN_KILLFOCUS) out.push_back(n);
    return out;
  }
  HWND parent_ = nullptr;
};

TEST_F(EditFocusDrag, FocusChangesReachTheParentInOrder) {
  HWND a = Make(1), b = Make(2, 210);
  SetFocus(a);
  SetFocus(b);
  SetFocus(parent_);
  std::vector<std::pair<int, int>> want = {
      {1, EN_SETFOCUS}, {1, EN_KILLFOCUS}, {2, EN_SETFOCUS}, {2, EN_KILLFOCUS},
  };
  EXPECT_EQ(Focus(), want);
  // The focused editor has the caret, and gives it up with the keyboard.
  SetFocus(a);
  POINT p{-1, -1};
  EXPECT_TRUE(GetCaretPos(&p));
  SetFocus(parent_);
  EXPECT_FALSE(GetCaretPos(&p)) << "no caret once the editor lost the keyboard";
}

TEST_F(EditFocusDrag, RedrawOffKeepsChangesOffTheScreenUntilItIsOn) {
  HWND e = Make(1);
  SetText(e, u"one");
  UpdateWindow(e);
  RECT r{};
  // The region must start out empty, or the later checks could not tell old damage from new.
  ASSERT_FALSE(GetUpdateRect(e, &r, FALSE));
  Send(e, WM_SETREDRAW, FALSE);
  SetText(e, u"two");
  Send(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"x"));
  EXPECT_FALSE(GetUpdateRect(e, &r, FALSE)) << "nothing is repainted while redraw is off";
  // The text itself still changes while redraw is off: "two" plus the inserted "x" makes 4.
  EXPECT_EQ(Send(e, WM_GETTEXTLENGTH), 4);
  Send(e, WM_SETREDRAW, TRUE);
  EXPECT_TRUE(GetUpdateRect(e, &r, FALSE)) << "turning redraw on shows the changes";
}

TEST_F(EditFocusDrag, CaptureTakenElsewhereEndsTheDrag) {
  HWND e = Make(1);
  SetText(e, u"abcdef ghijkl mnopqr");
  Send(e, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 2));
  ASSERT_EQ(GetCapture(), e);
  Send(e, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(280, 2));
  auto dragged = Sel(e);
  ASSERT_EQ(dragged.first, 0u);
  ASSERT_GT(dragged.second, 0u) << "the drag extends the selection";
  SetCapture(parent_);  // the edit control hears WM_CAPTURECHANGED
  // This returns to the point of the press, so a drag still running would shrink the selection
  // back towards 0.
  Send(e, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(1, 2));
  EXPECT_EQ(Sel(e), dragged) << "a move after the capture went elsewhere selects nothing";
  Send(e, WM_LBUTTONUP, 0, MAKELPARAM(1, 2));
  EXPECT_EQ(GetCapture(), parent_) << "the release leaves the new capture alone";
  ReleaseCapture();
}

}  // namespace
