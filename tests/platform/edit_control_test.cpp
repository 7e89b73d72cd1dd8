// The "edit" window class driven by messages, keys and sent presses, as the program drives it.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "controls/edit/edit_control.h"
#include "gdi/gdi_internal.h"

using plat::controls::edit::StateOf;

namespace {

// Global because the window procedures that append to it get no pointer to the fixture. SetUp
// empties it for each test, and a test that checks the order of events clears it again just before
// the action it measures.
std::vector<std::string> g_events;  // what the parent and the control's paint saw, in order
// Holds what SetWindowLongPtrW returned when RecordPaint was installed. RecordPaint forwards
// through it without a check, so the two have to be set together.
WNDPROC g_editProc = nullptr;

// WM_COMMAND from a control carries the notification code in the high word of wParam and the
// control's id in the low word, so EN_UPDATE from a control made with id 7 is logged as "update
// 7". Other codes are swallowed unlogged, which keeps focus or scroll notifications out of the
// sequences the tests compare.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) {
    switch (HIWORD(wParam)) {
      case EN_UPDATE: g_events.push_back("update " + std::to_string(LOWORD(wParam))); break;
      case EN_CHANGE: g_events.push_back("change " + std::to_string(LOWORD(wParam))); break;
      default: break;
    }
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Logs the paint before forwarding it, so the entry's place shows when painting began relative to
// the notifications. The message must still reach the edit procedure, or the control would neither
// draw nor validate its window.
LRESULT CALLBACK RecordPaint(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) g_events.push_back("paint");
  return CallWindowProcW(g_editProc, hwnd, msg, wParam, lParam);
}

class EditControl : public ::testing::Test {
 protected:
  void SetUp() override {
    // A window class stays registered for the whole process, and registering the same name twice
    // fails, so the flag outlives the fixture object that gtest builds afresh for each test.
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = ParentProc;
      wc.lpszClassName = u"EditTestParent";
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
      ASSERT_NE(RegisterClassW(&wc), 0);
      registered = true;
    }
    parent_ = CreateWindowExW(0, u"EditTestParent", u"parent", WS_VISIBLE, 0, 0, 400, 500, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    g_events.clear();
  }
  void TearDown() override {
    if (parent_) DestroyWindow(parent_);
  }
  // The style replaces the default as a whole, so a caller must repeat WS_CHILD and WS_VISIBLE.
  // Without ES_AUTOHSCROLL the default control wraps its lines. For a child window the menu
  // argument carries the id, which comes back in WM_COMMAND.
  HWND Make(DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL,
            int id = 0, int w = 300, int h = 200) {
    HWND e = CreateWindowExW(0, u"edit", u"", style, 0, 0, w, h, parent_, reinterpret_cast<HMENU>(intptr_t(id)),
                             nullptr, nullptr);
    EXPECT_NE(e, nullptr);
    // Lifts the length limit so that tests with long texts are not cut short; LengthLimit creates
    // its control directly because it needs to see the limit a new control starts with.
    SendMessageW(e, EM_LIMITTEXT, WPARAM(-1), 0);
    return e;
  }
  static LRESULT Send(HWND e, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(e, m, w, l); }
  static void SetText(HWND e, const std::u16string& t) {
    ASSERT_NE(Send(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str())), 0);
  }
  // Asks for the length first and then passes n + 1 as capacity, since WM_GETTEXT counts the
  // terminator in the capacity but not in its result. The checks make every caller also verify
  // that both messages agree and that the terminator is there.
  static std::u16string Text(HWND e) {
    size_t n = size_t(Send(e, WM_GETTEXTLENGTH));
    std::u16string t(n + 1, u'\0');
    EXPECT_EQ(size_t(Send(e, WM_GETTEXT, n + 1, reinterpret_cast<LPARAM>(t.data()))), n);
    EXPECT_EQ(t[n], u'\0');
    t.resize(n);
    return t;
  }
  // Reads the selection both ways at once: through the pointers, which hold full 32-bit positions,
  // and through the packed result, which has 16 bits for each. If either position is above 0xFFFF
  // the result must be -1; otherwise its two words must equal the positions.
  static std::pair<DWORD, DWORD> Sel(HWND e) {
    DWORD s = 7, en = 7;
    LRESULT packed = Send(e, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&en));
    if (s > 0xFFFF || en > 0xFFFF) {
      EXPECT_EQ(packed, -1);
    } else {
      EXPECT_EQ(LOWORD(packed), s);
      EXPECT_EQ(HIWORD(packed), en);
    }
    return {s, en};
  }
  static void Select(HWND e, int a, int b) { Send(e, EM_SETSEL, WPARAM(a), LPARAM(b)); }
  // Sends WM_CHAR straight to the control, so neither focus nor the message queue is involved.
  // Backspace and Enter are the characters \b and \r, and a character beyond 16 bits would arrive
  // as two messages.
  static void Type(HWND e, const std::u16string& s) {
    for (char16_t c : s) Send(e, WM_CHAR, c, 1);
  }
  // Each coordinate is cut to 16 bits and must be read back as signed: y = -50 travels as 0xFFCE.
  // Tests rely on this to press at a caret that lies above the window.
  static void Press(HWND e, POINT p) {
    LPARAM l = LPARAM((p.x & 0xFFFF) | ((p.y & 0xFFFF) << 16));
    Send(e, WM_LBUTTONDOWN, MK_LBUTTON, l);
    Send(e, WM_LBUTTONUP, MK_LBUTTON, l);
  }
  // Runs the text model's own consistency check on the live control, which catches damage to its
  // inner structure that reading the text back might not show.
  static void ExpectModelValid(HWND e) {
    std::string why;
    ASSERT_NE(StateOf(e), nullptr);
    EXPECT_TRUE(StateOf(e)->text.check(&why)) << why;
  }

  HWND parent_ = nullptr;
};

}  // namespace

