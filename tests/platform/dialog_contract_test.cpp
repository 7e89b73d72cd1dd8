// The dialog manager's contract with a Win32 program: the default push button and the focus,
// Alt+letter, Enter, Escape and Tab around multi-line fields, DM_SETDEFID / DM_GETDEFID,
// WM_NEXTDLGCTL, the class's extra bytes, a template that cannot be built, radio buttons.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "../support/dialog_template.h"
#include "automation/automation.h"
#include "display/headless/headless.h"
#include "user/timers.h"

namespace {

// Drives dialogs with scripted keys and messages and checks focus, button styles, recorded
// commands and return values along the way. Most tests hand a callback to
// plat::automation::OnDialog before calling DialogBoxIndirectParamW, since that call blocks until
// the dialog ends; the callback works on the open dialog from inside the call. RecordingProc
// serves as the dialog procedure and appends clicked ids to g_commands, so steps clear that list
// before acting and compare it afterwards. The step tables are sequences: a row starts from the
// state the row before it left. The message box test works through a timer instead, and two tests
// use windows created directly.
std::vector<int> g_commands;  // control ids of the WM_COMMAND BN_CLICKED the dialog received
// Counts WM_INITDIALOG, so a test can tell a dialog that failed while being built (still 0) from
// one whose procedure ran (1).
int g_inits = 0;

INT_PTR CALLBACK RecordingProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: ++g_inits; return TRUE;
    case WM_COMMAND:
      // Fields send their own notifications through WM_COMMAND as well; without this filter,
      // typing into one would put its id in the list.
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      g_commands.push_back(LOWORD(wParam));
      // Other buttons leave the dialog open, so a test can press 20 and 21 repeatedly and go on
      // with its steps.
      if (LOWORD(wParam) == IDCANCEL) EndDialog(dlg, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// Returns a new visible window on each call, which the caller destroys. The class is registered on
// the first call and stays for the later ones, as a second registration under the same name would
// fail.
HWND MakeOwner() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"DlgContractOwner";
    RegisterClassW(&wc);
    registered = true;
  }
  return CreateWindowExW(0, u"DlgContractOwner", u"Owner", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}

// Alt+key as the keyboard sends it: WM_SYSKEYDOWN, then WM_SYSCHAR.
void AltKey(char16_t letter) {
  plat::display::InputEvent ev;
  ev.kind = plat::display::InputEvent::KeyDown;
  // The virtual key of a letter is its capital's code: 'f' (0x66) minus 32 gives 0x46, 'F'. A
  // capital such as the 'N' used below passes through unchanged.
  ev.vk = letter >= u'a' && letter <= u'z' ? letter - 32 : letter;
  ev.alt = true;
  ev.text = std::u16string(1, letter);
  plat::display::Headless()->Inject(ev);
  // The release reuses the event with Alt still set but carries no text, as a key produces its
  // character on the way down.
  ev.kind = plat::display::InputEvent::KeyUp;
  ev.text.clear();
  plat::display::Headless()->Inject(ev);
  // Injecting only queues the input; the checks that follow need it dispatched first.
  plat::automation::PumpUntilIdle();
}

// Returns the id among those given whose button has the default style, or 0 when none has. The
// button type is a number in the low style bits, not a set of flags, so it is masked out and
// compared whole. If two match, the test is marked failed and the last one is returned.
int DefaultStyled(HWND dlg, std::initializer_list<int> ids) {
  int found = 0;
  for (int id : ids)
    if ((GetWindowLongW(GetDlgItem(dlg, id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      EXPECT_EQ(found, 0) << "two buttons look default";
      found = id;
    }
  return found;
}

// Text beyond 127 characters would be cut to fit the buffer with its terminator.
std::u16string TextOf(HWND dlg, int id) {
  WCHAR buf[128];
  GetDlgItemTextW(dlg, id, buf, 128);
  return buf;
}

// The order of the items is the Tab order: 10, 20, 21, Cancel, 11, 12, 13. The labels have no
// WS_TABSTOP and are passed over. Moving an item changes the focus expected by the tests that use
// this template.
TemplateBuilder FindLike() {
  TemplateBuilder t(WS_POPUP | WS_CAPTION, 180, 120, u"Find");
  t.Item(u"EDIT", u"", 10, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 5, 5, 100, 12);
  t.Item(u"BUTTON", u"&Find", 20, WS_TABSTOP | BS_DEFPUSHBUTTON, 110, 5, 50, 14);
  t.Item(u"BUTTON", u"Replace &All", 21, WS_TABSTOP | BS_PUSHBUTTON, 110, 22, 50, 14);
  t.Item(u"BUTTON", u"&Cancel", IDCANCEL, WS_TABSTOP | BS_PUSHBUTTON, 110, 39, 50, 14);
  // A label has to stand directly before its control, because its underlined letter acts on the
  // next control that can take the focus, here field 11.
  t.Item(u"STATIC", u"&Name:", -1, SS_LEFT, 5, 22, 30, 9);
  t.Item(u"EDIT", u"", 11, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 40, 22, 60, 12);
  t.Item(u"BUTTON", u"&Match case", 12, WS_TABSTOP | BS_AUTOCHECKBOX, 5, 40, 80, 10);
  // Check box 13 has no underlined letter in its own text, so Alt+W can reach it only through this
  // label.
  t.Item(u"STATIC", u"&Whole words", -1, SS_LEFT, 20, 55, 60, 9);
  t.Item(u"BUTTON", u"Check1", 13, WS_TABSTOP | BS_AUTOCHECKBOX, 5, 55, 10, 10);
  // With SS_NOPREFIX the ampersands are plain text, so this label must not compete with Cancel for
  // Alt+C.
  t.Item(u"STATIC", u"Fish && &Chips", -1, SS_LEFT | SS_NOPREFIX, 5, 70, 60, 9);
  return t;
}

TEST(DialogContract, TheDefaultBorderFollowsTheFocusAndEnterPressesTheButtonThatLooksDefault) {
  HWND owner = MakeOwner();
  TemplateBuilder t = FindLike();
  g_commands.clear();
  plat::automation::OnDialog([](HWND dlg) {
    HWND ed10 = GetDlgItem(dlg, 10), b21 = GetDlgItem(dlg, 21);
    // The looksDefault and enterPresses columns follow a focused push button. With the focus in a
    // field they fall back to the stored default: 20 on reaching field 11, but 21 on reaching
    // field 10 after DM_SETDEFID has stored 21.
    struct Step {
      const char* what;
      std::function<void()> act;
      int focus, looksDefault, enterPresses;
    } steps[] = {
        {"at the start", [] {}, 10, 20, 20},
        {"Tab to Find", [] { plat::automation::PressKey(VK_TAB); }, 20, 20, 20},
        {"Tab to Replace All", [] { plat::automation::PressKey(VK_TAB); }, 21, 21, 21},
        {"Tab to Cancel", [] { plat::automation::PressKey(VK_TAB); }, IDCANCEL, IDCANCEL, IDCANCEL},
        {"Tab to a field", [] { plat::automation::PressKey(VK_TAB); }, 11, 20, 20},
        {"Shift+Tab back to Cancel", [] { plat::automation::PressKey(VK_TAB, false, true); }, IDCANCEL, IDCANCEL,
         IDCANCEL},
        {"WM_NEXTDLGCTL to a control", [=] { SendMessageW(dlg, WM_NEXTDLGCTL, WPARAM(b21), TRUE); }, 21, 21, 21},
        {"WM_NEXTDLGCTL back", [=] { SendMessageW(dlg, WM_NEXTDLGCTL, 1, FALSE); }, 20, 20, 20},
        {"WM_NEXTDLGCTL on", [=] { SendMessageW(dlg, WM_NEXTDLGCTL, 0, FALSE); }, 21, 21, 21},
        {"DM_SETDEFID while a push button has the focus",
         [=] { EXPECT_TRUE(SendMessageW(dlg, DM_SETDEFID, 21, 0)); }, 21, 21, 21},
        {"a tap on the field", [=] { SendMessageW(dlg, WM_NEXTDLGCTL, WPARAM(ed10), TRUE); }, 10, 21, 21},
        {"DM_SETDEFID with the focus in a field", [=] { SendMessageW(dlg, DM_SETDEFID, 20, 0); }, 10, 20, 20},
    };
    for (const auto& s : steps) {
      SCOPED_TRACE(s.what);
      s.act();
      plat::automation::PumpUntilIdle();
      EXPECT_EQ(GetDlgCtrlID(GetFocus()), s.focus);
      // Only 20 and 21 are searched here, so the expected result is 0 when Cancel should look
      // default; Cancel's own style is compared next, in both directions.
      EXPECT_EQ(DefaultStyled(dlg, {20, 21}), s.looksDefault == IDCANCEL ? 0 : s.looksDefault);
      EXPECT_EQ((GetWindowLongW(GetDlgItem(dlg, IDCANCEL), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON,
                s.looksDefault == IDCANCEL);
      if (s.enterPresses == IDCANCEL) continue;  // that would end the dialog
      // Cleared after the step has acted, so the list holds nothing but what Enter causes.
      g_commands.clear();
      plat::automation::PressKey(VK_RETURN);
      EXPECT_EQ(g_commands, std::vector<int>{s.enterPresses});
    }
    // The last step stored 20. The answer carries the id in the low word and DC_HASDEFID in the
    // high word.
    EXPECT_EQ(SendMessageW(dlg, DM_GETDEFID, 0, 0), MAKELRESULT(20, DC_HASDEFID));
    // 5 is neither IDOK nor IDCANCEL, so the result checked below can only come from this call.
    EndDialog(dlg, 5);
  });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), owner, RecordingProc, 0), 5);
  DestroyWindow(owner);
}

TEST(DialogContract, AltAndTheUnderlinedLetterPressThatControl) {
  HWND owner = MakeOwner();
  TemplateBuilder t = FindLike();
  plat::automation::OnDialog([](HWND dlg) {
    SetDlgItemTextW(dlg, 11, u"typed");
    // The check columns are running states: Alt+M turns 12 on, and it stays 1 in the rows after.
    // The focus column likewise stays at 13 when Alt+Q finds no match.
    struct Step {
      char16_t key;
      bool alt;
      std::vector<int> pressed;
      int focus;
      UINT check12, check13;
    } steps[] = {
        {u'f', true, {20}, 20, 0, 0},
        {u'a', true, {21}, 21, 0, 0},
        {u'N', true, {}, 11, 0, 0},     // a label hands the focus to its field
        {u'm', true, {12}, 12, 1, 0},   // a check box is pressed: it toggles
        {u'w', true, {13}, 13, 1, 1},   // through its label
        {u'q', true, {}, 13, 1, 1},     // no such letter: nothing
        {u'c', false, {}, 13, 1, 1},    // "Fish && &Chips" takes no prefix; no other C but Cancel's...
        {u'a', false, {21}, 21, 1, 1},  // ...a plain letter counts where the focus takes no characters
    };
    for (const auto& s : steps) {
      SCOPED_TRACE(std::string(1, char(s.key)) + (s.alt ? " with Alt" : ""));
      g_commands.clear();
      if (s.key == u'c') continue;  // Cancel would end the dialog; the SS_NOPREFIX label is checked below
      // The two paths differ in the message the dialog sees: Alt+letter arrives as a system
      // character, a plain letter as an ordinary one that a field would keep as text.
      if (s.alt) AltKey(s.key);
      else plat::automation::TypeText(std::u16string(1, s.key));
      EXPECT_EQ(g_commands, s.pressed);
      EXPECT_EQ(GetDlgCtrlID(GetFocus()), s.focus);
      EXPECT_EQ(IsDlgButtonChecked(dlg, 12), s.check12);
      EXPECT_EQ(IsDlgButtonChecked(dlg, 13), s.check13);
    }
    // In a field, a plain letter is text; Alt+letter still presses.
    SendMessageW(dlg, WM_NEXTDLGCTL, WPARAM(GetDlgItem(dlg, 11)), TRUE);
    // Puts the caret behind the five letters of "typed" with nothing selected. If the whole text
    // were selected, the next letter would replace it and the result would be "f" instead of
    // "typedf".
    SendDlgItemMessageW(dlg, 11, EM_SETSEL, 5, 5);
    g_commands.clear();
    plat::automation::TypeText(u"f");
    EXPECT_EQ(TextOf(dlg, 11), u"typedf");
    EXPECT_TRUE(g_commands.empty());
    // The same letter with Alt must press Find and leave no second "f" in the field.
    AltKey(u'f');
    EXPECT_EQ(g_commands, std::vector<int>{20});
    EXPECT_EQ(TextOf(dlg, 11), u"typedf");
    // The label named "Fish && &Chips" has SS_NOPREFIX: Alt+C is Cancel's.
    g_commands.clear();
    // This comes last because RecordingProc ends the dialog on IDCANCEL, which is also the value
    // the modal call returns.
    AltKey(u'c');
    EXPECT_EQ(g_commands, std::vector<int>{IDCANCEL});
  });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), owner, RecordingProc, 0), IDCANCEL);
  DestroyWindow(owner);
}

