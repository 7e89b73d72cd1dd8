// The command dispatch, the editor commands and the accelerator keys.
#include "app_harness.h"

#include "display/headless/headless.h"

using namespace harness;

namespace {

// Ctrl and a key, straight into the screen's input: the program's own loop must see them, so
// they are not pumped here (the automation's PressKey pumps without the accelerator table).
void CtrlKey(UINT vk) {
  plat::display::HeadlessBackend* screen = plat::display::Headless();
  ASSERT_NE(screen, nullptr);
  plat::display::InputEvent ev;
  ev.kind = plat::display::InputEvent::KeyDown;
  ev.vk = VK_CONTROL;
  ev.ctrl = true;
  screen->Inject(ev);
  ev.vk = vk;
  if (vk >= 'A' && vk <= 'Z') ev.text = std::u16string(1, char16_t(vk - 'A' + 1));
  screen->Inject(ev);
  ev.kind = plat::display::InputEvent::KeyUp;
  ev.text.clear();
  screen->Inject(ev);
  ev.vk = VK_CONTROL;
  ev.ctrl = false;
  screen->Inject(ev);
}

void CALLBACK QuitSoon(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  PostQuitMessage(0);
}

// Runs the program's own message loop, as WinMain does, over the input just made; a timer
// ends it once that input has had its turn. Returns the loop's result.
int RunLoopOnce(UINT ms = 1000) {
  HACCEL accel = LoadAcceleratorsW(g_app.hInst, MAKEINTRESOURCEW(IDR_ACCEL));
  EXPECT_NE(accel, nullptr);
  SetTimer(nullptr, 0, ms, QuitSoon);
  return RunMessageLoop(accel);
}

TEST(Commands, EditorCommands) {
  ASSERT_EQ(Start(nullptr), 1);
  SetEditorText(u"hello world");
  EXPECT_EQ(Command(IDM_SELECT_ALL), 0);
  EXPECT_EQ(Selection(), std::make_pair(0, 11));
  Command(IDM_END);
  EXPECT_EQ(Selection(), std::make_pair(11, 11));
  Command(IDM_HOME);
  EXPECT_EQ(Selection(), std::make_pair(0, 0));

  Select(0, 5);
  Command(IDM_CUT);
  EXPECT_EQ(EditorText(), u" world");
  Command(IDM_END);
  Command(IDM_PASTE);
  EXPECT_EQ(EditorText(), u" worldhello");
  Command(IDM_UNDO);
  EXPECT_EQ(EditorText(), u" world");
  Select(1, 6);
  Command(IDM_COPY);
  Command(IDM_HOME);
  Command(IDM_PASTE);
  EXPECT_EQ(EditorText(), u"world world");
}

TEST(Commands, HomeAndEndOnAnEmptyText) {
  ASSERT_EQ(Start(nullptr), 1);
  Command(IDM_END);
  EXPECT_EQ(Selection(), std::make_pair(0, 0));
  Command(IDM_HOME);
  EXPECT_EQ(Selection(), std::make_pair(0, 0));
}

TEST(Commands, PageDownAndUpMoveTheCaretByAPage) {
  ASSERT_EQ(Start(nullptr), 1);
  std::u16string text;
  for (int i = 0; i < 400; ++i) text += u"line\r\n";
  SetEditorText(text);
  Command(IDM_HOME);
  SetFocus(g_app.hwndEdit);
  POINT before, after;
  GetCaretPos(&before);
  Command(IDM_PAGE_DOWN);
  GetCaretPos(&after);
  int afterDown = Selection().first;
  EXPECT_GT(afterDown, 0);
  EXPECT_EQ(after.y, before.y) << "the caret keeps its place on the screen";
  EXPECT_EQ(Selection().first, Selection().second);
  Command(IDM_PAGE_UP);
  EXPECT_LT(Selection().first, afterDown);
  EXPECT_TRUE(plat::automation::MessageBoxes().empty());
}

TEST(Commands, PageDownAtTheEndKeepsTheLineAndCollapsesTheSelection) {
  ASSERT_EQ(Start(nullptr), 1);
  SetEditorText(u"one\r\ntwo");
  Select(5, 8);
  Command(IDM_PAGE_DOWN);
  std::pair<int, int> sel = Selection();
  EXPECT_EQ(sel.first, sel.second);
  EXPECT_GE(sel.first, 5);
}

TEST(Commands, UnknownNumbersGoToTheDefaultProcessing) {
  ASSERT_EQ(Start(nullptr), 1);
  LRESULT expected = DefWindowProcW(g_app.hwndMain, WM_COMMAND, IDM_MENU_EDIT, 0);
  EXPECT_EQ(SendMessageW(g_app.hwndMain, WM_COMMAND, IDM_MENU_EDIT, 0), expected);
  EXPECT_EQ(SendMessageW(g_app.hwndMain, WM_COMMAND, IDM_MENU_MENU, 0),
            DefWindowProcW(g_app.hwndMain, WM_COMMAND, IDM_MENU_MENU, 0));
  EXPECT_TRUE(IsWindow(g_app.hwndMain));
}

TEST(Commands, FirstEditMarksTheTitleOnce) {
  std::string path = WriteHostFile("t.txt", "abc");
  ASSERT_EQ(Start(Device(path)), 1);
  EXPECT_EQ(g_app.titleModified, 0);
  TypeIntoEditor(u"1");
  EXPECT_EQ(Title(), u"*t - Quillet");
  EXPECT_NE(g_app.titleModified, 0);
  // Once marked, a change of the title by anyone else is not undone by later edits.
  SetWindowTextW(g_app.hwndMain, u"probe");
  TypeIntoEditor(u"2");
  EXPECT_EQ(Title(), u"probe");
  // An EN_UPDATE that finds the flag unchanged does not touch the title either.
  SendMessageW(g_app.hwndMain, WM_COMMAND, MAKEWPARAM(0, EN_UPDATE), LPARAM(g_app.hwndEdit));
  EXPECT_EQ(Title(), u"probe");
}

TEST(Commands, AcceleratorsReachTheDispatch) {
  ASSERT_EQ(Start(nullptr), 1);
  SetEditorText(u"abc");
  SetFocus(g_app.hwndEdit);
  CtrlKey('A');
  RunLoopOnce();
  EXPECT_EQ(Selection(), std::make_pair(0, 3));
  CtrlKey('1');
  RunLoopOnce();
  EXPECT_EQ(Selection(), std::make_pair(0, 0));
  CtrlKey('2');
  RunLoopOnce();
  EXPECT_EQ(Selection(), std::make_pair(3, 3));
}

std::vector<int> g_commands;

// Stands in front of the editor's subclass: records the commands the keys make, runs none.
LRESULT CALLBACK RecordCommands(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND && HIWORD(wParam) != EN_UPDATE) {
    g_commands.push_back(LOWORD(wParam));
    return 0;
  }
  return EditSubclassProc(hwnd, msg, wParam, lParam);
}