TEST_F(EditControl, SetTextGetTextAndTheModifiedFlag) {
  HWND e = Make();
  // Typing first sets the modified flag and leaves something to undo, so the two FALSE results
  // after WM_SETTEXT show that it resets both.
  Type(e, u"x");
  EXPECT_EQ(Send(e, EM_GETMODIFY), TRUE);
  SetText(e, u"hello\r\nworld");
  EXPECT_EQ(Send(e, EM_GETMODIFY), FALSE);
  EXPECT_EQ(Send(e, EM_CANUNDO), FALSE);
  // CR and LF count as one unit each: 5 + 2 + 5 = 12.
  EXPECT_EQ(Send(e, WM_GETTEXTLENGTH), 12);
  EXPECT_EQ(Text(e), u"hello\r\nworld");
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{0, 0}));
  // Capacity counts the terminator: min(n, cap - 1) units are copied.
  struct {
    WPARAM cap;
    LRESULT copied;
    std::u16string got;
  } cases[] = {{1, 0, u""}, {4, 3, u"hel"}, {13, 12, u"hello\r\nworld"}, {100, 12, u"hello\r\nworld"}};
  for (const auto& c : cases) {
    // The filler reveals how far the control wrote. With capacity 4, "hel" takes units 0 to 2, the
    // terminator unit 3, and unit 4 must still be '#'. The buffer is longer than the largest
    // capacity, so the unit after the terminator exists in each case.
    std::u16string buf(110, u'#');
    EXPECT_EQ(Send(e, WM_GETTEXT, c.cap, reinterpret_cast<LPARAM>(buf.data())), c.copied);
    EXPECT_EQ(buf.substr(0, size_t(c.copied)), c.got);
    EXPECT_EQ(buf[size_t(c.copied)], u'\0');
    EXPECT_EQ(buf[size_t(c.copied) + 1], u'#') << "wrote past the terminator";
  }
  EXPECT_EQ(Send(e, WM_GETTEXT, 0, reinterpret_cast<LPARAM>(nullptr)), 0);
  Send(e, EM_SETMODIFY, TRUE);
  EXPECT_EQ(Send(e, EM_GETMODIFY), TRUE);
  Send(e, EM_SETMODIFY, FALSE);
  EXPECT_EQ(Send(e, EM_GETMODIFY), FALSE);
  SetText(e, u"");
  EXPECT_EQ(Text(e), u"");
  EXPECT_NE(Send(e, WM_SETTEXT, 0, 0), 0);  // no text: empty
}

TEST_F(EditControl, SetSelCases) {
  HWND e = Make();
  SetText(e, u"0123456789");
  struct {
    int a, b;
    DWORD s, e;
    // Kept apart from s and e because EM_GETSEL reports the ends in order and hides the direction:
    // selecting 7 to 3 gives 3 and 7, yet the caret sits at 3. An end of -1 means the end of the
    // text, and positions past the end are clamped to 10.
    size_t caret;
  } cases[] = {
      {2, 5, 2, 5, 5},  {0, -1, 0, 10, 10}, {7, 3, 3, 7, 3},  {4, 4, 4, 4, 4},
      {8, 99, 8, 10, 10}, {50, 60, 10, 10, 10}, {3, -1, 3, 10, 10},
  };
  for (const auto& c : cases) {
    Select(e, c.a, c.b);
    EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{c.s, c.e})) << c.a << "," << c.b;
    EXPECT_EQ(StateOf(e)->caret, c.caret) << c.a << "," << c.b;
  }
  // -1 as the start removes the selection and keeps the caret.
  Select(e, 2, 6);
  Select(e, -1, 0);
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{6, 6}));
  // Without pointers only the packed result answers.
  Select(e, 1, 9);
  EXPECT_EQ(Send(e, EM_GETSEL), MAKELRESULT(1, 9));
}

TEST_F(EditControl, PackedSelectionIsClampedPastSixteenBits) {
  HWND e = Make();
  // 70000 units put both ends of the selection above 65535, the largest position a packed half can
  // hold, while the pointers still have to deliver the exact values.
  SetText(e, std::u16string(70000, u'a'));
  Select(e, 66000, 69000);
  DWORD s = 0, en = 0;
  LRESULT packed = Send(e, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&en));
  EXPECT_EQ(s, 66000u);
  EXPECT_EQ(en, 69000u);
  EXPECT_EQ(LOWORD(packed), 0xFFFF);
  EXPECT_EQ(HIWORD(packed), 0xFFFF);
}

TEST_F(EditControl, ReplaceSelAndUndo) {
  HWND e = Make();
  SetText(e, u"one two three");
  Select(e, 4, 7);
  // wParam TRUE makes the replacement undoable. The caret lands behind the inserted text: start 4
  // plus one unit gives 5.
  Send(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"2"));
  EXPECT_EQ(Text(e), u"one 2 three");
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{5, 5}));
  EXPECT_EQ(Send(e, EM_GETMODIFY), TRUE);
  EXPECT_EQ(Send(e, EM_CANUNDO), TRUE);
  EXPECT_EQ(Send(e, EM_UNDO), TRUE);
  EXPECT_EQ(Text(e), u"one two three");
  EXPECT_EQ(Send(e, EM_UNDO), TRUE);  // undo of the undo redoes
  EXPECT_EQ(Text(e), u"one 2 three");
  EXPECT_EQ(Send(e, WM_UNDO), TRUE);
  EXPECT_EQ(Text(e), u"one two three");
  // Without undo: the old text does not come back.
  Select(e, 0, -1);
  // The replacement above left a step that could be undone. With wParam FALSE that step has to go
  // too, because its positions refer to text that has since been replaced.
  Send(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"all new"));
  EXPECT_EQ(Text(e), u"all new");
  EXPECT_EQ(Send(e, EM_CANUNDO), FALSE);
  Send(e, EM_UNDO);
  EXPECT_EQ(Text(e), u"all new");
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{7, 7}));
  EXPECT_EQ(Send(e, EM_GETMODIFY), TRUE);
  // EM_EMPTYUNDOBUFFER forgets too.
  Type(e, u"!");
  Send(e, EM_EMPTYUNDOBUFFER);
  EXPECT_EQ(Send(e, EM_CANUNDO), FALSE);
}

TEST_F(EditControl, TypingMergesIntoOneUndoStep) {
  HWND e = Make();
  SetText(e, u"ab");
  Select(e, 2, 2);
  Type(e, u"cdef");
  Type(e, u"\b");  // Backspace inside the run stays in the same step
  EXPECT_EQ(Text(e), u"abcde");
  Send(e, EM_UNDO);
  EXPECT_EQ(Text(e), u"ab");
  // A second undo reverses the first, so the merged run comes back as a whole with its Backspace
  // included: "abcde", not "abcdef".
  Send(e, EM_UNDO);
  EXPECT_EQ(Text(e), u"abcde");
  // Moving the caret ends the run: the next typing is a step of its own.
  Select(e, 0, 0);
  Type(e, u"X");
  Send(e, EM_UNDO);
  EXPECT_EQ(Text(e), u"abcde");
  // Backspacing over older text is one step that brings it all back.
  Select(e, 5, 5);
  // Three Backspaces in a row form one step, just as typed letters do, so a single undo returns
  // "cde".
  Type(e, u"\b\b\b");
  EXPECT_EQ(Text(e), u"ab");
  Send(e, EM_UNDO);
  EXPECT_EQ(Text(e), u"abcde");
  // Typing over a selection restores the selection's text.
  Select(e, 1, 4);
  // The first Z removes "bcd" and the second merely extends the run, so one undo has to take out
  // both letters and put the selected text back.
  Type(e, u"ZZ");
  EXPECT_EQ(Text(e), u"aZZe");
  Send(e, EM_UNDO);
  EXPECT_EQ(Text(e), u"abcde");
}