TEST(DialogContract, MultiLineFieldsLeaveEscapeEnterAndTabToTheDialog) {
  HWND owner = MakeOwner();
  // The second pass has no control with the id IDCANCEL, so Escape has to produce that command
  // without a button to press.
  for (bool withCancel : {true, false}) {
    SCOPED_TRACE(withCancel ? "with a Cancel button" : "without one");
    TemplateBuilder t(WS_POPUP | WS_CAPTION, 180, 120, u"Notes");
    t.Item(u"EDIT", u"", 10, WS_TABSTOP | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL, 5, 5, 100, 40);
    // Differs from field 10 in ES_WANTRETURN, which decides whether Enter goes into the text or to
    // the default button.
    t.Item(u"EDIT", u"", 11, WS_TABSTOP | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 5, 50, 100, 40);
    t.Item(u"BUTTON", u"OK", 20, WS_TABSTOP | BS_DEFPUSHBUTTON, 110, 5, 50, 14);
    if (withCancel) t.Item(u"BUTTON", u"Cancel", IDCANCEL, WS_TABSTOP | BS_PUSHBUTTON, 110, 22, 50, 14);
    g_commands.clear();
    plat::automation::OnDialog([](HWND dlg) {
      // Both texts are given in full after each key, so a key that lands in the wrong field shows
      // up. The letter keys are sent without Shift and give small letters.
      struct Step {
        UINT vk;
        bool ctrl;
        int focus;
        std::u16string text10, text11;
        std::vector<int> pressed;
      } steps[] = {
          {'A', false, 10, u"a", u"", {}},
          {VK_RETURN, false, 10, u"a", u"", {20}},  // no ES_WANTRETURN: the default button
          {VK_TAB, false, 11, u"a", u"", {}},       // Tab moves on
          {'B', false, 11, u"a", u"b", {}},
          {VK_RETURN, false, 11, u"a", u"b\n", {}},  // ES_WANTRETURN: a new line (a new text's line end)
          {VK_TAB, true, 11, u"a", u"b\n\t", {}},    // Ctrl+Tab types a tab
      };
      for (const auto& s : steps) {
        SCOPED_TRACE(s.vk);
        g_commands.clear();
        plat::automation::PressKey(s.vk, s.ctrl);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), s.focus);
        EXPECT_EQ(TextOf(dlg, 10), s.text10);
        EXPECT_EQ(TextOf(dlg, 11), s.text11);
        EXPECT_EQ(g_commands, s.pressed);
      }
      plat::automation::PressKey(VK_ESCAPE);  // ends the dialog: IDCANCEL, with or without the button
    });
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), owner, RecordingProc, 0), IDCANCEL);
    // The last step, Ctrl+Tab, cleared the list and pressed nothing, so the one entry left is from
    // Escape.
    EXPECT_EQ(g_commands, std::vector<int>{IDCANCEL});
  }
  DestroyWindow(owner);
}