TEST(Commands, TheSeventeenAccelerators) {
  ASSERT_EQ(Start(nullptr), 1);
  SetFocus(g_app.hwndEdit);
  SetWindowLongPtrW(g_app.hwndEdit, GWLP_WNDPROC, LONG_PTR(RecordCommands));
  struct Row {
    UINT vk;
    int command;
  } rows[] = {{'2', IDM_END},         {'F', IDM_FIND},          {'4', IDM_FIND_NEXT},   {'3', IDM_FIND_PREV},
              {'1', IDM_HOME},        {VK_DOWN, IDM_PAGE_DOWN}, {VK_UP, IDM_PAGE_UP},   {'H', IDM_REPLACE},
              {'6', IDM_REPLACE_NEXT}, {'A', IDM_SELECT_ALL},   {'N', IDM_NEW},         {'O', IDM_OPEN},
              {'S', IDM_SAVE},        {'T', IDM_WINDOW_NEW},    {VK_TAB, IDM_WINDOW_NEXT}, {'W', IDM_WINDOW_SELECT},
              {'Q', IDOK}};
  std::vector<int> expected;
  for (const Row& r : rows) {
    CtrlKey(r.vk);
    expected.push_back(r.command);
  }
  // Keys the table does not hold reach the editor as keys.
  CtrlKey('Z');
  CtrlKey('5');
  RunLoopOnce();
  EXPECT_EQ(g_commands, expected);
}

TEST(Commands, CtrlQClosesWithoutAsking) {
  ASSERT_EQ(Start(nullptr), 1);
  TypeIntoEditor(u"unsaved");
  AnswerBoxes({IDCANCEL});
  SetFocus(g_app.hwndEdit);
  CtrlKey('Q');
  EXPECT_EQ(RunLoopOnce(5000), 0);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(IsWindow(g_app.hwndMain));
}

void Key(UINT vk) {
  plat::display::InputEvent ev;
  ev.kind = plat::display::InputEvent::KeyDown;
  ev.vk = vk;
  plat::display::Headless()->Inject(ev);
  ev.kind = plat::display::InputEvent::KeyUp;
  plat::display::Headless()->Inject(ev);
}

std::vector<UINT> g_menuKeys;

// Fires inside the context menu's own loop: picks an item with the keyboard.
void CALLBACK ChooseInMenu(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  for (UINT vk : g_menuKeys) Key(vk);
}