TEST_F(EditControl, EnterUsesTheTextsOwnLineEnd) {
  HWND e = Make();
  // The first line end found in the text decides what Enter inserts: "a\nb\r\nc" gets \n although
  // a CR LF follows later. A text without a line end gets \n.
  struct {
    std::u16string text, expect;
  } cases[] = {
      {u"", u"\n"},
      {u"a\r\nb", u"a\r\nb\r\n"},
      {u"a\nb\r\nc", u"a\nb\r\nc\n"},
      {u"a\rb", u"a\rb\r"},
      {u"plain", u"plain\n"},
  };
  for (const auto& c : cases) {
    SetText(e, c.text);
    Select(e, 0, -1);
    Select(e, -1, 0);
    // This places the caret at the very end, behind a trailing line end if there is one, so the
    // expected string is the old text plus the new line end.
    Send(e, EM_SETSEL, c.text.size(), c.text.size());
    Type(e, u"\r");
    EXPECT_EQ(Text(e), c.expect);
    ExpectModelValid(e);
  }
}

TEST_F(EditControl, BackspaceAndDeleteTakeAWholeLineEnd) {
  HWND e = Make();
  SetText(e, u"ab\r\ncd");
  // Position 4 is just behind the CR LF at 2 and 3. Backspace takes both units and the caret ends
  // at 2; Delete from position 2 must do the same in the other direction.
  Select(e, 4, 4);
  Type(e, u"\b");
  EXPECT_EQ(Text(e), u"abcd");
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{2, 2}));
  SetText(e, u"ab\r\ncd");
  Select(e, 2, 2);
  Send(e, WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(Text(e), u"abcd");
  // A surrogate pair goes as one, a combining mark alone.
  SetText(e, u"x\xD83D\xDE00y\x0301");
  Select(e, 3, 3);
  Type(e, u"\b");
  EXPECT_EQ(Text(e), u"xy\x0301");
  Select(e, 3, 3);
  Type(e, u"\b");
  EXPECT_EQ(Text(e), u"xy");
  ExpectModelValid(e);
}

TEST_F(EditControl, ControlCharactersAndReadOnly) {
  HWND e = Make();
  SetText(e, u"ab");
  Select(e, 2, 2);
  // These codes must not enter the text as characters; of the control characters, Tab is taken as
  // text in a multi-line control.
  for (char16_t c : {u'\x01', u'\x1B', u'\x7F', u'\x02'}) Send(e, WM_CHAR, c, 1);
  EXPECT_EQ(Text(e), u"ab");
  Type(e, u"\t");
  EXPECT_EQ(Text(e), u"ab\t");
  Send(e, WM_CHAR, 0x1F600, 1);  // a whole code point beyond 16 bits
  EXPECT_EQ(Text(e), u"ab\t\xD83D\xDE00");
  Type(e, u"\b");
  // The message also has to switch the ES_READONLY style bit, so that code reading the style sees
  // the same state. While it is on, typing, Backspace and paste leave the text as it is.
  Send(e, EM_SETREADONLY, TRUE);
  EXPECT_TRUE(GetWindowLongW(e, GWL_STYLE) & ES_READONLY);
  Type(e, u"zz\b");
  Send(e, WM_PASTE);
  EXPECT_EQ(Text(e), u"ab\t");
  Send(e, EM_SETREADONLY, FALSE);
  Type(e, u"z");
  EXPECT_EQ(Text(e), u"ab\tz");
}

TEST_F(EditControl, NotifiesParentBeforeRedrawing) {
  HWND e = Make(WS_CHILD | WS_VISIBLE | ES_MULTILINE, 7);
  g_editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(e, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordPaint)));
  // Lets the painting due from creation happen first, so that a paint logged later belongs to the
  // change under test.
  plat::automation::PumpUntilIdle();
  struct {
    const char* what;
    // The order matters, since each entry works on what the previous one left. Setting the text
    // puts the caret at 0, the replacement inserts "x" there, Backspace then has that "x" to
    // delete, and undo has a step to reverse. An entry that changed nothing would send no
    // notification and fail.
    std::function<void()> act;
  } changes[] = {
      {"typing", [&] { Type(e, u"a"); }},
      {"settext", [&] { SetText(e, u"new text"); }},
      {"replacesel", [&] { Send(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"x")); }},
      {"backspace", [&] { Type(e, u"\b"); }},
      {"undo", [&] { Send(e, EM_UNDO); }},
  };
  for (auto& c : changes) {
    g_events.clear();
    c.act();
    plat::automation::PumpUntilIdle();
    // Two notifications and at least one paint. The notifications must come first and in this
    // order, while the paint is looked for at the end because there may be more than one.
    ASSERT_GE(g_events.size(), 3u) << c.what;
    EXPECT_EQ(g_events[0], "update 7") << c.what;
    EXPECT_EQ(g_events[1], "change 7") << c.what;
    EXPECT_EQ(g_events.back(), "paint") << c.what;
  }
  // Moving the selection alone changes no text: no notification.
  g_events.clear();
  Select(e, 0, 1);
  plat::automation::PumpUntilIdle();
  // The selection has to be redrawn, so paints are allowed here; any "update" or "change" entry
  // fails the test.
  for (const auto& entry : g_events) EXPECT_EQ(entry, "paint");
}

TEST_F(EditControl, ClipboardBetweenTwoControls) {
  HWND a = Make(), b = Make(WS_CHILD | WS_VISIBLE | ES_MULTILINE, 2);
  SetText(a, u"first\r\nsecond\nthird");
  SetText(b, u"[]");
  // Units 3 to 14 run from "st" through the CR LF and the lone LF after "second", so the paste
  // shows that mixed line ends pass through the clipboard unchanged.
  Select(a, 3, 14);
  Send(a, WM_COPY);
  Select(b, 1, 1);
  Send(b, WM_PASTE);
  EXPECT_EQ(Text(b), u"[st\r\nsecond\n]");
  EXPECT_EQ(Send(b, EM_CANUNDO), TRUE);
  Send(b, EM_UNDO);
  EXPECT_EQ(Text(b), u"[]");
  // Cut takes it out; Ctrl+X / Ctrl+V as characters do the same.
  Select(a, 0, 5);
  Send(a, WM_CUT);
  EXPECT_EQ(Text(a), u"\r\nsecond\nthird");
  Select(b, 0, 2);
  // 0x16 and 0x18 are the characters that Ctrl+V and Ctrl+X produce. The cut below replaces the
  // clipboard's "first" with "fir", which is what the later paste into the other control inserts.
  Send(b, WM_CHAR, 0x16, 1);
  EXPECT_EQ(Text(b), u"first");
  Select(b, 0, 3);
  Send(b, WM_CHAR, 0x18, 1);
  EXPECT_EQ(Text(b), u"st");
  Select(a, 0, 0);
  Send(a, WM_CHAR, 0x16, 1);
  EXPECT_EQ(Text(a), u"fir\r\nsecond\nthird");
  Select(a, 0, 3);
  Send(a, WM_CLEAR);
  EXPECT_EQ(Text(a), u"\r\nsecond\nthird");
  Send(a, WM_CHAR, 0x1A, 1);  // Ctrl+Z
  EXPECT_EQ(Text(a), u"fir\r\nsecond\nthird");
}