TEST(DialogContract, EnterInANestedChildPressesTheDefaultButton) {
  HWND owner = MakeOwner();
  TemplateBuilder t(WS_POPUP | WS_CAPTION, 180, 120, u"Nested");
  // This static only serves as the container for a field created later, which makes that field a
  // grandchild of the dialog.
  t.Item(u"STATIC", u"", 30, SS_LEFT, 5, 5, 100, 40);
  // The first button is deliberately not the default one: Enter must give 21, and a search that
  // took the first push button would give 20.
  t.Item(u"BUTTON", u"Go", 20, WS_TABSTOP | BS_PUSHBUTTON, 110, 5, 50, 14);
  t.Item(u"BUTTON", u"Stop", 21, WS_TABSTOP | BS_DEFPUSHBUTTON, 110, 22, 50, 14);
  g_commands.clear();
  plat::automation::OnDialog([](HWND dlg) {
    HWND box = GetDlgItem(dlg, 30);
    // For a child window the menu parameter carries the control id, here 40. The parent is the
    // static, not the dialog.
    HWND inner = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 2, 2, 80, 20, box,
                                 reinterpret_cast<HMENU>(40), nullptr, nullptr);
    ASSERT_TRUE(inner);
    SetFocus(inner);
    plat::automation::PressKey(VK_RETURN);
    EXPECT_EQ(g_commands, std::vector<int>{21});
    plat::automation::PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), owner, RecordingProc, 0), IDCANCEL);
  DestroyWindow(owner);
}

