// Modal dialogs and message boxes: templates, the modal loop, keyboard navigation, automation.
#include <aygshell.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/dialog_template.h"
#include "../support/test_support.h"
#include "automation/automation.h"
#include "display/headless/headless.h"
#include "kernel/resources.h"
#include "user/timers.h"
#include "user/window.h"
#include "user/wm_internal.h"

namespace {

using plat::automation::MessageBoxRecord;

// Exercises modal dialogs and message boxes on the headless display. A modal call does not return
// until it is answered, so tests arrange the answer first: an OnDialog or OnMessageBox callback,
// or keys injected through Key, which wait as input until the box takes them. The dialog
// procedures then turn commands into EndDialog results, and the tests compare what the blocking
// call returns. Findings made while a dialog is up leave the callback through globals or static
// locals, since those lambdas mostly capture nothing.
void Key(UINT vk, const std::u16string& text, bool shift = false) {
  auto* screen = plat::display::Headless();
  plat::display::InputEvent ev;
  ev.kind = plat::display::InputEvent::KeyDown;
  ev.vk = vk;
  ev.text = text;
  ev.shift = shift;
  screen->Inject(ev);
  ev.kind = plat::display::InputEvent::KeyUp;
  ev.text.clear();
  screen->Inject(ev);
}

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

HWND MakeMain() {
  // A class name can be registered only once per process, while several tests call this, so the
  // flag limits registration to the first call.
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"DlgTestMain";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassW(&wc);
    registered = true;
  }
  return CreateWindowExW(0, u"DlgTestMain", u"Quillet", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}

// --- the Options template (129), answered through the hooks ---

struct OptionsSeen {
  bool ownerDisabled = false;
  bool initialised = false;
  // 99 is no button state, so the comparison with BST_CHECKED fails if the IDOK branch never ran.
  UINT checkAtOk = 99;
  RECT rect{};
};
// Written by both OptionsProc and the OnDialog callback, and read after the modal call has
// returned, when the dialog's controls can no longer be asked.
OptionsSeen g_options;

// Ends with a different result for each command, so the caller can tell from the return value
// alone which way the dialog was closed.
INT_PTR CALLBACK OptionsProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      // SHIDIM_FLAGS marks the flags member as the one to be read; the flags ask for a Done
      // button, full-screen size and a lowered input panel.
      SHINITDLGINFO info{SHIDIM_FLAGS, dlg, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN};
      SHInitDialog(&info);
      // Starts the box unchecked, so the single tap in the test has to turn it to BST_CHECKED; a
      // box already checked would be toggled off.
      SendDlgItemMessageW(dlg, 1018, BM_SETCHECK, 0, 0);
      g_options.initialised = true;
      // TRUE leaves the initial focus to the dialog manager.
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        g_options.checkAtOk = static_cast<UINT>(SendDlgItemMessageW(dlg, 1018, BM_GETCHECK, 0, 0));
        // 77 differs from IDOK (1) and IDCANCEL (2), so seeing it come out of the modal call
        // proves that EndDialog's value is passed through unchanged.
        EndDialog(dlg, 77);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// Global because RunOptions and the captureless dialog callback both need the owner.
HWND g_main = nullptr;

// Finds template 129 itself and passes its bytes to the indirect call, so the path from memory is
// covered too. A missing resource gives -2, which stays distinct from the -1 of a failed dialog
// call.
INT_PTR RunOptions() {
  auto res = plat::resources::Find(plat::resources::IdFrom(RT_DIALOG), plat::resources::IdFrom(MAKEINTRESOURCEW(129)));
  if (!res) return -2;
  return DialogBoxIndirectParamW(plat::resources::ModuleHandle(), reinterpret_cast<LPCDLGTEMPLATEW>(res->data()),
                                 g_main, OptionsProc, 0);
}

TEST(DialogModal, OptionsTemplateIsAnsweredThroughTheHooks) {
  g_main = MakeMain();
  ASSERT_TRUE(g_main);
  // A strip owned by the main window along the bottom, as its menu bar is.
  RECT area = plat::user::WorkArea();
  // Static so the captureless lambda can name it. It is assigned on a separate line because a
  // static initialiser would run only once and keep an old handle if the test were repeated.
  static HWND bar;
  bar = CreateWindowExW(0, u"DlgTestMain", u"bar", WS_POPUP | WS_VISIBLE, 0, area.bottom - plat::user::MenuBarHeight(),
                        area.right, plat::user::MenuBarHeight(), g_main, nullptr, nullptr, nullptr);
  ASSERT_TRUE(bar);
  // Fixes which window is active beforehand, so the later check that activation returns to the
  // owner has a known starting point.
  SetActiveWindow(g_main);
  // Must be set before RunOptions, which blocks until this callback has tapped Done.
  plat::automation::OnDialog([](HWND dlg) {
    g_options.ownerDisabled = !IsWindowEnabled(g_main);
    EXPECT_FALSE(IsWindowEnabled(bar)) << "the owner's menu bar waits with it";
    GetWindowRect(dlg, &g_options.rect);
    WCHAR cls[16];
    GetClassNameW(dlg, cls, 16);
    EXPECT_EQ(std::u16string(cls), u"#32770");
    EXPECT_EQ(GetActiveWindow(), dlg);
    plat::automation::ClickButton(dlg, 1018);  // a real tap on the check box
    EXPECT_EQ(IsDlgButtonChecked(dlg, 1018), static_cast<UINT>(BST_CHECKED));
    std::string png = TestRoot() + "/options.png";
    EXPECT_TRUE(plat::automation::Screenshot(png));
    if (const char* keep = getenv("QUILLET_SHOT_DIR")) plat::automation::Screenshot(std::string(keep) + "/options.png");
    plat::automation::ClickDone(dlg);
  });
  EXPECT_EQ(RunOptions(), 77);
  EXPECT_TRUE(g_options.initialised);
  EXPECT_TRUE(g_options.ownerDisabled);
  EXPECT_EQ(g_options.checkAtOk, static_cast<UINT>(BST_CHECKED));
  EXPECT_TRUE(IsWindowEnabled(g_main));  // given back after
  EXPECT_TRUE(IsWindowEnabled(bar));
  EXPECT_EQ(GetActiveWindow(), g_main);
  // Full screen above the menu bar, below the top bar.
  RECT wa = plat::user::WorkArea();
  EXPECT_EQ(g_options.rect.top, wa.top);
  EXPECT_EQ(g_options.rect.right - g_options.rect.left, wa.right - wa.left);
  EXPECT_EQ(g_options.rect.bottom, wa.bottom - plat::user::MenuBarHeight());
  std::string why;
  // The reason string is filled for the failure message; the window tree is checked after the
  // dialog has gone, when a stale link would show.
  EXPECT_TRUE(plat::user::TreeOk(&why)) << why;
}

// Neither key reaches OptionsProc as a key: the dialog manager has to translate Escape to IDCANCEL
// and Enter to IDOK, which OptionsProc answers with 77.
TEST(DialogModal, EscapeAndEnterAnswerTheOptionsDialog) {
  g_main = MakeMain();
  struct Case {
    UINT vk;
    std::u16string text;
    INT_PTR want;
  } cases[] = {{VK_ESCAPE, u"\x1b", IDCANCEL}, {VK_RETURN, u"\r", 77}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.vk));
    // Copies let the callback own its values instead of referring to the loop's case.
    UINT vk = c.vk;
    std::u16string text = c.text;
    plat::automation::OnDialog([vk, text](HWND) {
      Key(vk, text);
      // Key only injects input, so the messages must be pumped before the dialog sees them.
      plat::automation::PumpUntilIdle();
    });
    EXPECT_EQ(RunOptions(), c.want);
  }
}