TEST_F(EditControl, SingleLineField) {
  HWND f = Make(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 1011, 120, 30);
  // The codes tell a dialog which keys the control wants. A one-line field leaves out
  // DLGC_WANTALLKEYS, which the multi-line control at the end of this test must report.
  EXPECT_EQ(Send(f, WM_GETDLGCODE), DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);
  EXPECT_GE(Send(f, EM_GETLIMITTEXT), 0x7FFFFFFE);
  // Enter and Tab are not text in a one-line field, so \r and \t vanish and six letters remain;
  // together with the 500 that follow they make 506.
  Type(f, u"find\rme\t");
  EXPECT_EQ(Text(f), u"findme");
  // A long entry scrolls sideways rather than stopping.
  Type(f, std::u16string(500, u'w'));
  EXPECT_EQ(Send(f, WM_GETTEXTLENGTH), 506);
  POINT p{};
  // The caret belongs to the window with the focus, so GetCaretPos says something about this field
  // only after SetFocus. Its x must lie within the 120 pixels although the text is far wider.
  SetFocus(f);
  ASSERT_TRUE(GetCaretPos(&p));
  EXPECT_LT(p.x, 120);
  EXPECT_GE(p.x, 0);
  // Pasting several lines keeps the first.
  SetText(f, u"");
  HWND m = Make();
  SetText(m, u"line one\r\nline two");
  Select(m, 0, -1);
  Send(m, WM_COPY);
  Send(f, WM_PASTE);
  EXPECT_EQ(Text(f), u"line one");
  HWND multi = Make();
  EXPECT_EQ(Send(multi, WM_GETDLGCODE), DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | DLGC_WANTALLKEYS);
}

TEST_F(EditControl, LengthLimit) {
  // Created without Make, which would already have raised the limit.
  HWND e = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 200, 200, parent_, nullptr,
                           nullptr, nullptr);
  EXPECT_EQ(Send(e, EM_GETLIMITTEXT), 32767);
  Send(e, EM_LIMITTEXT, 5);
  Type(e, u"abcdefg");
  EXPECT_EQ(Text(e), u"abcde");
  // WM_SETTEXT is not bound by it.
  SetText(e, u"0123456789");
  EXPECT_EQ(Send(e, WM_GETTEXTLENGTH), 10);
  Send(e, EM_LIMITTEXT, WPARAM(-1));
  // WM_SETTEXT left the caret at 0, so these letters go in front; the count of 13 shows that the
  // limit of 5 no longer stops typing.
  Type(e, u"xyz");
  EXPECT_EQ(Send(e, WM_GETTEXTLENGTH), 13);
}

TEST_F(EditControl, LineMessages) {
  HWND e = Make();
  // The lines start at 0, 4, 8 and 10: CR LF, LF and CR each end one line, and the final CR opens
  // an empty fourth line at the end of the text. Line index 4 does not exist and gives -1.
  SetText(e, u"ab\r\ncde\nf\r");
  EXPECT_EQ(Send(e, EM_GETLINECOUNT), 4);
  EXPECT_EQ(Send(e, EM_LINEINDEX, 1), 4);
  EXPECT_EQ(Send(e, EM_LINEINDEX, 3), 10);
  EXPECT_EQ(Send(e, EM_LINEINDEX, 4), -1);
  // EM_LINELENGTH takes a character position, not a line number. Position 5 lies in "cde", whose
  // length is 3 without its line end.
  EXPECT_EQ(Send(e, EM_LINELENGTH, 5), 3);
  EXPECT_EQ(Send(e, EM_LINEFROMCHAR, 8), 2);
  Select(e, 5, 5);
  // -1 asks for the line that holds the caret: position 5 is in the line starting at 4.
  EXPECT_EQ(Send(e, EM_LINEINDEX, WPARAM(-1)), 4);
  EXPECT_EQ(Send(e, EM_GETFIRSTVISIBLELINE), 0);
}

TEST_F(EditControl, KeysMoveAndExtend) {
  HWND e = Make();
  SetFocus(e);
  SetText(e, u"alpha beta, gamma\r\nsecond line\r\nthird");
  // The key goes in through the platform's input instead of being sent to the control, so the
  // control must have the focus, and the queue must be pumped before the result can be read.
  auto key = [&](UINT vk, bool ctrl = false, bool shift = false) {
    plat::automation::PressKey(vk, ctrl, shift);
    plat::automation::PumpUntilIdle();
  };
  Select(e, 0, 0);
  key(VK_RIGHT, true);
  EXPECT_EQ(Sel(e).first, 6u);  // start of the next word
  // Punctuation counts as a word of its own: from 6 the next stop is the comma at 10, and from
  // there "gamma" at 12, past the space.
  key(VK_RIGHT, true);
  EXPECT_EQ(Sel(e).first, 10u);
  key(VK_RIGHT, true, true);
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{10, 12}));
  key(VK_LEFT);  // collapses to the start
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{10, 10}));
  key(VK_END);
  EXPECT_EQ(Sel(e).first, 17u);
  key(VK_RIGHT);  // over the whole CR LF
  EXPECT_EQ(Sel(e).first, 19u);
  key(VK_LEFT);
  EXPECT_EQ(Sel(e).first, 17u);
  key(VK_DOWN);
  EXPECT_EQ(Send(e, EM_LINEFROMCHAR, Sel(e).first), 1);
  key(VK_HOME, false, true);
  EXPECT_EQ(Sel(e).first, 19u);
  // Ctrl+End goes to the end of the text: 17 + 2 + 11 + 2 + 5 = 37. Ctrl+Shift+Home then extends
  // from there back to 0.
  key(VK_END, true);
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{37, 37}));
  key(VK_HOME, true, true);
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{0, 37}));
  // Ctrl+A is the program's: the control leaves it alone.
  Select(e, 2, 2);
  key('A', true);
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{2, 2}));
  // Ctrl+Z through the keyboard undoes.
  key('Q');
  EXPECT_EQ(Text(e).substr(0, 4), u"alqp");
  key('Z', true);
  EXPECT_EQ(Text(e).substr(0, 4), u"alph");
}

