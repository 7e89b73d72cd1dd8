// The edit control's answers to the messages a Win32 program sends it, as tables of message,
// arguments and result: selections, lines, positions, scrolling, limits, margins, notifications.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Drives real edit windows with messages and compares each answer, and the state left behind, with
// expected values. The fixture gives every test a fresh parent window whose procedure records the
// WM_COMMAND notifications it receives in g_notes, and the tests create their controls under it or
// under an owner of their own. Tests that count notifications clear g_notes just before the steps
// they measure, because the vector is shared by all windows of the owner class. Several tables run
// on one control in sequence, so the order of their rows matters.
std::vector<std::pair<HWND, int>> g_notes;  // (who received it, notification code)

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) {
    // The high word of wParam is the notification code. The receiving window is kept with it so
    // that a test can tell which owner was notified.
    g_notes.push_back({hwnd, HIWORD(wParam)});
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

constexpr DWORD kEditor = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL;
constexpr DWORD kField = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;

class EditMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture is built anew for each test, but a window class stays registered in the process
    // and a second registration of the same name fails. The flag is set only after a registration
    // that succeeded.
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = OwnerProc;
      wc.lpszClassName = u"EditMessagesOwner";
      ASSERT_NE(RegisterClassW(&wc), 0);
      registered = true;
    }
    parent_ = CreateWindowExW(0, u"EditMessagesOwner", u"owner", WS_VISIBLE, 0, 0, 400, 500, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    g_notes.clear();
  }
  // Destroying the parent also destroys the child controls, so a test need not destroy each
  // control itself.
  void TearDown() override { DestroyWindow(parent_); }
  // Without WS_CHILD in the style, the window passed as parent becomes the owner of a top-level
  // edit. The check is EXPECT because ASSERT cannot be used in a function that returns a value.
  HWND Make(DWORD style, int w = 300, int h = 200, HWND parent = nullptr) {
    HWND e = CreateWindowExW(0, u"edit", u"", style, 0, 0, w, h, parent ? parent : parent_, nullptr, nullptr, nullptr);
    EXPECT_NE(e, nullptr);
    return e;
  }
  static LRESULT Send(HWND e, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(e, m, w, l); }
  static void SetText(HWND e, const std::u16string& t) { Send(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str())); }
  static std::u16string Text(HWND e) {
    // WM_GETTEXTLENGTH leaves out the terminator while the size given to WM_GETTEXT includes it.
    // For "abc" the buffer has 4 units, the copy answers 3, and the resize drops the terminator.
    std::u16string t(size_t(Send(e, WM_GETTEXTLENGTH)) + 1, u'\0');
    t.resize(size_t(Send(e, WM_GETTEXT, t.size(), reinterpret_cast<LPARAM>(t.data()))));
    return t;
  }
  // Sends WM_CHAR directly, with no key-down before it, so '\r' stands for Enter. Units go one at
  // a time, and each may be accepted or refused separately.
  static void Type(HWND e, const std::u16string& s) {
    for (char16_t c : s) Send(e, WM_CHAR, c, 1);
  }
  static int Count(int code) {
    int n = 0;
    for (auto& [who, c] : g_notes) n += c == code;
    return n;
  }
  HWND parent_ = nullptr;
};

TEST_F(EditMessages, GetSelWithoutPointersAnswersMinusOnePastSixteenBits) {
  HWND e = Make(kEditor);
  SetText(e, std::u16string(70000, u'a'));
  struct Case {
    int start, end;
    // Start in the low word, end in the high word. 65535 is the last position that fits in a half,
    // hence the row that uses it for both ends.
    LRESULT packed;
  } cases[] = {
      {0, 5, MAKELRESULT(0, 5)},
      {65535, 65535, MAKELRESULT(65535, 65535)},
      {100, 70000, -1},  // one end past 65535 is enough
      {66000, 69000, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    Send(e, EM_SETSEL, WPARAM(c.start), LPARAM(c.end));
    EXPECT_EQ(Send(e, EM_GETSEL, 0, 0), c.packed);
    DWORD s = 0, en = 0;  // the pointers always get the whole positions
    Send(e, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&en));
    EXPECT_EQ(s, DWORD(c.start));
    EXPECT_EQ(en, DWORD(c.end));
  }
}

