// Start-up without a running instance: the command line, the editor, the main window.
#include "app_harness.h"

using namespace harness;

namespace {

// hasPath and filePath together choose the expected outcome: false and empty means no load and no
// box, true with a path means that file is loaded, true with an empty path means the load fails
// with one box.
struct CommandLineCase {
  const char* name;
  std::u16string commandLine;
  bool hasPath;            // LoadDocument runs
  std::u16string filePath; // the path it loads, relative to the current folder; empty: none loads
};
// Found by GoogleTest through the argument's namespace; without it a failure would print the case
// as raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }


class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// The path taken from the command line is the one loaded: a file is put there first. Where no
// file can be, the failure is reported and the document stays unnamed.
TEST_P(CommandLine, NewInstanceTakesThePathArgument) {
  const CommandLineCase& c = GetParam();
  // The table's paths are relative, so the file made here and the path the program opens must
  // start from the same folder.
  ASSERT_EQ(chdir(TestRoot().c_str()), 0);
  if (!c.filePath.empty()) {
    std::string host;
    for (char16_t u : c.filePath) host += u == u'\\' ? '/' : char(u);
    // Makes one folder level only: "sub dir/my file.txt" gives "sub dir". A path two levels deep
    // would need more.
    if (host.find('/') != std::string::npos) mkdir(host.substr(0, host.rfind('/')).c_str(), 0755);
    PutFileContents(host, "found");
  }
  AnswerBoxes({IDOK});
  ASSERT_EQ(Start(c.commandLine), 1);
  EXPECT_NE(g_app.hwndMain, nullptr);
  EXPECT_NE(g_app.hwndEdit, nullptr);
  EXPECT_EQ(std::u16string(g_app.filePath), c.filePath);
  if (c.hasPath && c.filePath.empty()) {
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, u"CreateFile: failed.");
    EXPECT_EQ(EditorText(), u"");
    EXPECT_EQ(Title(), u"Quillet");
  } else {
    EXPECT_TRUE(Boxes().empty()) << Narrow(Boxes().empty() ? u"" : Boxes()[0].text);
    EXPECT_EQ(EditorText(), c.filePath.empty() ? u"" : u"found");
  }
}

// 300 units in all, above the 259 that the table's last case speaks of.
const std::u16string kLong = u"\\" + std::u16string(299, u'p');

// Each name becomes the end of a test name, so names must be unique and made of letters, digits or
// underscores. In the rows, blanks are dropped only after -new; a path enclosed in quotes loses
// both of them, while the InnerQuoteKept row, which ends in a blank, loses just the first.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        CommandLineCase{"Empty", u"", false, u""},
        CommandLineCase{"SwitchAlone", u"-new", false, u""},
        CommandLineCase{"SwitchAndBlanks", u"-new \t  ", false, u""},
        CommandLineCase{"SwitchGluedToPath", u"-newa.txt", true, u"a.txt"},
        CommandLineCase{"SwitchCaseDiffers", u"-NEW a.txt", true, u"-NEW a.txt"},
        CommandLineCase{"QuotedPathWithBlank", u"-new \"sub dir\\my file.txt\"", true, u"sub dir\\my file.txt"},
        CommandLineCase{"OnlyQuotes", u"\"\"\"", true, u""},
        CommandLineCase{"MissingFile", u"\\no such\\file.txt", true, u""},
        CommandLineCase{"LeadingBlankKept", u" lead.txt", true, u" lead.txt"},
        CommandLineCase{"InnerQuoteKept", u"\"a\"b\" ", true, u"a\"b\" "},
        CommandLineCase{"TabsAfterSwitch", u"-new\t\tx.txt", true, u"x.txt"},
        // Cut to 259 units it would name another file: refused whole.
        CommandLineCase{"LongPathRefused", kLong, true, u""}),
    [](const ::testing::TestParamInfo<CommandLineCase>& i) { return std::string(i.param.name); });

TEST(Startup, NoCommandLineGivesAnEmptyUnnamedDocument) {
  AnswerBoxes({IDOK});
  ASSERT_EQ(Start(nullptr), 1);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Title(), u"Quillet");
  EXPECT_EQ(g_app.filePath[0], 0);
  EXPECT_EQ(g_app.encoding, AnsiEncoding());
  EXPECT_EQ(std::u16string(g_app.className), u"QUILLET");
  EXPECT_EQ(std::u16string(g_app.caption), u"Quillet");
  EXPECT_EQ(std::u16string(g_app.savePrompt), u"\u5909\u66f4\u3092\u4fdd\u5b58\u3057\u307e\u3059\u304b\uff1f");
  EXPECT_EQ(std::u16string(g_app.notFoundSuffix), u"\u304c\u898b\u3064\u304b\u308a\u307e\u305b\u3093");
  EXPECT_EQ(g_app.activateInfo.cbSize, DWORD(sizeof(SHACTIVATEINFO)));
  EXPECT_EQ(GetFocus(), g_app.hwndEdit);
}