TEST_F(EditControl, SentPressAtTheCaretKeepsIt) {
  // Tall enough for the eight lines the presses visit, whatever the system face's row height.
  HDC dc = GetDC(nullptr);
  // The system font's row height sets the control's height: nine rows leave room for the eight
  // lines visited, so no press needs the view to scroll.
  TEXTMETRICW tm{};
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  ReleaseDC(nullptr, dc);
  HWND e = Make(WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL, 0, 300,
                9 * tm.tmHeight);
  SetFocus(e);
  std::u16string t;
  // Rows of different lengths with both narrow and wide characters put the carets at uneven x
  // positions, so a hit test that assumed one character width would miss.
  for (int i = 0; i < 40; ++i) t += u"line " + std::u16string(size_t(i % 7), u'x') + u" \x6F22\x5B57 end\r\n";
  SetText(e, t);
  std::mt19937 rng(7);
  for (int i = 0; i < 60; ++i) {
    size_t line = rng() % 8, col = rng() % 10;
    // EM_LINELENGTH wants a position inside the line, hence the inner EM_LINEINDEX. The minimum
    // keeps the column from running into the line end.
    size_t pos = size_t(Send(e, EM_LINEINDEX, line)) + std::min<size_t>(col, size_t(Send(e, EM_LINELENGTH, Send(e, EM_LINEINDEX, line))));
    Select(e, int(pos), int(pos));
    POINT p{};
    ASSERT_TRUE(GetCaretPos(&p));
    // One pixel below the caret's top is inside the caret's own row, so the point does not sit on
    // the border with the row above.
    Press(e, POINT{p.x, p.y + 1});
    EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{DWORD(pos), DWORD(pos)})) << "at " << pos;
  }
}

TEST_F(EditControl, PageScrollLeavesTheCaretAndThePressMovesIt) {
  HWND e = Make();
  SetFocus(e);
  std::u16string t;
  for (int i = 0; i < 200; ++i) t += u"row " + std::u16string(1, char16_t(u'a' + i % 26)) + u"\r\n";
  SetText(e, t);
  Select(e, 16, 16);  // line 2
  POINT before{};
  ASSERT_TRUE(GetCaretPos(&before));
  LRESULT r = Send(e, EM_SCROLL, SB_PAGEDOWN);
  EXPECT_EQ(HIWORD(r), TRUE);
  // The low word is the number of lines scrolled and is signed; without the cast to short, a page
  // up would read as a large positive number.
  int scrolled = short(LOWORD(r));
  EXPECT_GT(scrolled, 0);
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{16, 16}));
  EXPECT_EQ(Send(e, EM_GETFIRSTVISIBLELINE), scrolled);
  Press(e, POINT{before.x, before.y + 1});
  EXPECT_EQ(Send(e, EM_LINEFROMCHAR, Sel(e).first), 2 + scrolled);
  POINT after{};
  ASSERT_TRUE(GetCaretPos(&after));
  EXPECT_EQ(after.y, before.y);
  // Up again, and at the top nothing more scrolls.
  r = Send(e, EM_SCROLL, SB_PAGEUP);
  EXPECT_EQ(short(LOWORD(r)), -scrolled);
  EXPECT_EQ(short(LOWORD(Send(e, EM_SCROLL, SB_PAGEUP))), 0);
  EXPECT_EQ(Send(e, EM_SCROLL, SB_LINEDOWN), MAKELRESULT(1, TRUE));
  // At the end the view stops with the last row at the bottom.
  Send(e, EM_SETSEL, t.size(), t.size());
  Send(e, EM_SCROLLCARET);
  EXPECT_EQ(short(LOWORD(Send(e, EM_SCROLL, SB_PAGEDOWN))), 0);
  ASSERT_TRUE(GetCaretPos(&after));
  RECT rc{};
  GetClientRect(e, &rc);
  EXPECT_GE(after.y, 0);
  EXPECT_LT(after.y, rc.bottom);
}

TEST_F(EditControl, PressForACaretOutOfViewLandsOnAShownRow) {
  HWND e = Make();
  SetFocus(e);
  std::u16string t;
  for (int i = 0; i < 200; ++i) t += u"row\r\n";
  SetText(e, t);
  Select(e, 0, 0);
  Send(e, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 100));
  POINT p{};
  ASSERT_TRUE(GetCaretPos(&p));
  EXPECT_LT(p.y, 0);  // above the window
  Press(e, POINT{p.x, p.y + 1});
  EXPECT_EQ(Send(e, EM_LINEFROMCHAR, Sel(e).first), 100);
  Select(e, int(t.size()), int(t.size()));
  Send(e, WM_VSCROLL, SB_TOP);
  ASSERT_TRUE(GetCaretPos(&p));
  RECT rc{};
  GetClientRect(e, &rc);
  EXPECT_GE(p.y, rc.bottom);  // below it
  Press(e, POINT{p.x, p.y + 1});
  EXPECT_EQ(Send(e, EM_GETFIRSTVISIBLELINE), 0);
  LRESULT line = Send(e, EM_LINEFROMCHAR, Sel(e).first);
  EXPECT_GT(line, 0);
  EXPECT_LT(line, 40);
  ASSERT_TRUE(GetCaretPos(&p));
  EXPECT_GE(p.y, 0);
  EXPECT_LT(p.y, rc.bottom);  // on the last row shown
}

TEST_F(EditControl, DragAndDoubleClickSelect) {
  HWND e = Make();
  SetFocus(e);
  SetText(e, u"hello brave new world");
  Select(e, 0, 0);
  POINT start{}, end{};
  GetCaretPos(&start);
  Select(e, 11, 11);
  GetCaretPos(&end);
  // The points come from the caret itself, so the test depends on no particular character width.
  // Position 11 is directly behind "brave".
  LPARAM a = MAKELPARAM(start.x, start.y + 1), b = MAKELPARAM(end.x, end.y + 1);
  Send(e, WM_LBUTTONDOWN, MK_LBUTTON, a);
  Send(e, WM_MOUSEMOVE, MK_LBUTTON, b);
  Send(e, WM_LBUTTONUP, 0, b);
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{0, 11}));
  Select(e, 8, 8);
  POINT mid{};
  GetCaretPos(&mid);
  // Position 8 is inside "brave", which covers 6 to 11. The word is selected without the space
  // after it.
  Send(e, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(mid.x, mid.y + 1));
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{6, 11}));
  Send(e, WM_LBUTTONUP, 0, MAKELPARAM(mid.x, mid.y + 1));
}