TEST_F(EditMessages, LineLengthOfTheSelectedLinesCountsWhatIsNotSelected) {
  HWND e = Make(kEditor);
  const std::u16string t = u"abcdef\r\nghijklmnop\r\nxyz";  // lines at 0, 8 and 20
  SetText(e, t);
  // For -1 the answer is the part of the first selected line before the selection plus the part of
  // the last one after it, without line ends. For 3..22 that is 3 - 0 plus 23 - 22, so 4; the
  // middle line adds nothing.
  struct Case {
    int selStart, selEnd;
    WPARAM arg;
    LRESULT want;
  } cases[] = {
      {2, 4, WPARAM(-1), 4},     // inside one line: its length less the selection
      {3, 12, WPARAM(-1), 9},    // 3 before on the first line, 6 after on the second
      {3, 22, WPARAM(-1), 4},    // across three lines: 3 + 1
      {10, 10, WPARAM(-1), 10},  // no selection: the caret's whole line
      {0, 23, WPARAM(-1), 0},    // everything selected
      {0, 0, 9, 10},             // an index: that line's length
      {0, 0, 23, 3},             // the end of the text is on the last line
      {0, 0, 24, 0},             // past the end: zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.selStart << "-" << c.selEnd << " arg " << int(c.arg));
    Send(e, EM_SETSEL, WPARAM(c.selStart), LPARAM(c.selEnd));
    EXPECT_EQ(Send(e, EM_LINELENGTH, c.arg), c.want);
  }
}

TEST_F(EditMessages, PositionFromCharIsMinusOneAtAndPastTheEnd) {
  for (DWORD style : {kEditor, kField}) {
    SCOPED_TRACE(style);
    HWND e = Make(style, 300, style & ES_MULTILINE ? 200 : 30);
    EXPECT_EQ(Send(e, EM_POSFROMCHAR, 0), -1) << "an empty control has no character";
    SetText(e, u"hello");
    // "hello" has characters at 0 to 4. Position 5 is a valid caret place but holds no character,
    // so it already gets -1.
    struct Case {
      WPARAM pos;
      bool placed;
    } cases[] = {{0, true}, {4, true}, {5, false}, {6, false}, {WPARAM(-1), false}};
    int lastX = -1;
    for (const auto& c : cases) {
      LRESULT r = Send(e, EM_POSFROMCHAR, c.pos);
      if (!c.placed) {
        EXPECT_EQ(r, -1) << c.pos;
        continue;
      }
      // The low word is read as a signed 16-bit value, since a coordinate can be negative. Each
      // placed character must lie further right than the one before.
      int x = short(LOWORD(r));
      EXPECT_GT(x, lastX) << c.pos;
      lastX = x;
    }
  }
}

TEST_F(EditMessages, ScrollAnswersTheLinesScrolledAndZeroWhenNothingMoves) {
  HWND e = Make(kEditor, 300, 100);
  std::u16string t;
  for (int i = 0; i < 60; ++i) t += u"line\r\n";
  SetText(e, t);
  int rows = 100 / HIWORD(Send(e, EM_POSFROMCHAR, 6));  // rows shown: the second line's top is one row
  // A page moves rows - 1 lines, so with a single row the page cases below would expect no
  // movement.
  ASSERT_GT(rows, 1);
  // The rows run in order on one control, each from where the last one left it. The low word is
  // the signed number of lines moved and the high word is TRUE: line down gives 1, line up then
  // gives -1 as 0xFFFF. The first page up returns to the top, so the second answers 0.
  struct Case {
    WPARAM code;
    LRESULT want;
  } cases[] = {
      {SB_LINEUP, 0},  // at the top already
      {SB_LINEDOWN, MAKELRESULT(1, TRUE)},
      {SB_LINEUP, MAKELRESULT(WORD(-1), TRUE)},
      {SB_PAGEDOWN, MAKELRESULT(rows - 1, TRUE)},
      {SB_PAGEUP, MAKELRESULT(WORD(-(rows - 1)), TRUE)},
      {SB_PAGEUP, 0},
      {SB_THUMBPOSITION, FALSE},  // not a code EM_SCROLL takes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Send(e, EM_SCROLL, c.code), c.want);
  }
  Send(e, WM_VSCROLL, SB_BOTTOM);
  EXPECT_EQ(Send(e, EM_SCROLL, SB_LINEDOWN), 0) << "at the bottom nothing more scrolls";
  HWND field = Make(kField, 200, 30);
  EXPECT_EQ(Send(field, EM_SCROLL, SB_LINEDOWN), FALSE);
}

