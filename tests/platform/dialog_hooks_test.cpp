// The dialog manager's hook table: what message boxes, modal loops and file dialogs hand to
// whoever plays the user, in which order, and that an empty table leaves everything to the user.
#include <commdlg.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "automation/automation.h"
#include "dialogs/hooks.h"
#include "display/headless/headless.h"
#include "../support/dialog_template.h"
#include "../support/test_support.h"
#include "user/timers.h"

namespace {

namespace dl = plat::dialogs;

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

HWND MakeMain() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"HookTestMain";
    RegisterClassW(&wc);
    registered = true;
  }
  return CreateWindowExW(0, u"HookTestMain", u"Quillet", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}

// What the hooks and the dialog saw, in order.
std::vector<std::string> g_log;
std::vector<dl::MessageBoxRecord> g_boxes;
std::vector<int> g_defaults;
int g_boxAnswer = 0;
std::vector<dl::FileDialogRecord> g_files;
bool g_fileAnswered = false, g_fileAccepted = false;
std::u16string g_fileChosen;

int BoxHook(const dl::MessageBoxRecord& box, int defaultId) {
  g_boxes.push_back(box);
  g_defaults.push_back(defaultId);
  return g_boxAnswer;
}
void IdleHook(HWND dlg) {
  g_log.push_back(std::string("idle shown=") + (IsWindowVisible(dlg) ? "1" : "0"));
  // Not ended here: the dialog ends through its queue, after the hook has returned.
  PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}
void DoneHook(HWND dlg) { g_log.push_back(std::string("done alive=") + (IsWindow(dlg) ? "1" : "0")); }
bool FileHook(const dl::FileDialogRecord& request, bool& accepted, std::u16string& chosen) {
  g_files.push_back(request);
  accepted = g_fileAccepted;
  chosen = g_fileChosen;
  return g_fileAnswered;
}

int g_timerAtOk = -2;  // the next timer's delay when OK arrived

INT_PTR CALLBACK LoggingProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: g_log.push_back("init"); return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        g_log.push_back("ok");
        g_timerAtOk = plat::user::NextTimerDelayMs();
        EndDialog(dlg, 42);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY: g_log.push_back("destroy"); return FALSE;
  }
  return FALSE;
}

INT_PTR CALLBACK EndsAtOnceProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) {
    g_log.push_back("init");
    EndDialog(dlg, 7);
    return TRUE;
  }
  return FALSE;
}

INT_PTR RunTemplate(HWND owner, DLGPROC proc) {
  TemplateBuilder t(WS_POPUP | WS_CAPTION, 120, 60, u"Hooked");
  t.Item(u"BUTTON", u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 10, 40, 14);
  return DialogBoxIndirectParamW(nullptr, t.Get(), owner, proc, 0);
}

// Each test installs a table of its own and gives the automation's back at the end.
class DialogHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = dl::CurrentHooks();
    g_log.clear(), g_boxes.clear(), g_defaults.clear(), g_files.clear();
    g_boxAnswer = 0;
    g_fileAnswered = g_fileAccepted = false;
    g_fileChosen.clear();
  }
  void TearDown() override { dl::SetHooks(saved_); }
  dl::Hooks saved_;
};

TEST_F(DialogHooks, MessageBoxAsksTheHookFirstWithItsDefaultButton) {
  dl::Hooks table;
  table.messageBox = BoxHook;
  dl::SetHooks(table);
  HWND main = MakeMain();
  struct Case {
    UINT type;
    const char16_t* caption;
    int wantDefault;
  } cases[] = {
      {MB_OK, u"Quillet", IDOK},
      {MB_YESNOCANCEL, u"Quillet", IDYES},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, u"Quillet", IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, nullptr, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON3, u"Quillet", IDNO},  // past the last button: the last one
      {MB_RETRYCANCEL | MB_ICONWARNING, u"Quillet", IDRETRY},
  };
  g_boxAnswer = IDABORT;  // whatever the hook says is the answer, even a button the box lacks
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    g_boxes.clear(), g_defaults.clear();
    EXPECT_EQ(MessageBoxW(main, u"Text\r\nline", c.caption, c.type), IDABORT);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_defaults[0], c.wantDefault);
    EXPECT_EQ(g_boxes[0].owner, main);
    EXPECT_EQ(g_boxes[0].text, u"Text\r\nline");
    EXPECT_EQ(g_boxes[0].caption, c.caption ? std::u16string(c.caption) : std::u16string(u"Error"));
    EXPECT_EQ(g_boxes[0].style, c.type);
    EXPECT_TRUE(IsWindowEnabled(main));
  }
  // A box whose owner is gone goes without one.
  g_boxes.clear();
  HWND gone = MakeMain();
  DestroyWindow(gone);
  MessageBoxW(gone, u"x", u"Quillet", MB_OK);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].owner, nullptr);
}