// Covers three separate causes of -1: an unknown template, a destroyed owner and a null template.
// OptionsProc never ends with -1, so the value can't come from a dialog that did run.
TEST(DialogModal, MissingTemplatesAndOwnersFail) {
  EXPECT_EQ(DialogBoxParamW(plat::resources::ModuleHandle(), MAKEINTRESOURCEW(4242), nullptr, OptionsProc, 0), -1);
  HWND gone = MakeMain();
  DestroyWindow(gone);
  // Template 129 exists, as RunOptions shows, so the dead owner is the only thing left to refuse.
  EXPECT_EQ(DialogBoxParamW(plat::resources::ModuleHandle(), MAKEINTRESOURCEW(129), gone, OptionsProc, 0), -1);
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, nullptr, nullptr, OptionsProc, 0), -1);
}

// --- an in-memory template: Tab order, text selection, truncation ---

INT_PTR CALLBACK FieldsProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    // The 11 characters set here are what the copy and selection checks further down count on.
    SetDlgItemTextW(dlg, 10, u"first field");
    SetDlgItemTextW(dlg, 11, u"second");
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dlg, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

TEST(DialogModal, TabWalksTheTabStopsAndSelectsFieldText) {
  HWND main = MakeMain();
  TemplateBuilder t(WS_POPUP | WS_CAPTION, 140, 90, u"Fields");
  t.Item(u"EDIT", u"", 10, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 5, 5, 100, 12);
  // Without WS_TABSTOP the label must be skipped, so it has no entry in the expected order.
  t.Item(u"STATIC", u"&Label", -1, SS_LEFT, 5, 20, 100, 9);
  t.Item(u"EDIT", u"", 11, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 5, 30, 100, 12);
  t.Item(u"BUTTON", u"Check", 12, WS_TABSTOP | BS_AUTOCHECKBOX, 5, 45, 100, 10);
  t.Item(u"BUTTON", u"&Cancel", IDCANCEL, WS_TABSTOP | BS_PUSHBUTTON, 5, 60, 40, 14);
  // Static for the captureless callback, and cleared below because contents would otherwise
  // survive a repeated run.
  static std::vector<int> order;
  static std::vector<std::pair<DWORD, int>> selections;
  order.clear();
  selections.clear();
  plat::automation::OnDialog([](HWND dlg) {
    // Stores the focused control's id and, for the edits, the selection as start and end minus
    // text length. With "first field" wholly selected, that is 0 and 11 - 11 = 0, so one expected
    // pair fits texts of any length.
    auto note = [&] {
      HWND f = GetFocus();
      order.push_back(GetDlgCtrlID(f));
      if (GetDlgCtrlID(f) == 10 || GetDlgCtrlID(f) == 11) {
        DWORD s = 0, e = 0;
        SendMessageW(f, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
        selections.push_back({s, static_cast<int>(e) - GetWindowTextLengthW(f)});
      }
    };
    note();
    // The first note gives 10; four Tabs then give 11, 12, IDCANCEL and, by wrapping, 10 again.
    // Shift+Tab wraps back to IDCANCEL, making six entries.
    for (int i = 0; i < 4; ++i) {
      plat::automation::PressKey(VK_TAB);
      note();
    }
    plat::automation::PressKey(VK_TAB, false, true);  // Shift+Tab goes back
    note();
    // GetDlgItemTextW copies what fits, terminator included, and says how much.
    WCHAR small[6];
    EXPECT_EQ(GetDlgItemTextW(dlg, 10, small, 6), 5u);
    EXPECT_EQ(std::u16string(small), u"first");
    WCHAR big[64];
    EXPECT_EQ(GetDlgItemTextW(dlg, 10, big, 64), 11u);
    // The buffer still holds "first field" here, so the next check proves that a missing control
    // also empties it, rather than leaving old text behind.
    EXPECT_EQ(GetDlgItemTextW(dlg, 999, big, 64), 0u);
    EXPECT_EQ(big[0], 0);
    // Four horizontal and eight vertical dialog units make one base unit each way. The pixels
    // depend on the font, so only positive sizes are required.
    RECT du{0, 0, 4, 8};
    EXPECT_TRUE(MapDialogRect(dlg, &du));
    EXPECT_GT(du.right, 0);
    EXPECT_GT(du.bottom, 0);
    // Checks wrapping in both directions: forward from the last tab stop to the first, and
    // backward from the first to the last.
    EXPECT_EQ(GetNextDlgTabItem(dlg, GetDlgItem(dlg, IDCANCEL), FALSE), GetDlgItem(dlg, 10));
    EXPECT_EQ(GetNextDlgTabItem(dlg, GetDlgItem(dlg, 10), TRUE), GetDlgItem(dlg, IDCANCEL));
    plat::automation::ClickButton(dlg, IDCANCEL);
  });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), main, FieldsProc, 0), IDCANCEL);
  EXPECT_EQ(order, (std::vector<int>{10, 11, 12, IDCANCEL, 10, IDCANCEL}));
  // Guards the loop below, which would pass without checking anything if no selection had been
  // recorded.
  ASSERT_GE(selections.size(), 2u);
  for (auto& [start, endMinusLen] : selections) {
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(endMinusLen, 0);  // the whole text selected
  }
}