POINT EditorPoint(int x, int y) {
  POINT pt = {x, y};
  ClientToScreen(g_app.hwndEdit, &pt);
  return pt;
}

TEST(Commands, TapAndHoldOpensTheContextMenuAndItsCommandsWork) {
  ASSERT_EQ(Start(nullptr), 1);
  SetEditorText(u"copy me");
  Select(0, 4);
  SendMessageW(g_app.hwndEdit, WM_COPY, 0, 0);
  Select(7, 7);
  // The last item is Select All.
  g_menuKeys = {VK_END, VK_RETURN};
  SetTimer(nullptr, 0, 1200, ChooseInMenu);
  POINT pt = EditorPoint(20, 10);
  plat::automation::Hold(pt.x, pt.y);
  plat::automation::PumpUntilIdle();
  EXPECT_EQ(Selection(), std::make_pair(0, 7));

  // Paste is the fifth line: Undo, a separator, Cut, Copy, Paste.
  Select(7, 7);
  g_menuKeys = {VK_HOME, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN};
  SetTimer(nullptr, 0, 1200, ChooseInMenu);
  plat::automation::Hold(pt.x, pt.y);
  plat::automation::PumpUntilIdle();
  EXPECT_EQ(EditorText(), u"copy mecopy");
}

TEST(Commands, ContextMenuDismissedLeavesTheTextAndThePressDoesNotReachTheEditor) {
  ASSERT_EQ(Start(nullptr), 1);
  SetEditorText(u"abc def");
  Select(2, 5);
  g_menuKeys = {VK_ESCAPE};
  SetTimer(nullptr, 0, 1200, ChooseInMenu);
  POINT pt = EditorPoint(1, 5);
  plat::automation::Hold(pt.x, pt.y);
  plat::automation::PumpUntilIdle();
  EXPECT_EQ(EditorText(), u"abc def");
  EXPECT_EQ(Selection(), std::make_pair(2, 5));
}

TEST(Commands, ContextMenuDoesNotOpenOnASentPress) {
  ASSERT_EQ(Start(nullptr), 1);
  SetEditorText(u"abc def");
  // A press only sent as a message is never a gesture: it reaches the editor.
  SendMessageW(g_app.hwndEdit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
  SendMessageW(g_app.hwndEdit, WM_LBUTTONUP, MK_LBUTTON, MAKELPARAM(1, 1));
  plat::automation::PumpUntilIdle();
  EXPECT_EQ(Selection(), std::make_pair(0, 0));
}

}  // namespace

namespace {

// The drop-down menus as the menu bar shows them: command numbers in order, 0 for a separator,
// -1 for a submenu.
std::vector<int> Items(HMENU menu) {
  std::vector<int> ids;
  int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    if (GetSubMenu(menu, i)) ids.push_back(-1);
    else ids.push_back(int(GetMenuItemID(menu, i)));
  }
  return ids;
}

TEST(Commands, MenuResourceHoldsEveryCommandInItsPlace) {
  ASSERT_EQ(Start(nullptr), 1);
  HMENU bar = LoadMenuW(g_app.hInst, MAKEINTRESOURCEW(IDR_MENUBAR));
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuItemCount(bar), 2);
  HMENU edit = GetSubMenu(bar, 0);
  HMENU menu = GetSubMenu(bar, 1);
  EXPECT_EQ(Items(edit), (std::vector<int>{IDM_UNDO, IDM_CUT, IDM_COPY, IDM_PASTE, IDM_SELECT_ALL, 0, -1, 0, -1}));
  EXPECT_EQ(Items(GetSubMenu(edit, 6)), (std::vector<int>{IDM_PAGE_UP, IDM_PAGE_DOWN, IDM_HOME, IDM_END}));
  EXPECT_EQ(Items(GetSubMenu(edit, 8)),
            (std::vector<int>{IDM_FIND, IDM_FIND_PREV, IDM_FIND_NEXT, 0, IDM_REPLACE, IDM_REPLACE_NEXT}));
  EXPECT_EQ(Items(menu), (std::vector<int>{-1, 0, -1, 0, IDM_NEW, IDM_OPEN, IDM_SAVE, IDM_SAVE_AS, 0, IDM_EXIT}));
  EXPECT_EQ(Items(GetSubMenu(menu, 0)), (std::vector<int>{IDM_WINDOW_NEXT, IDM_WINDOW_NEW, IDM_WINDOW_NEW_FILE,
                                                          IDM_WINDOW_CLOSE_ALL, IDM_WINDOW_SELECT}));
  EXPECT_EQ(Items(GetSubMenu(menu, 2)), (std::vector<int>{IDM_FONT, IDM_OPTIONS, IDM_ABOUT}));
  DestroyMenu(bar);
}

}  // namespace