TEST_F(DialogHooks, ModalLoopOffersTheShownDialogOnceThenReportsItsEnd) {
  dl::Hooks table;
  table.dialogIdle = IdleHook;
  table.dialogDone = DoneHook;
  dl::SetHooks(table);
  HWND main = MakeMain();
  EXPECT_EQ(RunTemplate(main, LoggingProc), 42);
  EXPECT_EQ(g_log, (std::vector<std::string>{"init", "idle shown=1", "ok", "done alive=1", "destroy"}));
  // A dialog that ends before it ever waits is not offered, and so reports no end either.
  g_log.clear();
  EXPECT_EQ(RunTemplate(main, EndsAtOnceProc), 7);
  EXPECT_EQ(g_log, (std::vector<std::string>{"init"}));
}

TEST_F(DialogHooks, EmptyTableLeavesTheBoxToTheUserAndRecordsNothing) {
  dl::SetHooks(dl::Hooks{});
  HWND main = MakeMain();
  plat::automation::ClearMessageBoxes();
  // The box is shown and waits for a key, as it would for a person.
  auto* screen = plat::display::Headless();
  ASSERT_TRUE(screen);
  plat::display::InputEvent ev;
  ev.kind = plat::display::InputEvent::KeyDown;
  ev.vk = VK_ESCAPE;
  ev.text = u"\x1b";
  screen->Inject(ev);
  ev.kind = plat::display::InputEvent::KeyUp;
  ev.text.clear();
  screen->Inject(ev);
  EXPECT_EQ(MessageBoxW(main, u"Really?", u"Quillet", MB_YESNOCANCEL), IDCANCEL);
  EXPECT_TRUE(plat::automation::MessageBoxes().empty());
  EXPECT_EQ(RunTemplate(main, EndsAtOnceProc), 7);
}

TEST_F(DialogHooks, FileDialogHookSeesTheRequestAndItsAnswerIsStored) {
  dl::Hooks table;
  table.fileDialog = FileHook;
  dl::SetHooks(table);
  HWND main = MakeMain();
  static const char16_t filter[] = u"Text (*.txt)\0*.txt\0All (*.*)\0*.*\0";
  struct Case {
    bool save, accepted;
    const char16_t* chosen;
    BOOL wantResult;
    const char16_t* wantFile;
  } cases[] = {
      {false, true, u"\\tmp\\notes", TRUE, u"\\tmp\\notes"},
      {true, true, u"\\tmp\\notes", TRUE, u"\\tmp\\notes.txt"},  // the default extension on save
      {true, true, u"\\tmp\\notes.md", TRUE, u"\\tmp\\notes.md"},
      {false, false, u"\\tmp\\ignored", FALSE, u"\\home\\start.txt"},
      {true, false, u"", FALSE, u"\\home\\start.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.save ? "save " : "open ") + (c.accepted ? "accepted" : "cancelled"));
    g_files.clear();
    g_fileAnswered = true;
    g_fileAccepted = c.accepted;
    g_fileChosen = c.chosen;
    WCHAR file[MAX_PATH] = u"\\home\\start.txt";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = main;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = u"txt";
    BOOL r = c.save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    EXPECT_EQ(r, c.wantResult);
    EXPECT_EQ(std::u16string(file), c.wantFile);
    ASSERT_EQ(g_files.size(), 1u);
    const dl::FileDialogRecord& seen = g_files[0];
    EXPECT_EQ(seen.save, c.save);
    EXPECT_EQ(seen.owner, main);
    ASSERT_EQ(seen.filters.size(), 2u);
    EXPECT_EQ(seen.filters[0].first, u"Text (*.txt)");
    EXPECT_EQ(seen.filters[1].second, u"*.*");
    EXPECT_EQ(seen.defExt, u"txt");
    EXPECT_EQ(seen.maxFile, static_cast<DWORD>(MAX_PATH));
  }
}

// The automation's own table: a dialog its handlers did not end is watched, and the watch
// goes with the dialog, so an idle loop afterwards has no timer left to wake it.
TEST(DialogAutomation, WatchOnADialogTheHandlersLeftOpenEndsWithTheDialog) {
  HWND main = MakeMain();
  int offered = 0;
  plat::automation::OnDialog([&](HWND dlg) {
    ++offered;
    PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);  // ends it later, not here
  });
  g_log.clear();
  g_timerAtOk = -2;
  EXPECT_EQ(RunTemplate(main, LoggingProc), 42);
  EXPECT_EQ(offered, 1);
  EXPECT_GT(g_timerAtOk, 20000) << "the open dialog is watched";
  EXPECT_LE(g_timerAtOk, 30000);
  plat::automation::PumpUntilIdle();
  EXPECT_EQ(plat::user::NextTimerDelayMs(), -1) << "no timer outlives the dialog";
}

}  // namespace