// --- every dialog of the program: laid out inside itself, and pictured ---

INT_PTR CALLBACK ShellDialogProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SHINITDLGINFO info{SHIDIM_FLAGS, dlg, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN};
    SHInitDialog(&info);
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dlg, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

TEST(DialogModal, EveryTemplateLaysOutInsideItsDialog) {
  HWND main = MakeMain();
  for (int id : {106, 107, 108, 109, 129, 130}) {
    SCOPED_TRACE(id);
    plat::automation::OnDialog([id](HWND dlg) {
      RECT client;
      GetClientRect(dlg, &client);
      int controls = 0;
      // Goes through direct children in sibling order.
      for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(c, &r);
        // Treats the RECT as two points and converts them from screen to dialog client
        // coordinates, so they can be compared with the client rectangle.
        MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.right, client.right);
        EXPECT_LE(r.bottom, client.bottom);
        EXPECT_GT(r.right - r.left, 0);
        ++controls;
      }
      EXPECT_GT(controls, 0);
      if (const char* keep = getenv("QUILLET_SHOT_DIR"))
        plat::automation::Screenshot(std::string(keep) + "/dialog" + std::to_string(id) + ".png");
      plat::automation::ClickDone(dlg);
    });
    EXPECT_EQ(DialogBoxParamW(plat::resources::ModuleHandle(), MAKEINTRESOURCEW(id), main, ShellDialogProc, 0), IDOK);
  }
}