TEST_F(EditControl, FontBelongsToTheSender) {
  HWND e = Make();
  LOGFONTW lf{};
  lf.lfHeight = -20;
  HFONT font = CreateFontIndirectW(&lf);
  ASSERT_NE(font, nullptr);
  Send(e, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  EXPECT_EQ(reinterpret_cast<HFONT>(Send(e, WM_GETFONT)), font);
  SetText(e, u"text");
  plat::automation::PumpUntilIdle();
  // The control merely borrows the font. Destroying the control must not delete it, since the
  // sender still uses the handle and deletes it itself.
  DestroyWindow(e);
  LOGFONTW back{};
  EXPECT_EQ(GetObjectW(font, sizeof(back), &back), int(sizeof(back)));  // still alive
  EXPECT_TRUE(DeleteObject(font));
}

TEST_F(EditControl, WrapsAtTheWindowEdge) {
  HWND e = Make(WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 200, 300);
  // There is no space to break at, so the line has to be broken between letters to stay within the
  // 200 pixels.
  SetText(e, std::u16string(300, u'm'));
  LRESULT first = Send(e, EM_POSFROMCHAR, 0), last = Send(e, EM_POSFROMCHAR, 299);
  EXPECT_GT(short(HIWORD(last)), short(HIWORD(first)));
  EXPECT_LT(short(LOWORD(last)), 200);
  // With ES_AUTOHSCROLL the same text stays on one row, so the first and last letters share a y,
  // and the caret is brought into view by scrolling sideways.
  HWND flat = Make(WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE | ES_AUTOHSCROLL, 0, 200, 300);
  SetText(flat, std::u16string(300, u'm'));
  EXPECT_EQ(short(HIWORD(Send(flat, EM_POSFROMCHAR, 299))), short(HIWORD(Send(flat, EM_POSFROMCHAR, 0))));
  SetFocus(flat);
  Send(flat, EM_SETSEL, 300, 300);
  Send(flat, EM_SCROLLCARET);
  POINT p{};
  GetCaretPos(&p);
  EXPECT_GE(p.x, 0);
  EXPECT_LT(p.x, 200);
}

TEST_F(EditControl, HugeSingleLineOpensScrollsAndTypes) {
  HWND e = Make();
  SetFocus(e);
  std::u16string t;
  // About eight million units without a single line end: the worst case for code that measures a
  // line from its start.
  t.reserve(8000000);
  while (t.size() < 8000000) t += u"word another thing ";
  SetText(e, t);
  UpdateWindow(e);
  Send(e, EM_SETSEL, 4000000, 4000000);
  Send(e, EM_SCROLLCARET);
  Type(e, u"Z");
  Send(e, EM_SCROLL, SB_PAGEDOWN);
  Send(e, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 100), 0);
  UpdateWindow(e);
  EXPECT_EQ(Send(e, WM_GETTEXTLENGTH), LRESULT(t.size() + 1));
  // After jumps to the middle, an edit and two scrolls, the layout must hold just a bounded number
  // of measured segments, however long the line is.
  EXPECT_LE(StateOf(e)->layout.cachedSegments(), 200u);
  Send(e, EM_SETSEL, t.size() + 1, t.size() + 1);
  Send(e, EM_SCROLLCARET);
  POINT p{};
  GetCaretPos(&p);
  EXPECT_GE(p.y, 0);
}

namespace {
// The rows of the whole text, walked from the start.
std::vector<std::pair<size_t, size_t>> AllRows(plat::controls::edit::Layout& layout) {
  std::vector<std::pair<size_t, size_t>> rows;
  // nextRow reads r while it fills next, so the two are separate objects and r is advanced
  // afterwards.
  plat::controls::edit::RowRef r = layout.rowAt(0), next;
  rows.emplace_back(r.start, r.end);
  while (layout.nextRow(r, next)) {
    r = next;
    rows.emplace_back(r.start, r.end);
  }
  return rows;
}
}  // namespace

// Random operations checked against a plain string after every step; the rows the control
// keeps cached must match a fresh layout of the same text.
TEST_F(EditControl, RandomOperationsMatchPlainModel) {
  // The control is narrow so that ordinary text wraps; the flag checked at the end makes sure this
  // really happened.
  HWND e = Make(WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL, 0, 140, 200);
  plat::controls::edit::EditState* st = StateOf(e);
  HFONT font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  bool wrapped = false;
  std::mt19937 rng(2024);
  std::u16string plain = u"start\r\nof the\rtext\n";
  SetText(e, plain);
  // The model keeps selA <= selB, as EM_GETSEL reports them. When both are equal they are the
  // caret.
  size_t selA = 0, selB = 0;
  // Lone \r and \n pieces can meet and join into one CR LF, and a random selection can cut a CR LF
  // or a surrogate pair in two, so the line count must survive both.
  const std::u16string pieces[] = {u"a", u"\r\n", u"\n", u"\r", u"xyz words wrap", u"\x6F22\x5B57", u"\xD83D\xDE00", u""};
  for (int step = 0; step < 600; ++step) {
    int op = int(rng() % 6);
    size_t n = plain.size();
    if (op == 0) {  // select
      selA = rng() % (n + 1);
      selB = rng() % (n + 1);
      // Sent before the ends are swapped, so selections made backwards are exercised as well.
      Select(e, int(selA), int(selB));
      if (selA > selB) std::swap(selA, selB);
    } else if (op == 1 || op == 2) {  // replace the selection, undoable or not
      const std::u16string& p = pieces[rng() % 8];
      std::u16string before = plain;
      Send(e, EM_REPLACESEL, op == 1, reinterpret_cast<LPARAM>(p.c_str()));
      plain.replace(selA, selB - selA, p);
      // Provisionally covers the inserted text, as the selection does after a redo; without undo
      // and redo it collapses behind the text further down.
      selB = selA + p.size();
      if (op == 1 && rng() % 3 == 0) {
        Send(e, EM_UNDO);
        ASSERT_EQ(Text(e), before) << "undo at step " << step;
        Send(e, EM_UNDO);  // redo: the text put back is selected
      } else {
        selA = selB;
      }
    } else if (op == 3) {  // type a letter
      Send(e, WM_CHAR, u'q', 1);
      plain.replace(selA, selB - selA, u"q");
      selA = selB = selA + 1;
    } else if (op == 4) {  // Backspace
      Send(e, WM_CHAR, 0x08, 1);
      if (selA != selB) {
        plain.erase(selA, selB - selA);
      } else if (selA > 0) {
        // Units to remove before the caret: two for a CR LF or a surrogate pair directly before
        // it, otherwise one. With the caret between CR and LF, just the CR goes.
        size_t k = 1;
        if (selA >= 2 && plain[selA - 1] == u'\n' && plain[selA - 2] == u'\r') k = 2;
        if (selA >= 2 && plain[selA - 1] >= 0xDC00 && plain[selA - 1] <= 0xDFFF && plain[selA - 2] >= 0xD800 &&
            plain[selA - 2] <= 0xDBFF)
          k = 2;
        plain.erase(selA - k, k);
        selA -= k;
      }
      selB = selA;
    } else {  // cut and paste back elsewhere
      Send(e, WM_CUT);
      std::u16string cut = plain.substr(selA, selB - selA);
      plain.erase(selA, selB - selA);
      selB = selA;
      // With an empty selection the cut leaves the clipboard as it was, so a paste would insert
      // text from an earlier step that the model does not track.
      if (!cut.empty()) {
        Send(e, WM_PASTE);
        plain.insert(selA, cut);
        selA = selB = selA + cut.size();
      }
    }
    ASSERT_EQ(Text(e), plain) << "step " << step << " op " << op;
    ASSERT_EQ(Sel(e), (std::pair<DWORD, DWORD>{DWORD(selA), DWORD(selB)})) << "step " << step;
    std::string why;
    ASSERT_TRUE(StateOf(e)->text.check(&why)) << why << " step " << step;
    ASSERT_EQ(Send(e, EM_GETLINECOUNT), LRESULT(StateOf(e)->text.lineCount()));
    if (step % 5 == 0) {
      // Painting first lets the control fill its row cache after the edits. The fresh layout gets
      // the same text, font and wrap width, so any difference in the rows comes from cached state.
      UpdateWindow(e);
      plat::controls::edit::Layout fresh(st->text);
      fresh.setContext(plat::gdi::MeasureContext());
      fresh.setFont(plat::gdi::FontDescription(font), plat::gdi::FontHeight(font), plat::gdi::FontAscent(font));
      fresh.setWrap(true, st->layout.wrapWidth());
      auto rows = AllRows(st->layout);
      ASSERT_EQ(rows, AllRows(fresh)) << "stale rows at step " << step;
      wrapped = wrapped || rows.size() > st->text.lineCount();
    }
  }
  EXPECT_TRUE(wrapped) << "the text never wrapped: the row check proved little";
}

