// The invariants the checked build audits after every dispatched message: each kind of fault is
// found and named, a sound state passes, and a fault after a dispatch stops the process with why.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "controls/edit/edit_control.h"
#include "user/dispatch_checks.h"
#include "user/window.h"

namespace {

using plat::controls::edit::EditState;
using plat::controls::edit::StateOf;
using plat::user::Window;

// Tests the audit of window and edit state by damaging live internals and matching the reason it
// reports. The fixture builds a real edit in a parent window, and its accessors expose the state
// that the fault cases change directly. InvariantsHold returns a verdict with a reason, while
// CheckAfterDispatch ends the process, so that one is tested with death tests. The line index
// check is tested apart from any window, through FakeModel, whose starts can be wrong on purpose.
// Faults made in the test process must be undone before messages are pumped again or the window is
// destroyed.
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
    // Mixes CR LF and a lone LF; the selection set next, 2 to 7, covers "e", the CR LF and "tw",
    // so it crosses a line end.
    ASSERT_TRUE(SetWindowTextW(edit_, u"one\r\ntwo\nthree"));
    SendMessageW(edit_, EM_SETSEL, 2, 7);
    plat::automation::PumpUntilIdle();
  }
  void TearDown() override {
    // Destroying the parent takes the child edit with it.
    DestroyWindow(parent_);
    plat::automation::PumpUntilIdle();
  }
  // Gives the control's live state, not a copy, so an assignment through it damages the real
  // control. It needs edit_ to exist.
  EditState& Edit() { return *StateOf(edit_); }
  Window& Child() { return *plat::user::Find(edit_); }

  HWND parent_ = nullptr, edit_ = nullptr;
};

TEST_F(DispatchChecks, SoundStateHoldsThroughEditing) {
  std::string why;
  EXPECT_TRUE(plat::user::InvariantsHold(&why)) << why;
  // Sent straight to the control, while the WM_CHAR below is posted and goes through the message
  // loop, so both routes are covered.
  SendMessageW(edit_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"\r\n\r\nx"));
  PostMessageW(edit_, WM_CHAR, u'y', 0);
  plat::automation::PumpUntilIdle();
  EXPECT_TRUE(plat::user::InvariantsHold(&why)) << why;
  // The reason pointer is optional.
  EXPECT_TRUE(plat::user::InvariantsHold(nullptr));
}

// Each fault is made, found with its reason, and undone so the window can be torn down.
TEST_F(DispatchChecks, EachBrokenInvariantIsFoundAndNamed) {
  struct Case {
    const char* what;
    // breakIt saves the old value before damaging it, and mend puts it back; both reach the saved
    // value by reference.
    std::function<void()> breakIt, mend;
    const char* reason;
  };
  // The caret and anchor cases share one variable, which works because each case is mended before
  // the next one starts.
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
    // Matches a fragment of the reason, so a failure reported for some other invariant doesn't
    // count.
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    c.mend();
    why.clear();
    EXPECT_TRUE(plat::user::InvariantsHold(&why)) << why;
  }
}

TEST_F(DispatchChecks, FaultAfterADispatchStopsTheProcessWithTheReason) {
  // This message is never dispatched; it is only handed to the check, whose report quotes its
  // number, 0x0102 for WM_CHAR.
  MSG msg{};
  msg.hwnd = edit_;
  msg.message = WM_CHAR;
  msg.wParam = u'z';
  plat::user::CheckAfterDispatch(msg);  // sound: returns
  // The statement runs in a child process, so the damaged anchor never reaches this one and
  // TearDown meets a sound control.
  EXPECT_DEATH(
      {
        Edit().anchor = Edit().text.length() + 1;
        plat::user::CheckAfterDispatch(msg);
      },
      "invariant broken after message 0x0102 .*selection lies beyond its text");
}

// A text with a line index that may be wrong, for the check of the index around the caret.
struct FakeModel {
  std::u16string text;
  // Offsets where lines begin, taken as given and not validated.
  std::vector<size_t> starts;
  size_t length() const { return text.size(); }
  // Uses at() so that a check reading past the text throws instead of quietly reading on.
  char16_t at(size_t p) const { return text.at(p); }
  size_t lineCount() const { return starts.size(); }
  size_t lineStart(size_t i) const { return starts.at(i); }
  // The last line has no following start, so it ends at the text's length.
  size_t lineNext(size_t i) const { return i + 1 < starts.size() ? starts[i + 1] : text.size(); }
  size_t lineFromPos(size_t p) const {
    return size_t(std::upper_bound(starts.begin(), starts.end(), p) - starts.begin()) - 1;
  }
};