// --- message boxes ---

TEST(MessageBox, RecordsEveryBoxAndAnswersTheDefaultWithoutAHandler) {
  HWND main = MakeMain();
  // Records build up across tests; clearing them makes the size and index checks below start from
  // zero.
  plat::automation::ClearMessageBoxes();
  EXPECT_EQ(MessageBoxW(main, u"Saved?", u"Quillet", MB_YESNOCANCEL), IDYES);
  EXPECT_EQ(MessageBoxW(main, u"Two", u"Quillet", MB_YESNO | MB_DEFBUTTON2), IDNO);
  // Passes neither owner nor caption; the record checked below shows the caption replaced by
  // "Error".
  EXPECT_EQ(MessageBoxW(nullptr, u"Fine", nullptr, MB_OK | MB_ICONINFORMATION), IDOK);
  const auto& boxes = plat::automation::MessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].owner, main);
  EXPECT_EQ(boxes[0].text, u"Saved?");
  EXPECT_EQ(boxes[0].caption, u"Quillet");
  EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_YESNOCANCEL));
  EXPECT_EQ(boxes[2].caption, u"Error");
  // A non-zero return answers the box. IDNO can only come from the handler here, because the
  // default button of this style is Yes.
  plat::automation::OnMessageBox([](const MessageBoxRecord& r) { return r.text == u"ask" ? IDNO : IDCANCEL; });
  EXPECT_EQ(MessageBoxW(main, u"ask", u"Quillet", MB_YESNOCANCEL), IDNO);
  plat::automation::OnMessageBox(nullptr);
}