TEST_F(EditMessages, LimitTextZeroLiftsTheLimitToTheDocumentedMaximum) {
  struct Case {
    DWORD style;
    WPARAM limit;
    DWORD shown;
  } cases[] = {
      {kEditor, 0, 0xFFFFFFFFu},
      {kField, 0, 0x7FFFFFFEu},
      {kEditor, 100, 100},
      {kField, 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.style << " " << c.limit);
    HWND e = Make(c.style);
    Send(e, EM_LIMITTEXT, c.limit);
    // The cast keeps 32 bits, so the multi-line maximum compares equal whether it is answered as
    // 0xFFFFFFFF or as -1.
    EXPECT_EQ(DWORD(Send(e, EM_GETLIMITTEXT)), c.shown);
    DestroyWindow(e);
  }
  HWND e = Make(kEditor);
  Send(e, EM_LIMITTEXT, 0);
  std::u16string big(40000, u'x');  // beyond the 32767 a new multi-line control takes
  // EM_REPLACESEL is used because the limit does not bind WM_SETTEXT, which would take the long
  // text in any case.
  Send(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(big.c_str()));
  EXPECT_EQ(Send(e, WM_GETTEXTLENGTH), 40000);
}

TEST_F(EditMessages, MarginsShrinkTheFormattingRectangle) {
  HWND e = Make(kEditor, 300, 200);
  RECT client;
  GetClientRect(e, &client);
  LRESULT start = Send(e, EM_GETMARGINS);
  EXPECT_GT(LOWORD(start), 0) << "a new control has narrow margins";
  EXPECT_EQ(LOWORD(start), HIWORD(start));
  struct Case {
    WPARAM flags;
    int left, right;          // lParam halves
    int wantLeft, wantRight;  // -1: as before
  } cases[] = {
      {EC_LEFTMARGIN, 10, 99, 10, -1},
      {EC_RIGHTMARGIN, 99, 20, -1, 20},
      {EC_LEFTMARGIN | EC_RIGHTMARGIN, 3, 4, 3, 4},
      {0, 50, 50, -1, -1},  // no flag: nothing changes
  };
  // The expected margins carry over from case to case, and -1 keeps the earlier value. From a
  // start of m and m they go to 10 and m, 10 and 20, 3 and 4, then stay. The 99s stand in the half
  // whose flag is not given and must be ignored.
  int left = LOWORD(start), right = HIWORD(start);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(Send(e, EM_SETMARGINS, c.flags, MAKELPARAM(c.left, c.right)), 0);
    if (c.wantLeft >= 0) left = c.wantLeft;
    if (c.wantRight >= 0) right = c.wantRight;
    EXPECT_EQ(Send(e, EM_GETMARGINS), MAKELRESULT(left, right));
    RECT r{};
    Send(e, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.right, client.right - right);
  }
  // The text starts at the left margin.
  SetText(e, u"text");
  Send(e, EM_SETMARGINS, EC_LEFTMARGIN, MAKELPARAM(40, 0));
  EXPECT_EQ(short(LOWORD(Send(e, EM_POSFROMCHAR, 0))), 40);
  // EC_USEFONTINFO: none while no font was set, narrow and from the font once one is.
  Send(e, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(EC_USEFONTINFO, EC_USEFONTINFO));
  EXPECT_EQ(Send(e, EM_GETMARGINS), 0);
  Send(e, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(SYSTEM_FONT)), 0);
  EXPECT_EQ(Send(e, EM_GETMARGINS), 0) << "a new font keeps the margins set";
  // Here EC_USEFONTINFO is the wParam itself, not a value in the lParam halves as before. The zero
  // lParam must not be taken as margins of zero.
  Send(e, EM_SETMARGINS, EC_USEFONTINFO, 0);
  LRESULT font = Send(e, EM_GETMARGINS);
  EXPECT_GT(LOWORD(font), 0);
  EXPECT_LT(LOWORD(font), 30);
  EXPECT_EQ(LOWORD(font), HIWORD(font));
}