// Starts as the edit control's model keeps them: after LF, after CR LF, after a CR alone.
std::vector<size_t> TrueStarts(const std::u16string& t) {
  // Even an empty text has one line, starting at 0.
  std::vector<size_t> v{0};
  // A CR followed by LF is passed over, so the pair yields one start, after the LF. "a\r\nb\nc\rd"
  // gives 0 3 5 7, and "ends\r" gives 0 and 5, the latter an empty last line.
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i] == u'\n' || (t[i] == u'\r' && (i + 1 >= t.size() || t[i + 1] != u'\n'))) v.push_back(i + 1);
  return v;
}

TEST(IndexAround, SoundIndexesPassWhereverTheCaretIs) {
  const std::u16string texts[] = {u"", u"one", u"a\r\nb\nc\rd", u"ends\r\n", u"ends\r", u"\n\n\r\r\n",
                                  std::u16string(70000, u'x') + u"\r\ny"};
  for (const auto& t : texts) {
    FakeModel m{t, TrueStarts(t)};
    // For the empty text all three positions are 0.
    for (size_t pos : {size_t(0), t.size() / 2, t.size()}) {
      std::string why;
      EXPECT_TRUE(plat::user::IndexOkAround(m, pos, &why)) << why << " at " << pos << " of " << t.size();
    }
  }
}

TEST(IndexAround, EachWrongStartIsFound) {
  const std::u16string text = u"ab\r\ncd\nef\rgh\r\n";  // starts 0 4 7 10 14
  struct Case {
    const char* what;
    std::vector<size_t> starts;
    const char* reason;
  } cases[] = {
      {"a start between CR and LF", {0, 3, 7, 10, 14}, "line 0 ends without a line end"},
      {"a start inside a line", {0, 4, 5, 7, 10, 14}, "line 1 ends without a line end"},
      {"a line end with no start after it", {0, 4, 10, 14}, "line 1 holds a line end before 7"},
      {"the first start not at 0", {1, 4, 7, 10, 14}, "first line"},
      {"a start twice", {0, 4, 4, 7, 10, 14}, "starts at 4 and the next at 4"},
      {"a start beyond the text", {0, 4, 7, 10, 14, 15}, "and the next at 15"},
      {"the last line end with no start after it", {0, 4, 7, 10}, "no line follows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_FALSE(plat::user::IndexOkAround(FakeModel{text, c.starts}, 5, &why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
  std::string why;
  // The same text and position with the true starts pass, so the failures above come from the
  // altered starts alone.
  EXPECT_TRUE(plat::user::IndexOkAround(FakeModel{text, TrueStarts(text)}, 5, &why)) << why;
}

// A text too long to read whole after every message gets the check around its caret.
TEST_F(DispatchChecks, LongTextsPassTheirCheckAroundTheCaret) {
  std::u16string big;
  while (big.size() < (size_t(3) << 20)) big += u"a line\r\nand one\nthen\r";
  SendMessageW(edit_, EM_SETLIMITTEXT, 0, 0);
  ASSERT_TRUE(SetWindowTextW(edit_, big.c_str()));
  // Equal length shows that nothing was cut off by the limit.
  ASSERT_EQ(size_t(GetWindowTextLengthW(edit_)), big.size());
  for (LPARAM pos : {LPARAM(0), LPARAM(big.size() / 2), LPARAM(big.size())}) {
    SendMessageW(edit_, EM_SETSEL, pos, pos);
    // Each pass adds two units, so the last position, the original length, is by then four units
    // short of the end.
    SendMessageW(edit_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"\r\n"));
    std::string why;
    EXPECT_TRUE(plat::user::InvariantsHold(&why)) << why << " at " << pos;
  }
}

// The checked build audits inside DispatchMessageW itself; the ordinary build spends nothing there.
TEST_F(DispatchChecks, DispatchAuditsOnlyInTheCheckedBuild) {
  MSG msg{};
  msg.hwnd = parent_;
  // WM_NULL asks nothing of the parent and leaves the edit alone, so only an audit inside the
  // dispatch could notice the bad anchor.
  msg.message = WM_NULL;
  auto dispatchBroken = [&] {
    Edit().anchor = Edit().text.length() + 1;
    DispatchMessageW(&msg);
    // Offset 0 is valid in any text, so the state is sound again for the check below and for
    // TearDown.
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