TEST_F(EditControl, ScrollBarsWheelAndDragPastTheEdge) {
  HWND e = Make();
  SetFocus(e);
  std::u16string t;
  for (int i = 0; i < 300; ++i) t += u"line\r\n";
  SetText(e, t);
  SCROLLINFO si{};
  si.cbSize = sizeof(si);
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(e, SB_VERT, &si));
  EXPECT_EQ(si.nPos, 0);
  EXPECT_GE(si.nMax, 299);
  EXPECT_GT(si.nPage, 1u);
  Send(e, WM_VSCROLL, SB_LINEDOWN);
  EXPECT_EQ(Send(e, EM_GETFIRSTVISIBLELINE), 1);
  Send(e, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 120));
  EXPECT_EQ(Send(e, EM_GETFIRSTVISIBLELINE), 120);
  ASSERT_TRUE(GetScrollInfo(e, SB_VERT, &si));
  EXPECT_EQ(si.nPos, 120);
  // One notch moves three lines: 120 - 3 = 117.
  Send(e, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);  // away from the user: up
  EXPECT_EQ(Send(e, EM_GETFIRSTVISIBLELINE), 117);
  Send(e, WM_VSCROLL, SB_TOP);
  EXPECT_EQ(Send(e, EM_GETFIRSTVISIBLELINE), 0);
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{0, 0}));  // scrolling never moves the caret
  // A drag held below the window keeps scrolling and extends the selection.
  RECT rc{};
  GetClientRect(e, &rc);
  Send(e, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  Send(e, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(2, rc.bottom + 20));
  // The mouse does not move again, so the scrolling has to come from time passing. The loop stops
  // once five lines have scrolled and gives up after 100 rounds of 20 ms.
  for (int i = 0; i < 100 && Send(e, EM_GETFIRSTVISIBLELINE) < 5; ++i) {
    Sleep(20);
    plat::automation::PumpUntilIdle();
  }
  EXPECT_GE(Send(e, EM_GETFIRSTVISIBLELINE), 5);
  Send(e, WM_LBUTTONUP, 0, MAKELPARAM(2, rc.bottom + 20));
  auto sel = Sel(e);
  EXPECT_EQ(sel.first, 0u);
  // At least five rows of six units each ("line" plus CR LF) have gone past above the view, so the
  // selection must reach beyond unit 30.
  EXPECT_GT(sel.second, 5u * 6u);
  LRESULT top = Send(e, EM_GETFIRSTVISIBLELINE);
  for (int i = 0; i < 5; ++i) {
    Sleep(20);
    plat::automation::PumpUntilIdle();
  }
  EXPECT_EQ(Send(e, EM_GETFIRSTVISIBLELINE), top);  // released: the scrolling stops
}

namespace {
// The control to destroy at its next EN_UPDATE; null means none is due.
HWND g_victim = nullptr;
LRESULT CALLBACK DestroyOnUpdate(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND && HIWORD(wParam) == EN_UPDATE && g_victim) {
    // Cleared before the destruction, so a further notification in the meantime cannot destroy the
    // same window twice.
    HWND v = g_victim;
    g_victim = nullptr;
    DestroyWindow(v);
    return 0;
  }
  return ParentProc(hwnd, msg, wParam, lParam);
}
}  // namespace

TEST_F(EditControl, ParentMayDestroyTheControlWhenNotified) {
  // Replaces the parent's procedure for this test; messages other than the awaited EN_UPDATE still
  // go to ParentProc.
  SetWindowLongPtrW(parent_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DestroyOnUpdate));
  for (int what = 0; what < 3; ++what) {
    HWND e = Make();
    SetFocus(e);
    g_victim = e;
    if (what == 0) Type(e, u"a");
    // SetText also requires a nonzero result, so WM_SETTEXT must report success even though the
    // control is gone by the time it returns. After its notification the control may not touch its
    // state again.
    if (what == 1) SetText(e, u"abc");
    if (what == 2) Send(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"xyz"));
    EXPECT_FALSE(IsWindow(e));
    plat::automation::PumpUntilIdle();
  }
}

namespace {
// Pixels of the control on the screen that have the colour c.
int PixelsOf(HWND e, COLORREF c) {
  // The screen must show the latest state, so pending paints are carried out before the pixels are
  // copied.
  plat::automation::PumpUntilIdle();
  std::vector<uint32_t> px = plat::automation::ScreenPixels();
  int sw = GetSystemMetrics(SM_CXSCREEN);
  RECT r{};
  GetWindowRect(e, &r);
  // COLORREF keeps red in the lowest byte, the screen's pixels in the third with an opaque top
  // byte: RGB(255, 0, 0) is 0x000000FF as a COLORREF and 0xFFFF0000 here.
  uint32_t want = 0xFF000000u | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
  int n = 0;
  for (int y = std::max<LONG>(r.top, 0); y < r.bottom; ++y)
    for (int x = std::max<LONG>(r.left, 0); x < r.right && x < sw; ++x)
      if (size_t(y) * size_t(sw) + size_t(x) < px.size() && px[size_t(y) * size_t(sw) + size_t(x)] == want) ++n;
  return n;
}
}  // namespace

TEST_F(EditControl, SelectionShowsWithFocusOrWithNoHideSel) {
  COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
  HWND keep = Make(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_NOHIDESEL, 1, 300, 100);
  HWND hide = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 300, 300, 100, parent_,
                              reinterpret_cast<HMENU>(2), nullptr, nullptr);
  // Moves the first control to rows 150 to 250, clear of the second one at 300, so that neither
  // hides the other's pixels.
  MoveWindow(keep, 0, 150, 300, 100, TRUE);
  SetText(keep, u"selected text here");
  SetText(hide, u"selected text here");
  Select(keep, 0, 8);
  Select(hide, 0, 8);
  SetFocus(hide);
  EXPECT_GT(PixelsOf(keep, hl), 100);
  EXPECT_GT(PixelsOf(hide, hl), 100);
  SetFocus(keep);
  EXPECT_GT(PixelsOf(keep, hl), 100);
  EXPECT_EQ(PixelsOf(hide, hl), 0);  // no focus, no ES_NOHIDESEL: hidden
  Select(keep, 3, 3);
  EXPECT_EQ(PixelsOf(keep, hl), 0);
}