TEST_F(EditMessages, TopLevelEditsNotifyTheirOwner) {
  // A second window of the same class, so a notification sent to the fixture's parent instead
  // would show up as the wrong receiver.
  HWND owner = CreateWindowExW(0, u"EditMessagesOwner", u"other", WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr,
                               nullptr, nullptr);
  struct Case {
    DWORD style;
  } cases[] = {{WS_POPUP | WS_VISIBLE | ES_AUTOHSCROLL}, {WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    g_notes.clear();
    HWND e = Make(c.style, 200, 60, owner);
    Type(e, u"ab");
    Send(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"c"));
    ASSERT_FALSE(g_notes.empty());
    for (auto& [who, code] : g_notes) EXPECT_EQ(who, owner) << code;
    // Two typed characters and one replacement are three edits, and each sends one EN_UPDATE and
    // one EN_CHANGE.
    EXPECT_EQ(Count(EN_UPDATE), 3);
    EXPECT_EQ(Count(EN_CHANGE), 3);
    DestroyWindow(e);
  }
  DestroyWindow(owner);
}

TEST_F(EditMessages, TextThatDoesNotFitIsRefusedWithMaxText) {
  struct Case {
    const char* what;
    DWORD style;
    int w, h;
    std::u16string typed;
    // The multi-line text is 15 typed units, 8 digits and 7 Enters. Fully accepted it is stored as
    // 22 units, which is why the check on kept is at least, not equal.
    bool allTaken;
  } cases[] = {
      {"field without ES_AUTOHSCROLL", WS_CHILD | WS_VISIBLE, 60, 30, std::u16string(40, u'w'), false},
      {"field with ES_AUTOHSCROLL", kField, 60, 30, std::u16string(40, u'w'), true},
      {"multi-line without ES_AUTOVSCROLL", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 200, 40, u"1\r2\r3\r4\r5\r6\r7\r8",
       false},
      {"multi-line with ES_AUTOVSCROLL", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL, 200, 40,
       u"1\r2\r3\r4\r5\r6\r7\r8", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_notes.clear();
    HWND e = Make(c.style, c.w, c.h);
    Type(e, c.typed);
    size_t kept = Text(e).size();
    if (c.allTaken) {
      EXPECT_EQ(Count(EN_MAXTEXT), 0);
      EXPECT_GE(kept, c.typed.size());  // a multi-line control stores each Enter as CR LF
      continue;
    }
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, c.typed.size());
    EXPECT_GT(Count(EN_MAXTEXT), 0);
    // What is refused is refused whole: a replacement of the selection that fits still goes in.
    std::u16string before = Text(e);
    Send(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(c.typed.c_str()));
    EXPECT_EQ(Text(e), before);
    // 0 to -1 selects everything. The fit is judged on the text after the replacement, so "x" goes
    // in although the control was full.
    Send(e, EM_SETSEL, 0, -1);
    Send(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"x"));
    EXPECT_EQ(Text(e), u"x");
    DestroyWindow(e);
  }
  // The length limit cuts and says so too.
  g_notes.clear();
  // This style scrolls sideways, so width refuses nothing and only the limit of 3 can stop the
  // "d", giving exactly one EN_MAXTEXT.
  HWND e = Make(kField);
  Send(e, EM_LIMITTEXT, 3);
  Type(e, u"abcd");
  EXPECT_EQ(Text(e), u"abc");
  EXPECT_EQ(Count(EN_MAXTEXT), 1);
}