TEST(MessageBox, KeysAnswerAShownBox) {
  HWND main = MakeMain();
  // A handler answering 0 leaves the box to the keyboard.
  plat::automation::OnMessageBox([](const MessageBoxRecord&) { return 0; });
  struct Case {
    UINT type;
    std::vector<std::pair<UINT, std::u16string>> keys;
    int want;
  } cases[] = {
      {MB_YESNOCANCEL, {{VK_RETURN, u"\r"}}, IDYES},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, {{VK_RETURN, u"\r"}}, IDNO},
      {MB_YESNOCANCEL, {{VK_ESCAPE, u"\x1b"}}, IDCANCEL},
      {MB_YESNO, {{VK_ESCAPE, u"\x1b"}, {'N', u"n"}}, IDNO},  // no Cancel: Escape does nothing
      {MB_YESNO, {{'Y', u"y"}}, IDYES},
      {MB_OKCANCEL, {{VK_ESCAPE, u"\x1b"}}, IDCANCEL},
      {MB_OK | MB_ICONINFORMATION, {{VK_RETURN, u"\r"}}, IDOK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // The keys go in before the call because MessageBoxW blocks. In the MB_YESNO case with Escape
    // then N, Escape must be swallowed for N to give IDNO.
    for (auto& [vk, text] : c.keys) Key(vk, text);
    EXPECT_EQ(MessageBoxW(main, u"Question", u"Quillet", c.type), c.want);
    EXPECT_TRUE(IsWindowEnabled(main));
  }
  plat::automation::OnMessageBox(nullptr);
}

TEST(MessageBox, ShownBoxLooksFinished) {
  HWND main = MakeMain();
  std::string png = TestRoot() + "/box.png";
  plat::automation::OnMessageBox([&](const MessageBoxRecord&) {
    // Take the picture once the box is up, then press Enter.
    plat::user::AddInternalTimer(30, [png] {
      plat::automation::Screenshot(png);
      if (const char* keep = getenv("QUILLET_SHOT_DIR")) plat::automation::Screenshot(std::string(keep) + "/box.png");
      Key(VK_RETURN, u"\r");
    });
    return 0;
  });
  EXPECT_EQ(MessageBoxW(main, u"\"needle\" was not found.", u"Quillet", MB_OK | MB_ICONINFORMATION), IDOK);
  plat::automation::OnMessageBox(nullptr);
  auto px = plat::automation::ScreenPixels();
  ASSERT_FALSE(px.empty());
}

}  // namespace

namespace {

// Null until the child exists, so activation while the main window is being created takes the
// default path.
HWND g_child = nullptr;
LRESULT CALLBACK FocusKeeperProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The low word holds the activation state. Passing focus to the child on activation mimics a
  // frame that keeps its editor focused.
  if (m == WM_ACTIVATE && LOWORD(w) != WA_INACTIVE && g_child) {
    SetFocus(g_child);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

TEST(MessageBox, FocusComesBackAfterTheBoxIsAnsweredByKey) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = FocusKeeperProc;
  wc.lpszClassName = u"FocusKeeper";
  RegisterClassW(&wc);
  HWND main = CreateWindowExW(0, u"FocusKeeper", u"Main", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  g_child = CreateWindowExW(0, u"FocusKeeper", u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, main, nullptr, nullptr,
                            nullptr);
  SetFocus(g_child);
  plat::automation::OnMessageBox([](const MessageBoxRecord&) { return 0; });
  Key(VK_ESCAPE, u"\x1b");
  EXPECT_EQ(MessageBoxW(main, u"Save?", u"Quillet", MB_YESNOCANCEL), IDCANCEL);
  plat::automation::OnMessageBox(nullptr);
  // Lets any activation and focus messages left by the closing box arrive before the final state
  // is read.
  plat::automation::PumpUntilIdle();
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(GetFocus(), g_child);
  // A capture left behind by the box would keep sending mouse input to the wrong window.
  EXPECT_EQ(GetCapture(), nullptr);
}

}  // namespace