TEST_F(EditControl, PositionsAndPointsRoundTripAndResizeRewraps) {
  HWND e = Make(WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE, 0, 300, 300);
  std::u16string t = u"The editor wraps long lines at the right edge of its window, at word boundaries.\r\nshort";
  SetText(e, t);
  // These positions cover the start, several wrapped rows of the long line, and "short" in the
  // second line.
  for (size_t pos : {size_t(0), size_t(5), size_t(40), size_t(70), t.size() - 2}) {
    LRESULT pt = Send(e, EM_POSFROMCHAR, pos);
    // One pixel right of and below the reported corner is within the character, so the hit test
    // must return the same position in the low word and its line in the high word.
    LRESULT back = Send(e, EM_CHARFROMPOS, 0, MAKELPARAM(LOWORD(pt) + 1, HIWORD(pt) + 1));
    EXPECT_EQ(LOWORD(back), pos);
    EXPECT_EQ(HIWORD(back), Send(e, EM_LINEFROMCHAR, pos));
  }
  EXPECT_EQ(Send(e, EM_POSFROMCHAR, t.size() + 1), -1);
  // Position 78 lies in "boundaries.", near the end of the long first line. In half the width that
  // line needs more rows, so the position moves down although the text is unchanged.
  int wideY = short(HIWORD(Send(e, EM_POSFROMCHAR, 78)));
  MoveWindow(e, 0, 0, 150, 300, TRUE);
  int narrowY = short(HIWORD(Send(e, EM_POSFROMCHAR, 78)));
  EXPECT_GT(narrowY, wideY);
  EXPECT_LT(short(LOWORD(Send(e, EM_POSFROMCHAR, 78))), 150);
}

TEST_F(EditControl, PageKeysMoveCaretAndView) {
  HWND e = Make();
  SetFocus(e);
  std::u16string t;
  for (int i = 0; i < 100; ++i) t += u"line\r\n";
  SetText(e, t);
  auto key = [&](UINT vk, bool shift = false) {
    plat::automation::PressKey(vk, false, shift);
    plat::automation::PumpUntilIdle();
  };
  key(VK_NEXT);
  LRESULT line = Send(e, EM_LINEFROMCHAR, Sel(e).first);
  EXPECT_GT(line, 2);
  EXPECT_GT(Send(e, EM_GETFIRSTVISIBLELINE), 0);
  key(VK_NEXT, true);
  auto sel = Sel(e);
  EXPECT_EQ(Send(e, EM_LINEFROMCHAR, sel.first), line);
  EXPECT_GT(Send(e, EM_LINEFROMCHAR, sel.second), line);
  // Without Shift the selection collapses, and two pages up cancel the two pages down, so caret
  // and view are both back at the start.
  key(VK_PRIOR);
  key(VK_PRIOR);
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{0, 0}));
  EXPECT_EQ(Send(e, EM_GETFIRSTVISIBLELINE), 0);
}

TEST_F(EditControl, StylusTapAndDragFromTheScreen) {
  HWND e = Make();
  SetText(e, u"tap here and drag across\r\nsecond line");
  plat::automation::PumpUntilIdle();
  // Taps are given in screen coordinates, so the character's place in the control is converted.
  // The small offset puts the point inside the character's cell.
  auto screenOf = [&](size_t pos) {
    LRESULT pt = Send(e, EM_POSFROMCHAR, pos);
    POINT p{short(LOWORD(pt)) + 1, short(HIWORD(pt)) + 2};
    ClientToScreen(e, &p);
    return p;
  };
  // Position 30 is in the second line, four units behind its start at 26, so the drag also has to
  // cross a line end.
  POINT a = screenOf(4), b = screenOf(30);
  plat::automation::Tap(a.x, a.y);
  plat::automation::PumpUntilIdle();
  EXPECT_EQ(GetFocus(), e);
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{4, 4}));
  plat::automation::Drag(a.x, a.y, b.x, b.y);
  plat::automation::PumpUntilIdle();
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{4, 30}));
  // A capture left behind would send later presses elsewhere on the screen to this control.
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(EditControl, LineScrollByAnyAmountStopsAtTheEnds) {
  HWND e = Make();
  std::u16string t;
  for (int i = 0; i < 300; ++i) t += u"line\r\n";
  SetText(e, t);
  Send(e, WM_VSCROLL, SB_BOTTOM);
  // Measured instead of computed, since it depends on how many rows of the font fit in the window.
  const LRESULT lastTop = Send(e, EM_GETFIRSTVISIBLELINE);
  ASSERT_GT(lastTop, 200);
  Send(e, WM_VSCROLL, SB_TOP);
  struct Case {
    int lines;
    LRESULT top;  // first visible line afterwards
  };
  // Each case starts where the one before ended, so -3 counts from lastTop. The extremes matter
  // because 5 + INT_MAX does not fit an int: the amount has to be limited before it can wrap
  // around and scroll the wrong way.
  const Case cases[] = {{5, 5}, {INT_MAX, lastTop}, {INT_MAX, lastTop}, {-3, lastTop - 3}, {INT_MIN, 0},
                        {INT_MIN, 0}, {INT_MAX - 1, lastTop}, {INT_MIN + 1, 0}};
  for (const Case& c : cases) {
    EXPECT_TRUE(Send(e, EM_LINESCROLL, 0, LPARAM(c.lines)));
    EXPECT_EQ(Send(e, EM_GETFIRSTVISIBLELINE), c.top) << c.lines;
  }
  // Sideways by any number of characters, without wrapping: the text and caret stay.
  HWND wide = Make(WS_CHILD | WS_VISIBLE | WS_HSCROLL | ES_MULTILINE | ES_AUTOHSCROLL);
  const std::u16string line = u"a line much wider than the window is, so that it can scroll sideways a little";
  SetText(wide, line);
  // The characters to scroll travel in wParam, the lines in lParam. Negative amounts pass through
  // the unsigned WPARAM, so the control has to read them back as signed.
  for (int chars : {INT_MAX, 3, INT_MIN, INT_MAX}) EXPECT_TRUE(Send(wide, EM_LINESCROLL, WPARAM(chars), 0));
  EXPECT_EQ(Sel(wide), (std::pair<DWORD, DWORD>{0, 0}));
  EXPECT_EQ(Text(wide), line);
  ExpectModelValid(wide);
}