TEST(DialogContract, ATemplateWithAControlThatCannotBeMadeFailsBeforeItsProcedureRuns) {
  HWND owner = MakeOwner();
  // The EDIT row is the counterpart: the same template with a class that exists opens, runs its
  // procedure once and returns the handler's 7. This shows that the unknown class alone causes the
  // -1.
  struct Case {
    const char16_t* cls;
    INT_PTR want;
    int inits;
  } cases[] = {{u"NoSuchControlClass", -1, 0}, {u"EDIT", 7, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cls, c.cls + std::char_traits<char16_t>::length(c.cls)));
    TemplateBuilder t(WS_POPUP | WS_CAPTION, 120, 60, u"Broken");
    t.Item(u"BUTTON", u"OK", IDOK, WS_TABSTOP | BS_DEFPUSHBUTTON, 5, 5, 40, 14);
    t.Item(c.cls, u"", 10, WS_TABSTOP, 5, 25, 60, 12);
    g_inits = 0;
    plat::automation::OnDialog([](HWND dlg) { EndDialog(dlg, 7); });
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), owner, RecordingProc, 0), c.want);
    EXPECT_EQ(g_inits, c.inits);
    // A modal dialog disables its owner while it runs. After a failed start the owner must be
    // enabled too, or it would take no more input.
    EXPECT_TRUE(IsWindowEnabled(owner));
  }
  // No dialog window is left behind.
  EXPECT_EQ(FindWindowW(u"#32770", u"Broken"), nullptr);
  DestroyWindow(owner);
}