TEST_F(EditMessages, TinyControlsKeepASaneFormattingRectangle) {
  struct Case {
    DWORD style;
    int w, h;
  } cases[] = {{kField, 3, 3}, {kField, 20, 5}, {kEditor, 3, 3}, {kEditor, 40, 6}, {kEditor, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.style << " " << c.w << "x" << c.h);
    HWND e = Make(c.style, c.w, c.h);
    RECT client{}, r{};
    GetClientRect(e, &client);
    Send(e, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
    EXPECT_GE(r.left, 0);
    EXPECT_LE(r.left, r.right);
    // When the client area ends left of the left edge, the right edge may go no further than the
    // left one. The rectangle is then empty in width but never inverted.
    EXPECT_LE(r.right, std::max<LONG>(client.right, r.left));
    EXPECT_LT(r.top, r.bottom) << "at least one row tall";
    Type(e, u"some text\rmore");
    EXPECT_GT(Send(e, WM_GETTEXTLENGTH), 0);
    EXPECT_NE(Send(e, EM_POSFROMCHAR, 0), -1);
    // The answers are not compared here; the control only has to get through scrolling with almost
    // no room.
    Send(e, EM_SCROLL, SB_PAGEDOWN);
    Send(e, EM_SCROLLCARET);
    DestroyWindow(e);
  }
}

TEST_F(EditMessages, DialogCodesLeaveTabEscapeAndEnterToTheDialog) {
  struct Case {
    DWORD style;
    UINT message;
    WPARAM key;
    bool wanted;  // DLGC_WANTMESSAGE / DLGC_WANTALLKEYS in the answer
  } cases[] = {
      {kEditor, WM_KEYDOWN, VK_ESCAPE, false},
      {kEditor, WM_KEYDOWN, VK_RETURN, false},
      {kEditor | ES_WANTRETURN, WM_KEYDOWN, VK_RETURN, true},
      {kEditor | ES_WANTRETURN, WM_CHAR, '\r', true},
      {kEditor, WM_KEYDOWN, VK_TAB, false},
      {kEditor, WM_KEYDOWN, 'A', true},
      {kField, WM_KEYDOWN, 'A', false},
      {kField | ES_WANTRETURN, WM_KEYDOWN, VK_RETURN, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.style << " " << c.message << " " << c.key);
    HWND e = Make(c.style);
    // The key message a dialog would be asking about, passed through lParam. The answer depends on
    // it: a multi-line control wants 'A' but not Tab or Escape, and wants Enter only with
    // ES_WANTRETURN, a style that changes nothing for the single-line field.
    MSG m{e, c.message, c.key, 0, 0, {}};
    LRESULT code = Send(e, WM_GETDLGCODE, c.key, reinterpret_cast<LPARAM>(&m));
    EXPECT_EQ((code & DLGC_WANTMESSAGE) != 0, c.wanted);
    EXPECT_EQ(code & (DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS),
              DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);
    DestroyWindow(e);
  }
}

}  // namespace

// Places past 2^31 are places, not -1: only -1 itself (as a DWORD or as a negative WPARAM)
// asks for the default, so the whole range of a long text can be reached.
TEST_F(EditMessages, ArgumentsPastThirtyOneBitsArePlacesNotMinusOne) {
  // WPARAM is 64 bits wide here, so the DWORD -1 and the full-width -1 are different values that
  // must mean the same. The first constant would turn negative if cut to a 32-bit int.
  const WPARAM high = 0x80000000u, dwordMinusOne = 0xFFFFFFFFu, minusOne = WPARAM(-1);
  struct Case {
    UINT msg;
    WPARAM w;
    LPARAM l;
    // -2 marks an unchecked answer because -1 is a real one, as for EM_LINEINDEX past the last
    // line.
    LRESULT answer;        // LRESULT(-2): not looked at
    DWORD selStart, selEnd;  // after the message
  } cases[] = {
      // The text is "ab\ncd\nef", with 4..5 ("d") selected before each message.
      {EM_SETSEL, high, LPARAM(high), -2, 8, 8},
      {EM_SETSEL, 2, LPARAM(high), -2, 2, 8},
      {EM_SETSEL, dwordMinusOne, 0, -2, 5, 5},
      {EM_SETSEL, minusOne, 0, -2, 5, 5},
      {EM_SETSEL, 0, LPARAM(dwordMinusOne), -2, 0, 8},
      {EM_SETSEL, 0, -1, -2, 0, 8},
      {EM_LINEFROMCHAR, high, 0, 2, 4, 5},
      {EM_LINEFROMCHAR, dwordMinusOne, 0, 1, 4, 5},
      {EM_LINEFROMCHAR, minusOne, 0, 1, 4, 5},
      {EM_LINEINDEX, high, 0, -1, 4, 5},
      {EM_LINEINDEX, dwordMinusOne, 0, 3, 4, 5},
      {EM_LINEINDEX, minusOne, 0, 3, 4, 5},
      {EM_LINEINDEX, 2, 0, 6, 4, 5},
      {EM_LINELENGTH, high, 0, 0, 4, 5},
      {EM_LINELENGTH, dwordMinusOne, 0, 1, 4, 5},
      {EM_LINELENGTH, minusOne, 0, 1, 4, 5},
  };
  HWND e = Make(kEditor);
  SetText(e, u"ab\ncd\nef");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.msg << " " << c.w << " " << c.l);
    // Selected again before every message, because the EM_SETSEL rows change it and the -1 rows
    // depend on it.
    Send(e, EM_SETSEL, 4, 5);
    LRESULT r = Send(e, c.msg, c.w, c.l);
    if (c.answer != -2) {
      EXPECT_EQ(r, c.answer);
    }
    DWORD a = 0, b = 0;
    Send(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, c.selStart);
    EXPECT_EQ(b, c.selEnd);
  }
  DestroyWindow(e);
}

