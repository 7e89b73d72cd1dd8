// The command dispatch, the editor commands and the accelerator keys.
#include "app_harness.h"

using namespace harness;

namespace {

// Runs the program's own message loop over what is queued, as WinMain does, until it quits.
void RunLoopOnce() {
  HACCEL accel = LoadAcceleratorsW(g_app.hInst, MAKEINTRESOURCEW(IDR_ACCEL));
  ASSERT_NE(accel, nullptr);
  PostQuitMessage(0);
  RunMessageLoop(accel);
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
  Command(IDM_PAGE_DOWN);
  int afterDown = Selection().first;
  EXPECT_GT(afterDown, 0);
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
  plat::automation::PressKey('A', true);
  RunLoopOnce();
  EXPECT_EQ(Selection(), std::make_pair(0, 3));
  plat::automation::PressKey('1', true);
  RunLoopOnce();
  EXPECT_EQ(Selection(), std::make_pair(0, 0));
  plat::automation::PressKey('2', true);
  RunLoopOnce();
  EXPECT_EQ(Selection(), std::make_pair(3, 3));
}

TEST(Commands, CtrlQClosesWithoutAsking) {
  ASSERT_EQ(Start(nullptr), 1);
  TypeIntoEditor(u"unsaved");
  AnswerBoxes({IDCANCEL});
  SetFocus(g_app.hwndEdit);
  plat::automation::PressKey('Q', true);
  HACCEL accel = LoadAcceleratorsW(g_app.hInst, MAKEINTRESOURCEW(IDR_ACCEL));
  EXPECT_EQ(RunMessageLoop(accel), 0);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(IsWindow(g_app.hwndMain));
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