// Passing everything to DefDlgProcW is what makes a window of this class behave as a dialog.
LRESULT CALLBACK OwnDialogClassProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefDlgProcW(h, m, w, l); }

TEST(DialogContract, TheDialogClassReservesItsExtraBytesAndHoldsTheDefaultId) {
  WNDCLASSW wc{};
  ASSERT_TRUE(GetClassInfoW(nullptr, u"#32770", &wc));
  EXPECT_EQ(wc.cbWndExtra, DLGWINDOWEXTRA);
  // A class of one's own that calls DefDlgProc keeps its bytes after the dialog's.
  WNDCLASSW own{};
  own.lpfnWndProc = OwnDialogClassProc;
  // Room for the dialog's own data plus one LONG, which therefore starts at offset DLGWINDOWEXTRA.
  own.cbWndExtra = DLGWINDOWEXTRA + sizeof(LONG);
  own.lpszClassName = u"OwnDialogClass";
  ASSERT_NE(RegisterClassW(&own), 0);
  for (const char16_t* cls : {u"#32770", u"OwnDialogClass"}) {
    SCOPED_TRACE(cls == own.lpszClassName ? "own class" : "#32770");
    // Created without a template or a dialog procedure, so the answers below come from the class's
    // window procedure itself.
    HWND dlg = CreateWindowExW(0, cls, u"modeless", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(dlg);
    HWND ok = CreateWindowExW(0, u"button", u"OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 50, 20, dlg,
                              reinterpret_cast<HMENU>(1), nullptr, nullptr);
    // The messages run in order on one window: what DM_SETDEFID stores is what the next
    // DM_GETDEFID must return, even for id 9, which no control has.
    struct Step {
      UINT msg;
      WPARAM wParam;
      LRESULT want;
    } steps[] = {
        {DM_GETDEFID, 0, 0},  // no default button yet
        {DM_SETDEFID, 1, TRUE},
        {DM_GETDEFID, 0, MAKELRESULT(1, DC_HASDEFID)},
        {DM_SETDEFID, 9, TRUE},  // an id with no control is kept as it is
        {DM_GETDEFID, 0, MAKELRESULT(9, DC_HASDEFID)},
    };
    for (const auto& s : steps) EXPECT_EQ(SendMessageW(dlg, s.msg, s.wParam, 0), s.want) << s.msg;
    // The stored id is now 9, so button 1 must have the plain style, although id 1 was the default
    // two messages earlier.
    EXPECT_EQ(GetWindowLongW(ok, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
    SendMessageW(dlg, DM_SETDEFID, 1, 0);
    EXPECT_EQ(GetWindowLongW(ok, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON) << "the default button looks it";
    SetWindowLongW(dlg, DWL_USER, 1234);
    EXPECT_EQ(GetWindowLongW(dlg, DWL_USER), 1234);
    if (cls == own.lpszClassName) {
      // Writes the class's own LONG, then reads DWL_USER again: 1234 must survive, which shows
      // that the two areas do not overlap.
      SetWindowLongW(dlg, DLGWINDOWEXTRA, 0x5151);
      EXPECT_EQ(GetWindowLongW(dlg, DLGWINDOWEXTRA), 0x5151);
      EXPECT_EQ(GetWindowLongW(dlg, DWL_USER), 1234);
    }
    DestroyWindow(dlg);
  }
}

TEST(DialogContract, RadioButtonsTakeTheirCheckAndAutoOnesClearTheirGroup) {
  HWND owner = MakeOwner();
  // The id also sets the row, so id 3 sits at y = 60. Creation order matters: a group runs from a
  // WS_GROUP button to the next one, which gives {1, 2, 3}, {4} and {5}.
  auto make = [&](int id, DWORD style) {
    return CreateWindowExW(0, u"button", u"Radio", WS_CHILD | WS_VISIBLE | style, 0, 20 * id, 100, 18, owner,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  };
  make(1, BS_AUTORADIOBUTTON | WS_GROUP);
  make(2, BS_AUTORADIOBUTTON);
  make(3, BS_AUTORADIOBUTTON);
  make(4, BS_AUTORADIOBUTTON | WS_GROUP);  // the next group
  make(5, BS_RADIOBUTTON | WS_GROUP);
  EXPECT_EQ(SendDlgItemMessageW(owner, 1, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_RADIOBUTTON);
  // checks[0] belongs to id 1. BM_SETCHECK leaves 1 and 2 checked together, and the click on 3
  // then clears both. In the last row, BST_INDETERMINATE on a radio button ends as a plain check,
  // 1.
  struct Step {
    const char* what;
    std::function<void()> act;
    UINT checks[5];
  } steps[] = {
      {"CheckDlgButton", [&] { EXPECT_TRUE(CheckDlgButton(owner, 1, BST_CHECKED)); }, {1, 0, 0, 0, 0}},
      {"BM_SETCHECK is no click", [&] { SendDlgItemMessageW(owner, 2, BM_SETCHECK, BST_CHECKED, 0); }, {1, 1, 0, 0, 0}},
      {"a click clears the group", [&] { SendDlgItemMessageW(owner, 3, BM_CLICK, 0, 0); }, {0, 0, 1, 0, 0}},
      {"another group stays", [&] { SendDlgItemMessageW(owner, 4, BM_CLICK, 0, 0); }, {0, 0, 1, 1, 0}},
      {"unchecking", [&] { CheckDlgButton(owner, 3, BST_UNCHECKED); }, {0, 0, 0, 1, 0}},
      {"a plain radio button is left to its parent", [&] { SendDlgItemMessageW(owner, 5, BM_CLICK, 0, 0); },
       {0, 0, 0, 1, 0}},
      {"but takes BM_SETCHECK", [&] { SendDlgItemMessageW(owner, 5, BM_SETCHECK, BST_CHECKED, 0); }, {0, 0, 0, 1, 1}},
      {"no third state", [&] { SendDlgItemMessageW(owner, 1, BM_SETCHECK, BST_INDETERMINATE, 0); }, {1, 0, 0, 1, 1}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    for (int id = 1; id <= 5; ++id) EXPECT_EQ(IsDlgButtonChecked(owner, id), s.checks[id - 1]) << id;
  }
  DestroyWindow(owner);
}

}  // namespace

namespace {

// A message box is a dialog like the others: Tab moves the default border, Enter presses the
// button that shows it.
TEST(DialogContract, AMessageBoxPressesTheButtonThatLooksDefault) {
  HWND owner = MakeOwner();
  // Static so that the timer's lambda, which captures nothing, can reach it; it therefore has to
  // be emptied at the start.
  static std::vector<std::pair<int, int>> seen;  // (focused id, id that looks default) after each Tab
  seen.clear();
  plat::automation::OnMessageBox([](const plat::automation::MessageBoxRecord&) {
    // The handler runs before the box is up, so the keys are put off to a timer that fires inside
    // the box's own loop, when GetActiveWindow gives the box.
    plat::user::AddInternalTimer(20, [] {
      HWND box = GetActiveWindow();
      // The focus starts on Yes, so the two Tabs reach No and then Cancel. Shift+Tab returns to
      // No, and Enter there makes the call return IDNO.
      for (int i = 0; i < 2; ++i) {
        plat::automation::PressKey(VK_TAB);
        seen.push_back({GetDlgCtrlID(GetFocus()), DefaultStyled(box, {IDYES, IDNO, IDCANCEL})});
      }
      plat::automation::PressKey(VK_TAB, false, true);  // back to No
      plat::automation::PressKey(VK_RETURN);
    });
    return 0;  // left to the keyboard
  });
  EXPECT_EQ(MessageBoxW(owner, u"Save changes?", u"Quillet", MB_YESNOCANCEL), IDNO);
  // Removes the handler, which would otherwise answer message boxes of later tests.
  plat::automation::OnMessageBox(nullptr);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{IDNO, IDNO}, {IDCANCEL, IDCANCEL}}));
  DestroyWindow(owner);
}

}  // namespace