TEST(Startup, MainWindowAndEditorGeometry) {
  ASSERT_EQ(Start(nullptr), 1);
  WCHAR cls[64];
  GetClassNameW(g_app.hwndMain, cls, 64);
  EXPECT_EQ(std::u16string(cls), u"QUILLET");
  ASSERT_NE(g_app.hwndMenuBar, nullptr);
  RECT main, bar, client, edit;
  GetWindowRect(g_app.hwndMain, &main);
  GetWindowRect(g_app.hwndMenuBar, &bar);
  EXPECT_LE(main.bottom, bar.top) << "the main window ends where the menu bar begins";
  GetClientRect(g_app.hwndMain, &client);
  GetWindowRect(g_app.hwndEdit, &edit);
  EXPECT_EQ(GetParent(g_app.hwndEdit), g_app.hwndMain);
  // Sizes are compared, not positions, because GetWindowRect gives screen coordinates and
  // GetClientRect starts at 0,0.
  EXPECT_EQ(edit.right - edit.left, client.right - client.left);
  EXPECT_EQ(edit.bottom - edit.top, client.bottom - client.top);

  // The editor follows every new size of the main window.
  SendMessageW(g_app.hwndMain, WM_SIZE, 0, MAKELPARAM(200, 150));
  // Only the message is sent and the main window keeps its size, so 200 by 150 can come only from
  // the width and height packed in lParam.
  GetWindowRect(g_app.hwndEdit, &edit);
  EXPECT_EQ(edit.right - edit.left, 200);
  EXPECT_EQ(edit.bottom - edit.top, 150);
}

TEST(Startup, EditorStyleAndSubclass) {
  ASSERT_EQ(Start(nullptr), 1);
  EXPECT_EQ(DWORD(GetWindowLongW(g_app.hwndEdit, GWL_STYLE)) & 0xFFFFFFFFu, 0x50200144u);
  EXPECT_EQ(WNDPROC(GetWindowLongPtrW(g_app.hwndEdit, GWLP_WNDPROC)), EditSubclassProc);
  EXPECT_NE(g_app.prevEditProc, nullptr);
  // The length limit is lifted: a text far over the default limit goes in whole.
  std::u16string big(100000, u'z');
  SetEditorText(big);
  EXPECT_EQ(EditorText().size(), big.size());
}

TEST(Startup, ActivationKeepsTheFocusInTheEditor) {
  ASSERT_EQ(Start(nullptr), 1);
  // The focus is aimed at the main window and must end in the editor, so the main window has to
  // pass it on.
  SetFocus(g_app.hwndMain);
  EXPECT_EQ(GetFocus(), g_app.hwndEdit);
  SendMessageW(g_app.hwndMain, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(GetFocus(), g_app.hwndEdit);
}

std::vector<std::pair<UINT, WPARAM>> g_editorSaw;

LRESULT CALLBACK RecordEditor(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Noted before the message is passed on, so the list keeps the order of arrival; other messages
  // are left out because the test looks at the first and last entry.
  if (msg == WM_ACTIVATE || msg == WM_KILLFOCUS) g_editorSaw.push_back({msg, wParam});
  return EditSubclassProc(hwnd, msg, wParam, lParam);
}

TEST(Startup, DeactivationAndFocusLossReachTheEditor) {
  ASSERT_EQ(Start(nullptr), 1);
  // Installed after Start, so start-up has already subclassed the editor; RecordEditor takes the
  // place of EditSubclassProc and calls it.
  SetWindowLongPtrW(g_app.hwndEdit, GWLP_WNDPROC, LONG_PTR(RecordEditor));
  g_editorSaw.clear();
  SendMessageW(g_app.hwndMain, WM_ACTIVATE, WA_INACTIVE, 0);
  SendMessageW(g_app.hwndMain, WM_KILLFOCUS, 0, 0);
  // At least two, not exactly two: moving the focus can itself send WM_KILLFOCUS to the editor.
  ASSERT_GE(g_editorSaw.size(), 2u);
  EXPECT_EQ(g_editorSaw[0], (std::pair<UINT, WPARAM>{WM_ACTIVATE, 0}));
  EXPECT_EQ(g_editorSaw.back(), (std::pair<UINT, WPARAM>{WM_KILLFOCUS, 0}));
}

}  // namespace