// A text longer than the control ever holds (2^32 units, 8 GiB) is refused as too large, which
// a loader tells from no memory, and the text before stays. The source costs one MiB: the
// same pages mapped over and over, then a zero.
TEST_F(EditMessages, TextLongerThanTheControlHoldsIsRefusedAsTooLarge) {
  // The chunk is counted in bytes and the text in 16-bit units, so 2^32 units take 8192 chunks.
  constexpr size_t kChunk = size_t(1) << 20, kUnits = size_t(1) << 32;
  constexpr size_t kBytes = kUnits * sizeof(char16_t);
  int fd = memfd_create("long-text", 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t(kChunk)), 0);
  std::u16string chunk(kChunk / sizeof(char16_t), u'a');
  // A line end every 64 units, and no zero anywhere in the chunk, so the text does not end before
  // the page mapped after the last copy.
  for (size_t i = 63; i < chunk.size(); i += 64) chunk[i] = u'\n';
  ASSERT_EQ(pwrite(fd, chunk.data(), kChunk, 0), ssize_t(kChunk));
  // Reserves the whole range first, without access or memory behind it. The MAP_FIXED calls below
  // then replace only addresses inside this reservation. The extra chunk is for the terminator.
  void* base = mmap(nullptr, kBytes + kChunk, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(base, MAP_FAILED);
  auto* bytes = static_cast<char*>(base);
  for (size_t at = 0; at < kBytes; at += kChunk) {
    ASSERT_NE(mmap(bytes + at, kChunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0), MAP_FAILED) << at;
  }
  // New anonymous pages read as zero, which puts the terminator directly after the last of the
  // 2^32 units.
  ASSERT_NE(mmap(bytes + kBytes, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0),
            MAP_FAILED);
  // The mappings keep the file's pages alive after the descriptor is closed.
  close(fd);

  HWND e = Make(kEditor);
  Send(e, EM_LIMITTEXT, 0);
  SetText(e, u"kept\r\ntext");
  // Set after the text, since WM_SETTEXT clears the modified flag. The flag and the selection both
  // differ from a new text's state, so a refusal that reset either would be noticed.
  Send(e, EM_SETMODIFY, TRUE);
  Send(e, EM_SETSEL, 2, 3);
  // Cleared so that the code read afterwards must come from the refused WM_SETTEXT.
  SetLastError(0);
  EXPECT_EQ(Send(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(base)), FALSE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_TOO_LARGE));
  EXPECT_EQ(Text(e), u"kept\r\ntext");
  EXPECT_EQ(Send(e, EM_GETMODIFY), TRUE);
  EXPECT_EQ(Send(e, EM_GETLINECOUNT), 2);
  DWORD a = 0, b = 0;
  Send(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, 2u);
  EXPECT_EQ(b, 3u);
  DestroyWindow(e);
  // One call releases the reservation with every mapping placed in it.
  munmap(base, kBytes + kChunk);
}
